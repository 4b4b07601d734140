#pragma once
// A single strip of fixed content that follows the finger vertically. It listens to presses and
// releases on the whole stage, so a drag may start anywhere; a finger has to travel more than
// DEAD_ZONE units from the grabbed point before the strip moves, and then the strip jumps to bring the
// grabbed point back under it. On release the strip springs back when pulled below its top limit (and,
// unless locked, when pushed above its bottom limit).
//
//   activateHorizontalScroll   sets the limits and starts listening under "ctxScroller" (the strip
//                              moves vertically; the name is the one every screen knows it by)
//   deactivate                 stops listening (the owner may drop the whole context instead)
//   isScrolling                a drag is under way (the owner may end it)
//   isBottomAdjustLocked       never pull the strip back up from above its bottom limit
//   selectedObject             set by the owner while one of its elements is pressed: no drag starts
//
// Positions are the strip's y in its parent; the pointer is measured in the strip's own space.
#include <string>
#include <string_view>

#include "platform/DisplayObject.h"

class Scroller : public kf::DisplayObject {
 public:
  static inline const std::string context = "ctxScroller";
  static constexpr int DEAD_ZONE = 10;
  static constexpr int EDGE_GAP = 20;  // room left under the bottom edge
  static constexpr float SPRING_BACK_SECONDS = 0.2f;

  Scroller();
  ~Scroller() override;

  // `pattern` is accepted for the callers' sake; presses on elements whose name holds "btn" never drag.
  void activateHorizontalScroll(int initialY, int finalY, std::string_view pattern = "btn",
                                int fixedHeight = -1);
  void deactivate();

  int initialY = 0;
  int finalY = 0;
  int lastMouseY = 0;
  bool isBottomAdjustLocked = false;
  bool isScrolling = false;
  bool canFitOn = false;
  std::string buttonNamePattern = "btn";
  int fixedHeight = -1;
  kf::DisplayObject* selectedObject = nullptr;

 private:
  void onPress(const kf::Event& e);
  void onFrame(const kf::Event& e);
  void onRelease(const kf::Event& e);
  void onWheel(const kf::Event& e);
  void springBack();       // back within the limits, as a release leaves it
  float pointerY() const;  // the primary pointer, in the strip's space
};
