#pragma once
// Calls a function after a number of frames. Fire-and-forget: the waiter is owned by its per-frame
// subscription (context "MAIN") and is freed when that subscription goes: completed, cancelled or
// stopped from outside.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/DisplayObject.h"

// A gate shared with a waiter: frames are counted only while `value` is true.
struct Trigger {
  bool value = false;
};

class Waiter : public kf::DisplayObject {
 public:
  // Starts counting at once. The returned pointer is only needed to cancel with breakApart.
  static std::shared_ptr<Waiter> start(int frames, std::function<void()> onComplete = {},
                                       std::shared_ptr<Trigger> trigger = nullptr);
  void breakApart();  // stops counting; the function is never called

  int currentTime = 0;
  int totalTime = 0;
  std::function<void()> onComplete;
  std::shared_ptr<Trigger> trigger;

 private:
  void onFrame(const kf::Event& e);
  kf::Listener step_;
  int64_t createdInFrame_ = 0;  // made by a timer or tween of a frame, it skips that frame's step
};
