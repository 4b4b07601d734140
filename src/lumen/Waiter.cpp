#include "lumen/Waiter.h"

#include "lumen/DynEvent.h"

std::shared_ptr<Waiter> Waiter::start(int frames, std::function<void()> onComplete,
                                      std::shared_ptr<Trigger> trigger) {
  auto w = std::make_shared<Waiter>();
  w->name = "waiter";
  w->totalTime = frames;
  w->onComplete = std::move(onComplete);
  w->trigger = std::move(trigger);
  w->step_ = kf::Listener::owning<&Waiter::onFrame>(w);
  DynEvent::addEventListener(*w, kf::EventType::EnterFrame, w->step_);
  return w;
}

void Waiter::breakApart() { DynEvent::removeEventListener(*this, kf::EventType::EnterFrame, step_); }

void Waiter::onFrame(const kf::Event&) {
  if (trigger && !trigger->value) return;
  if (++currentTime < totalTime) return;
  // Keep the function alive while it runs: removing the step may release this waiter.
  auto done = std::move(onComplete);
  auto self = std::static_pointer_cast<Waiter>(shared_from_this());
  if (done) done();
  breakApart();
}
