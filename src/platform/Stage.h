#pragma once
// The root of the display tree: fits the 768 by 1024 design to the screen (full width, aligned to the
// bottom, extra height shown above y = 0), routes pointer and touch input to the node under it, and
// broadcasts the per-frame event.
#include <array>
#include <vector>

#include "platform/DisplayObject.h"

namespace kf {

constexpr float kDesignWidth = 768;
constexpr float kDesignHeight = 1024;

enum class StageAlign : uint8_t { Top, Center, Bottom };

class Stage : public DisplayObject {
 public:
  Stage();
  ~Stage() override;

  // --- Screen fit ---
  void setScreenSize(int widthPixels, int heightPixels);
  int screenWidth() const { return screenWidth_; }
  int screenHeight() const { return screenHeight_; }
  void setAlign(StageAlign align) { align_ = align; }
  StageAlign align() const { return align_; }
  float pixelsPerUnit() const;  // screen width / 768
  // Design units shown above y = 0 (negative on screens wider than 3:4).
  float additionalHeight() const;
  // Design space to screen pixels, and back.
  Matrix designToScreen() const;
  Point screenToDesign(Point pixels) const;
  // The visible area in design units: x 0..768, y from -additionalHeight to 1024 when bottom aligned.
  Rect visibleArea() const;

  // --- Input, in design units. Delivered at once: call these between frames. ---
  void touchDown(Point p, int touchId);
  void touchMove(Point p, int touchId);
  void touchUp(Point p, int touchId);
  // Current position of a touch, or of the mouse when hovering (touch 0).
  Point pointerPosition(int touchId = 0) const;
  bool isTouchDown(int touchId) const;
  // The topmost visible node taking the pointer at p, or null.
  DisplayObject* hitTest(Point p);

  // --- Frame ---
  // Advances the playing clips on the stage, then broadcasts EnterFrame (FrameEvents.h).
  void runFrame();

  std::string describe() const override;

 private:
  struct TouchState {
    bool down = false;
    Point position;
    std::weak_ptr<DisplayObject> pressed;  // node the touch went down on (for Click)
    std::weak_ptr<DisplayObject> over;     // node under the pointer (for PointerOut)
  };
  void deliver(EventType type, DisplayObject* target, Point p, int touchId);

  int screenWidth_ = 640;
  int screenHeight_ = 1136;
  StageAlign align_ = StageAlign::Bottom;
  static constexpr int kMaxTouches = 10;
  std::array<TouchState, kMaxTouches> touches_;
};

}  // namespace kf
