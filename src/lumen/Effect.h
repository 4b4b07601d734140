#pragma once
// Changes one property of a display object a little every frame and calls a function when done.
// Fire-and-forget, like Waiter: it lives as long as its per-frame step stays registered ("MAIN"). It
// does not keep its target: when the target goes, the effect ends silently at its next frame.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/DisplayObject.h"

class Effect : public kf::DisplayObject {
 public:
  static constexpr int FADING_TRANSITION = 1;
  static constexpr int FADE_IN = 2;
  static constexpr int FADE_OUT = 3;
  static constexpr int SCALE_UP = 4;
  static constexpr int SCALE_DOWN = 5;
  static constexpr int TRANSLATE_X = 6;
  static constexpr int TRANSLATE_Y = 7;
  static constexpr int BLINK = 8;
  static constexpr int SHAKE = 9;
  static constexpr int FLICKER = 10;
  static constexpr int SWING = 11;

  // Applies the kind's start setting and registers the step at once (without a target, nothing).
  static std::shared_ptr<Effect> start(int kind, const std::shared_ptr<kf::DisplayObject>& target,
                                       float start, float end, int frames = 72,
                                       std::function<void()> onComplete = {});

  int type = 0;
  std::weak_ptr<kf::DisplayObject> targetObject;
  float startValue = 0;  // `start`
  float end = 0;
  int time = 72;
  int counter = 0;
  float factor = 0;
  std::function<void()> onComplete;

 private:
  void onFrame(const kf::Event& e);
  void finish(bool callBeforeRemoving);
  kf::Listener step_;
  int64_t createdInFrame_ = 0;  // as a Waiter's: the frame it was made in is not one of its own
};
