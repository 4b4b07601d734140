#include "lumen/Waiter.h"

#include "lumen/DynEvent.h"
#include "platform/Runtime.h"

std::shared_ptr<Waiter> Waiter::start(int frames, std::function<void()> onComplete,
                                      std::shared_ptr<Trigger> trigger) {
  auto w = std::make_shared<Waiter>();
  w->name = "waiter";
  w->totalTime = frames;
  w->onComplete = std::move(onComplete);
  w->trigger = std::move(trigger);
  w->createdInFrame_ = kf::Runtime::get().frame();
  // The subscription owns the waiter; the waiter keeps only a plain reference to its own step, so that
  // it goes as soon as the subscription does, however that is removed.
  w->step_ = kf::Listener::of<&Waiter::onFrame>(w.get());
  DynEvent::addEventListener(*w, kf::EventType::EnterFrame, kf::Listener::owning<&Waiter::onFrame>(w));
  return w;
}

void Waiter::breakApart() {
  DynEvent::removeEventListener(*this, kf::EventType::EnterFrame, step_);
}

void Waiter::onFrame(const kf::Event&) {
  // A wait counts the frames after the one it was made in, wherever in that frame it was made.
  if (kf::Runtime::get().frame() == createdInFrame_) return;
  if (trigger && !trigger->value) return;
  if (++currentTime < totalTime) return;
  // Removing the step may release this waiter: keep it, and the function, alive while they run.
  auto done = std::move(onComplete);
  auto self = shared_from_this();
  if (done) done();
  breakApart();
}
