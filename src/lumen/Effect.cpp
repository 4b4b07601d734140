/*
 * Animates a display object by frame count, then runs a callback. The start function puts the
 * target in its opening state, derives a step size and subscribes the effect to frame events. From
 * then on each counted frame advances the counter and applies the kind's change, until the counter
 * reaches the duration and finish ends the subscription.
 */
#include "lumen/Effect.h"

#include <cmath>

#include "lumen/DynEvent.h"
#include "platform/Clip.h"
#include "platform/Runtime.h"

std::shared_ptr<Effect> Effect::start(int kind, const std::shared_ptr<kf::DisplayObject>& target, float start,
                                      float end, int frames, std::function<void()> onComplete) {
  auto e = std::make_shared<Effect>();
  e->name = "effect";
  e->type = kind;
  e->targetObject = target;
  e->startValue = start;
  e->end = end;
  e->time = frames;
  // The step is a magnitude without sign; onFrame picks the direction. Moving from 100 to 40 over
  // 30 frames gives 2, subtracted each frame.
  e->factor = frames != 0 ? std::fabs(end - start) / static_cast<float>(frames) : 0.0f;
  e->onComplete = std::move(onComplete);
  e->createdInFrame_ = kf::Runtime::get().frame();
  if (!target) return e;  // nothing to change: the effect never starts
  kf::DisplayObject& t = *target;
  switch (kind) {
    case FADE_IN:
    case FADE_OUT:
      t.alpha = start;
      break;
    case SCALE_UP:
    case SCALE_DOWN:
      t.scaleX = t.scaleY = start;
      break;
    case TRANSLATE_X:
      t.x = start;
      break;
    case TRANSLATE_Y:
      t.y = start;
      break;
    default:
      break;
  }
  // Owned by its subscription alone, as a Waiter is.
  e->step_ = kf::Listener::of<&Effect::onFrame>(e.get());
  DynEvent::addEventListener(*e, kf::EventType::EnterFrame, kf::Listener::owning<&Effect::onFrame>(e));
  return e;
}

// Moving the callback out first means it can run at most once, even if it leads back here.
void Effect::finish(bool callBeforeRemoving) {
  auto self = shared_from_this();  // survive the removal of our own step
  auto done = std::move(onComplete);
  if (callBeforeRemoving && done) done();
  DynEvent::removeEventListener(*this, kf::EventType::EnterFrame, step_);
  if (!callBeforeRemoving && done) done();
}

void Effect::onFrame(const kf::Event&) {
  if (kf::Runtime::get().frame() == createdInFrame_) return;
  const std::shared_ptr<kf::DisplayObject> target = targetObject.lock();
  if (!target) {
    // What it changed is gone: the effect ends without a word.
    onComplete = nullptr;
    DynEvent::removeEventListener(*this, kf::EventType::EnterFrame, step_);
    return;
  }
  if (type == FADING_TRANSITION) return;  // a placeholder kind: no step, never completes
  kf::DisplayObject& t = *target;
  if (type == SWING) {
    const float quarter = std::fabs(end - startValue) / 4;
    // Swing replaces the step from start with a quarter of the range. Comparing magnitudes keeps
    // the later sign flips from setting the rotation again. A range of 40 gives steps of 10 from
    // -5, then turns at 25 and -15.
    if (std::fabs(factor) != quarter) {
      factor = quarter;
      t.rotation = -factor / 2;
    }
  }
  ++counter;
  const bool last = counter == time;
  switch (type) {
    case FADE_IN:
      t.alpha += factor;
      break;
    case FADE_OUT:
      t.alpha -= factor;
      // A fade that ends above zero leaves the target visible.
      if (last && t.alpha <= 0) t.visible = false;
      break;
    case SCALE_UP:
      t.scaleX = t.scaleY = factor * static_cast<float>(counter);
      break;
    case SCALE_DOWN:
      t.scaleX = t.scaleY = startValue - factor * static_cast<float>(counter);
      break;
    case TRANSLATE_X:
      t.x += end > startValue ? factor : -factor;
      break;
    case TRANSLATE_Y:
      t.y += end > startValue ? factor : -factor;
      break;
    case BLINK: {
      // For a blink, end is the number of frames between toggles, not a target value.
      const int period = static_cast<int>(end);
      if (period != 0 && counter % period == 0) t.visible = !t.visible;
      if (last) t.visible = true;
      break;
    }
    case SHAKE:
      t.rotation += counter <= time / 2 ? factor : -factor;
      break;
    case FLICKER:
      if (counter % 2 == 0 && counter < time) {
        if (auto* clip = dynamic_cast<kf::Clip*>(&t)) {
          // Here the start and end values are two clip frames, swapped on even counts before the
          // last.
          const int a = static_cast<int>(startValue);
          const int b = static_cast<int>(end);
          clip->gotoAndStop(clip->currentFrame() == a ? b : a);
        }
      }
      break;
    case SWING:
      if (counter % 4 == 0) factor = -factor;
      t.rotation += factor;
      break;
    default:
      break;
  }
  if (!last) return;
  if (type == SWING) t.rotation = startValue;
  // Shake, flicker and swing unsubscribe before their callback runs, the other kinds after it.
  finish(type != SHAKE && type != FLICKER && type != SWING);
}
