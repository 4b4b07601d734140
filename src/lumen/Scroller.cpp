/*
 * Drags a strip vertically by polling the pointer. A press stores the grabbed point and sets
 * isScrolling, the frame handler moves y while that flag holds, and a release or a wheel turn ends
 * in springBack, which tweens y back to a limit. The handlers are subscribed by
 * activateHorizontalScroll, which also sets the limits springBack relies on.
 */
#include "lumen/Scroller.h"

#include "lumen/DynEvent.h"
#include "lumen/StringUtils.h"
#include "platform/Runtime.h"

Scroller::Scroller() {
  name = "scroller";
}

Scroller::~Scroller() {
  // The stage outlives the strip: its listeners must not call into a strip that is gone.
  deactivate();
}

void Scroller::activateHorizontalScroll(int top, int bottom, std::string_view, int height) {
  initialY = top;
  finalY = bottom;
  // With -1 the height is measured once, here; content that grows later needs another activation
  // to update the limits.
  fixedHeight = height == -1 ? static_cast<int>(this->height()) : height;
  canFitOn = finalY - initialY > fixedHeight;
  buttonNamePattern = "btn";
  kf::Stage& stage = kf::Runtime::get().stage();
  DynEvent::addEventListener(stage, kf::EventType::PointerDown, kf::Listener::of<&Scroller::onPress>(this),
                             context);
  DynEvent::addEventListener(*this, kf::EventType::EnterFrame, kf::Listener::of<&Scroller::onFrame>(this),
                             context);
  DynEvent::addEventListener(stage, kf::EventType::PointerUp, kf::Listener::of<&Scroller::onRelease>(this),
                             context);
  DynEvent::addEventListener(stage, kf::EventType::Wheel, kf::Listener::of<&Scroller::onWheel>(this),
                             context);
}

void Scroller::deactivate() {
  isScrolling = false;
  // A strip can be destroyed after the runtime, when no stage is left to unsubscribe from.
  if (!kf::Runtime::exists()) return;
  kf::Stage& stage = kf::Runtime::get().stage();
  // Each listener added on activation needs its counterpart here, with the same target, event,
  // handler and context.
  DynEvent::removeEventListener(stage, kf::EventType::PointerDown, kf::Listener::of<&Scroller::onPress>(this),
                                context);
  DynEvent::removeEventListener(*this, kf::EventType::EnterFrame, kf::Listener::of<&Scroller::onFrame>(this),
                                context);
  DynEvent::removeEventListener(stage, kf::EventType::PointerUp, kf::Listener::of<&Scroller::onRelease>(this),
                                context);
  DynEvent::removeEventListener(stage, kf::EventType::Wheel, kf::Listener::of<&Scroller::onWheel>(this),
                                context);
}

float Scroller::pointerY() const {
  return globalToLocal(kf::Runtime::get().stage().pointerPosition(0)).y;
}

void Scroller::onPress(const kf::Event& e) {
  if (selectedObject) return;
  if (e.target && StringUtils::contains(e.target->name, buttonNamePattern)) return;
  isScrolling = true;
  lastMouseY = static_cast<int>(pointerY());
}

void Scroller::onFrame(const kf::Event&) {
  if (!isScrolling) return;
  // The pointer is read in the strip's own space, so moving the strip cancels the step: grabbed at
  // 40 and now reading 55, an unscaled strip moves 15 and reads 40 again.
  const float step = pointerY() - static_cast<float>(lastMouseY);
  if (step > DEAD_ZONE || step < -DEAD_ZONE) y += step;
}

void Scroller::onRelease(const kf::Event&) {
  isScrolling = false;
  springBack();
}

// The wheel moves the strip as far as a finger would, then lets go of it; a finger on it wins.
void Scroller::onWheel(const kf::Event& e) {
  if (isScrolling || selectedObject) return;
  // A spring-back still running would go on writing y and undo the wheel's movement.
  kf::Runtime::get().tweens().killTweensOf(*this);
  y += e.wheelY;
  springBack();
}

void Scroller::springBack() {
  kf::Tweens& tweens = kf::Runtime::get().tweens();
  const auto top = static_cast<float>(initialY);
  const auto bottom = static_cast<float>(finalY - fixedHeight - EDGE_GAP);
  if (y > top) {
    tweens.to(*this, {{kf::TweenProperty::Y, top}}, SPRING_BACK_SECONDS, kf::Ease::SineOut);
  } else if (y < bottom && !isBottomAdjustLocked) {
    // Limits 100 and 500 with height 600 give bottom -120, so y = -200 returns to -120; with
    // height 300 the content fits and returns to 100.
    tweens.to(*this, {{kf::TweenProperty::Y, canFitOn ? top : bottom}}, SPRING_BACK_SECONDS,
              kf::Ease::SineOut);
  }
}
