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

// A rectangle of whole screen pixels.
struct PixelArea {
  int x = 0;
  int y = 0;
  int width = 1;
  int height = 1;
  bool sameSize(const PixelArea& other) const { return width == other.width && height == other.height; }
};

class Clip;

class Stage : public DisplayObject {
 public:
  Stage();
  ~Stage() override;

  // --- Screen fit ---
  // The screen in pixels (Runtime::setScreenSize also tells the device and announces the change). The
  // game shows on all of it, or, while its shape is held, on the largest centred area of that shape.
  void setScreenSize(int widthPixels, int heightPixels);
  int screenWidth() const { return screenWidth_; }
  int screenHeight() const { return screenHeight_; }
  // Keeps the game's area at its present shape however the screen changes (a round keeps the field it
  // laid out); releasing gives the game the whole screen again.
  void holdShape(bool hold);
  // Where the game shows on the screen; the rest is the back end's to fill.
  PixelArea gameArea() const;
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
  // Touch ids run from 0 to 9; others are ignored. The target is the node under the point, or the
  // stage itself over empty space; events bubble from it up to the stage. Touch 0 (the mouse) also
  // sends PointerDown / PointerUp, Click (to the deepest node holding both the pressed and the
  // released node) and PointerOut (also when the tree moves under a resting pointer).
  void touchDown(Point p, int touchId);
  void touchMove(Point p, int touchId);
  void touchUp(Point p, int touchId);
  // The mouse wheel (or a touchpad's scroll) with the pointer at p: Wheel to the node under it, bubbling
  // up to the stage; dy design units asks the content to move down.
  void wheel(Point p, float dy);
  // Current position of a touch, or of the mouse when hovering (touch 0).
  Point pointerPosition(int touchId = 0) const;
  bool isTouchDown(int touchId) const;
  // The topmost visible node taking the pointer at p, or null.
  DisplayObject* hitTest(Point p);

  // --- Frame ---
  // Refreshes what the pointer is over, advances the playing clips on the stage, then broadcasts
  // EnterFrame (FrameEvents.h).
  void runFrame();
  // How many clips play on this stage (the list runFrame advances).
  int playingClipCount() const { return static_cast<int>(playing_.size()); }

  std::string describe() const override;

 private:
  friend class Clip;
  // The playing clips on this stage, in the order they started playing here.
  void listPlayingClip(Clip& clip);
  void unlistPlayingClip(Clip& clip);

  struct TouchState {
    bool down = false;
    bool known = false;  // a position was ever reported (the mouse keeps hovering after a release)
    Point position;
    std::weak_ptr<DisplayObject> pressed;  // node the touch went down on (for Click)
    std::weak_ptr<DisplayObject> over;     // node under the pointer (for PointerOut)
  };
  void deliver(EventType type, DisplayObject* target, Point p, int touchId, float wheelY = 0);
  // Moves the primary pointer's "over" node to what is under it now, sending PointerOut to the node
  // it leaves.
  void updateOver(DisplayObject* now, Point p);
  struct Hit {
    bool covered = false;             // some content of the subtree is under the point
    DisplayObject* target = nullptr;  // the node that takes the pointer there, if any
  };
  static Hit hitIn(DisplayObject& node, const Matrix& toDesign, Point p);

  int screenWidth_ = 640;
  int screenHeight_ = 1136;
  bool held_ = false;
  int heldWidth_ = 640;  // the game's area when the shape was held
  int heldHeight_ = 1136;
  StageAlign align_ = StageAlign::Bottom;
  static constexpr int kMaxTouches = 10;
  std::array<TouchState, kMaxTouches> touches_;
  std::vector<Clip*> playing_;
  std::vector<std::weak_ptr<DisplayObject>> clips_;  // playing clips of this frame (reused)
};

}  // namespace kf
