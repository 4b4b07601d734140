/*
 * Advances the game one frame at a time: step runs the between-frame hooks, moves the clock on,
 * fires due timers, advances tweens and then runs the stage's frame. Callbacks may add or cancel
 * work during these passes, so cancelling only marks an entry, and marked entries are removed once
 * the pass is over. Work added during a pass waits for the next one, apart from tweens that take
 * effect at once. Live runtimes form a chain through previous_, with the newest at its head in
 * `current`.
 */
#include "platform/Runtime.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace kf {

// --- Timers ---

TimerId Timers::setTimeout(int ms, std::function<void()> fn) {
  // Due times count from now_, the time of the latest run, not from the moment of the call. A
  // negative delay counts as 0.
  TimerId id = nextId_++;
  timers_.push_back({id, now_ + std::max(0, ms), 0, std::move(fn), true});
  return id;
}

TimerId Timers::setInterval(int ms, std::function<void()> fn) {
  // A period of 0 would mark a one-shot timer, and a repeating one that never moved forward would
  // keep run() looping for ever.
  int period = std::max(1, ms);
  TimerId id = nextId_++;
  timers_.push_back({id, now_ + period, period, std::move(fn), true});
  return id;
}

void Timers::clear(TimerId id) {
  for (Timer& t : timers_) {
    // Only marked, since a callback may clear timers while run() holds an index into the list.
    if (t.id == id) t.live = false;
  }
}

void Timers::run(int64_t nowMs) {
  // Set before any callback runs, so timers made by one count from this frame's time.
  now_ = nowMs;
  // Only timers that existed when the run began; one made by a callback waits for the next frame.
  const TimerId firstNew = nextId_;
  // Each round fires one timer and searches again, so several overdue timers interleave by due
  // time. A 10 ms interval due at 10 fires for 10, 20 and 30 in a run at 35, and is left due at
  // 40.
  for (;;) {
    // The earliest due timer, ties in creation order.
    size_t best = timers_.size();
    for (size_t i = 0; i < timers_.size(); ++i) {
      const Timer& t = timers_[i];
      if (!t.live || t.id >= firstNew || t.due > nowMs) continue;
      if (best == timers_.size() || t.due < timers_[best].due ||
          (t.due == timers_[best].due && t.id < timers_[best].id)) {
        best = i;
      }
    }
    if (best == timers_.size()) break;
    // The callback may add timers (moving the list) or clear this one: run it from a local.
    std::function<void()> fn = std::move(timers_[best].fn);
    // Rescheduled or ended before the call, so a clear() from the callback has the last word.
    // Adding the period to the old due time, not to nowMs, keeps late frames from causing drift.
    if (timers_[best].interval > 0) {
      timers_[best].due += timers_[best].interval;
    } else {
      timers_[best].live = false;
    }
    if (fn) fn();
    // Looked up again by index because the callback may have moved the list; nothing is erased
    // during the loop, so the index still fits. A timer cleared by its own callback does not get
    // its function back.
    Timer& t = timers_[best];
    if (t.live) t.fn = std::move(fn);
  }
  std::erase_if(timers_, [](const Timer& t) { return !t.live; });
}

int Timers::active() const {
  return static_cast<int>(
      std::count_if(timers_.begin(), timers_.end(), [](const Timer& t) { return t.live; }));
}

// --- Tweens ---

namespace {

// The number of TweenProperty values. Since to() merges repeated properties, a tween cannot need
// more channels; a new property must raise this too.
constexpr int kPropertyCount = 8;
// Used both in seconds, against the delay, and as a share of the progress, against the end.
constexpr double kEndTolerance = 1e-6;

float readProperty(const DisplayObject& o, TweenProperty p) {
  switch (p) {
    case TweenProperty::X:
      return o.x;
    case TweenProperty::Y:
      return o.y;
    case TweenProperty::ScaleX:
      return o.scaleX;
    case TweenProperty::ScaleY:
      return o.scaleY;
    case TweenProperty::Alpha:
      return o.alpha;
    case TweenProperty::Rotation:
      return o.rotation;
    case TweenProperty::Width:
      return o.width();
    case TweenProperty::Height:
      return o.height();
  }
  return 0;
}

void writeProperty(DisplayObject& o, TweenProperty p, float v) {
  switch (p) {
    case TweenProperty::X:
      o.x = v;
      break;
    case TweenProperty::Y:
      o.y = v;
      break;
    case TweenProperty::ScaleX:
      o.scaleX = v;
      break;
    case TweenProperty::ScaleY:
      o.scaleY = v;
      break;
    case TweenProperty::Alpha:
      o.alpha = v;
      break;
    case TweenProperty::Rotation:
      o.rotation = v;
      break;
    case TweenProperty::Width:
      o.setWidth(v);
      break;
    case TweenProperty::Height:
      o.setHeight(v);
      break;
  }
}

}  // namespace

// `started` is false while the delay runs, and `live` is false once the tween is finished or
// killed and waits to be recycled. A channel turns inactive when a newer tween takes over its
// property.
struct Tweens::Tween {
  struct Channel {
    TweenProperty property = TweenProperty::X;
    float from = 0;
    float to = 0;
    bool active = false;
  };
  std::weak_ptr<DisplayObject> weak;
  DisplayObject* target = nullptr;  // used only while `weak` holds it alive
  std::array<Channel, kPropertyCount> channels{};
  int channelCount = 0;
  double seconds = 0;
  double delay = 0;
  double elapsed = 0;
  Ease ease = Ease::Linear;
  std::function<void()> onComplete;
  bool started = false;
  bool live = false;

  bool animatesAnything() const {
    return std::any_of(channels.begin(), channels.begin() + channelCount,
                       [](const Channel& c) { return c.active; });
  }
};

void Tweens::to(DisplayObject& target, std::initializer_list<TweenTo> values, float seconds, Ease ease,
                std::function<void()> onComplete, float delaySeconds) {
  std::unique_ptr<Tween> made;
  // A spare keeps values from its last use, so every field is set again below.
  if (!spare_.empty()) {
    made = std::move(spare_.back());
    spare_.pop_back();
  } else {
    made = std::make_unique<Tween>();
  }
  Tween& t = *made;
  t.weak = target.weak_from_this();
  t.target = &target;
  t.channelCount = 0;
  for (const TweenTo& v : values) {
    // A property named twice keeps its last value.
    auto same = std::find_if(t.channels.begin(), t.channels.begin() + t.channelCount,
                             [&](const Tween::Channel& c) { return c.property == v.property; });
    if (same != t.channels.begin() + t.channelCount) {
      same->to = v.value;
    } else if (t.channelCount < kPropertyCount) {
      t.channels[static_cast<size_t>(t.channelCount++)] = {v.property, 0, v.value, true};
    }
  }
  // NaN and infinite times count as 0, as do negative ones.
  t.seconds = std::isfinite(seconds) ? std::max(0.0f, seconds) : 0.0;
  t.delay = std::isfinite(delaySeconds) ? std::max(0.0f, delaySeconds) : 0.0;
  t.elapsed = 0;
  t.ease = ease;
  t.onComplete = std::move(onComplete);
  t.started = false;
  t.live = true;

  // A node nobody shares cannot be watched for destruction: it gets its final values at once. So
  // does a tween of no duration and no delay, as callers expect the change to be immediate.
  if (t.weak.expired() || (t.seconds == 0 && t.delay == 0)) {
    // Needed even though nothing will be animated: it takes the properties away from running
    // tweens, which would otherwise overwrite the final values on the next run.
    start(t);
    for (int i = 0; i < t.channelCount; ++i) {
      const Tween::Channel& c = t.channels[static_cast<size_t>(i)];
      if (c.active) writeProperty(target, c.property, c.to);
    }
    t.live = false;
    // The callback is moved out and the tween handed back first, because the callback may call
    // to() and be given this same tween. `t` must not be used after that.
    std::function<void()> done = std::move(t.onComplete);
    t.onComplete = nullptr;
    t.weak.reset();
    spare_.push_back(std::move(made));
    if (done) done();
    return;
  }
  tweens_.push_back(std::move(made));
}

// Called when the delay is over, so the start values are those the object has at that moment, not
// when to() was called.
void Tweens::start(Tween& t) {
  t.started = true;
  for (int i = 0; i < t.channelCount; ++i) {
    Tween::Channel& c = t.channels[static_cast<size_t>(i)];
    if (c.active) c.from = readProperty(*t.target, c.property);
  }
  // The newest tween of a property owns it.
  for (const std::unique_ptr<Tween>& other : tweens_) {
    // Tweens still waiting out their delay keep their properties; they take them over in turn when
    // they start.
    if (other.get() == &t || !other->live || !other->started || other->target != t.target) continue;
    for (int i = 0; i < other->channelCount; ++i) {
      Tween::Channel& oc = other->channels[static_cast<size_t>(i)];
      for (int j = 0; j < t.channelCount; ++j) {
        const Tween::Channel& c = t.channels[static_cast<size_t>(j)];
        if (c.active && oc.property == c.property) oc.active = false;
      }
    }
    if (!other->animatesAnything()) other->live = false;
  }
}

// With x going from 0 to 100, a delta of 30 makes it 30 to 130, so halfway the next value is 80
// instead of 50. The object itself is not moved here.
void Tweens::shift(const DisplayObject& target, TweenProperty property, float delta) {
  for (const std::unique_ptr<Tween>& t : tweens_) {
    if (!t->live || t->target != &target) continue;
    for (int i = 0; i < t->channelCount; ++i) {
      Tween::Channel& c = t->channels[static_cast<size_t>(i)];
      if (!c.active || c.property != property) continue;
      c.to += delta;
      // One not started yet reads its start when it starts, from the moved object.
      if (t->started) c.from += delta;
    }
  }
}

// The tweens are only marked, so this may be called from a completion callback; the next run that
// is not paused recycles them.
void Tweens::killTweensOf(const DisplayObject& target) {
  for (const std::unique_ptr<Tween>& t : tweens_) {
    if (t->target == &target) t->live = false;
  }
}

void Tweens::killChildTweensOf(const DisplayObject& parent) {
  for (const std::unique_ptr<Tween>& t : tweens_) {
    if (!t->live) continue;
    DisplayObject::Ptr node = t->weak.lock();
    if (!node) {
      t->live = false;
      continue;
    }
    // Climbs from the tween's node to the root, so descendants at any depth are found. Starting at
    // the node's parent leaves out tweens of `parent` itself.
    for (const DisplayObject* n = node->parent(); n; n = n->parent()) {
      if (n == &parent) {
        t->live = false;
        break;
      }
    }
  }
}

bool Tweens::isTweening(const DisplayObject& target) const {
  return std::any_of(tweens_.begin(), tweens_.end(), [&target](const std::unique_ptr<Tween>& t) {
    // The expired check matters because a new object can occupy the address of a destroyed one.
    return t->live && t->target == &target && !t->weak.expired();
  });
}

// Stops delays as well as animation, since run() returns before adding any time. A tween without
// duration or delay still applies at once in to().
void Tweens::pauseAll() {
  paused_ = true;
}

void Tweens::resumeAll() {
  paused_ = false;
}

void Tweens::run(float dtSeconds) {
  // A completion callback that calls run() gets nothing done: a nested run would recycle tweens
  // and shrink the list under the outer loop.
  if (paused_ || running_) return;
  running_ = true;
  double dt = std::isfinite(dtSeconds) ? std::max(0.0f, dtSeconds) : 0.0;
  // Tweens made by a completion callback start with the next run.
  const size_t count = tweens_.size();
  for (size_t i = 0; i < count; ++i) {
    Tween& t = *tweens_[i];  // the Tween itself never moves, even if tweens_ grows
    if (!t.live) continue;
    DisplayObject::Ptr node = t.weak.lock();
    if (!node) {
      t.live = false;  // its node is gone: the tween simply ends
      continue;
    }
    t.elapsed += dt;
    if (t.elapsed < t.delay - kEndTolerance) continue;
    if (!t.started) start(t);
    // elapsed includes the delay, so it is taken off first: with a 0.5 s delay and 1 s duration,
    // 0.75 s elapsed gives 0.25.
    double progress = t.seconds > 0 ? (t.elapsed - t.delay) / t.seconds : 1.0;
    bool finished = progress >= 1.0 - kEndTolerance;
    // The tolerance can let a tween start a hair before its delay is over, which would give a
    // slightly negative progress.
    double eased = finished ? 1.0 : std::max(0.0, progress);
    // Fast at first, then slowing: half the time already gives sin(pi/4), about 0.71 of the way.
    if (!finished && t.ease == Ease::SineOut) eased = std::sin(eased * std::numbers::pi / 2);
    for (int c = 0; c < t.channelCount; ++c) {
      const Tween::Channel& ch = t.channels[static_cast<size_t>(c)];
      if (!ch.active) continue;
      // The last frame writes the target value itself, so no rounding from the interpolation
      // remains.
      float value = finished ? ch.to : static_cast<float>(ch.from + (ch.to - ch.from) * eased);
      writeProperty(*node, ch.property, value);
    }
    if (!finished) continue;
    // Ended before the callback runs, so the callback no longer finds this tween live and may
    // start another on the same object.
    t.live = false;
    std::function<void()> done = std::move(t.onComplete);
    t.onComplete = nullptr;
    if (done) done();
  }
  running_ = false;
  // Recycle finished tweens; their callbacks and references go now, outside the walk.
  for (std::unique_ptr<Tween>& t : tweens_) {
    if (t->live) continue;
    t->onComplete = nullptr;
    t->weak.reset();
    t->target = nullptr;
    spare_.push_back(std::move(t));
  }
  // Recycling moved the finished ones out and left null pointers, which go here; the others keep
  // their order.
  std::erase_if(tweens_, [](const std::unique_ptr<Tween>& t) { return !t; });
}

void Tweens::reserve(int count) {
  while (spare_.size() < static_cast<size_t>(std::max(0, count))) spare_.push_back(std::make_unique<Tween>());
  // A tween may sit in either list, so each gets room for all of them: with 5 in use and 10 spares
  // both hold 15.
  const size_t all = tweens_.size() + spare_.size();
  tweens_.reserve(all);
  spare_.reserve(all);
}

int Tweens::active() const {
  return static_cast<int>(
      std::count_if(tweens_.begin(), tweens_.end(), [](const std::unique_ptr<Tween>& t) { return t->live; }));
}

// --- Random ---

double Random::next() {
  // A double holds 53 bits exactly, so the largest result is (2^53 - 1) / 2^53, still below 1.
  return static_cast<double>(engine_() >> 11) * 0x1.0p-53;
}

// From 3 to 7 the span is 4; a draw of 0.6 gives floor(2.4) = 2 and so 5. The span is computed in
// double because the difference of two ints may overflow. An empty range uses up no draw.
int Random::nextInt(int lowInclusive, int highExclusive) {
  if (highExclusive <= lowInclusive) return lowInclusive;
  double span = static_cast<double>(highExclusive) - static_cast<double>(lowInclusive);
  auto offset = static_cast<int64_t>(std::floor(next() * span));
  return static_cast<int>(lowInclusive + std::min<int64_t>(offset, static_cast<int64_t>(span) - 1));
}

// --- Runtime ---

namespace {
// The newest live runtime; older ones are reached through previous_.
Runtime* current = nullptr;
}  // namespace

// The search is case-sensitive and tries the desktop words first, so they win over "iPhone" in the
// same text.
DeviceKind deviceKindOf(std::string_view os) {
  const auto has = [os](std::string_view word) { return os.find(word) != std::string_view::npos; };
  if (has("Windows") || has("Mac")) return DeviceKind::Desktop;
  return has("iPhone") ? DeviceKind::IPhone : DeviceKind::Android;
}

Runtime::Runtime(Options options) : options_(std::move(options)), random_(options_.seed) {
  // elapsedMillis() and step() divide by the frame rate, so it must not be 0.
  options_.frameRate = std::clamp(options_.frameRate, 1, 1000);
  // Replaces whatever kind the caller put into the options.
  options_.device.kind = deviceKindOf(options_.device.osDescription);
  stage_ = std::make_shared<Stage>();
  stage_->setScreenSize(options_.device.screenWidth, options_.device.screenHeight);
  previous_ = current;
  current = this;
}

void Runtime::setScreenSize(int widthPixels, int heightPixels) {
  // A copy, to compare with once the stage has changed. The device's size is updated before Resize
  // goes out, so listeners already read the new one.
  const PixelArea before = stage_->gameArea();
  stage_->setScreenSize(widthPixels, heightPixels);
  options_.device.screenWidth = stage_->gameArea().width;
  options_.device.screenHeight = stage_->gameArea().height;
  screenChanged(before);
}

void Runtime::holdScreenShape(bool hold) {
  const PixelArea before = stage_->gameArea();
  stage_->holdShape(hold);
  // Holding or releasing that leaves the area's size alone changes nothing in the device and sends
  // no event.
  if (stage_->gameArea().sameSize(before)) return;
  options_.device.screenWidth = stage_->gameArea().width;
  options_.device.screenHeight = stage_->gameArea().height;
  screenChanged(before);
}

void Runtime::screenChanged(const PixelArea& before) {
  if (stage_->gameArea().sameSize(before)) return;
  Event e;
  e.type = EventType::Resize;
  e.target = stage_.get();
  stage_->dispatch(e);
}

Runtime::~Runtime() {
  // Usually the newest one goes first; otherwise unlink this one from the chain of previous ones.
  if (current == this) {
    current = previous_;
    return;
  }
  // With A, B and C made in that order, destroying B makes C point to A, so A becomes current
  // again when C goes.
  for (Runtime* r = current; r; r = r->previous_) {
    if (r->previous_ == this) {
      r->previous_ = previous_;
      break;
    }
  }
}

Runtime& Runtime::get() {
  if (current) return *current;
  // Made once and current from then on whenever no other runtime is.
  static Runtime fallback{Options{}};
  return fallback;
}

bool Runtime::exists() {
  return current != nullptr;
}

// Uses `current` directly, as get() would make a runtime just to clear nothing. Real ids start at
// 1, so -1 can stand for no timer.
void Runtime::clearTimer(TimerId& id) {
  if (id == -1) return;
  if (current) current->timers().clear(id);
  id = -1;
}

int64_t Runtime::elapsedMillis() const {
  if (options_.clock == ClockMode::Real) return realElapsed_;
  // Computed from the frame count, so rounding does not build up: at 60 frames per second, frames
  // 1, 2 and 3 are at 16, 33 and 50 ms, and frame 60 is at exactly 1000.
  return frame_ * 1000 / options_.frameRate;
}

DateTime Runtime::now() const {
  return options_.clockAtStart.plusMillis(elapsedMillis());
}

int Runtime::addBetweenFrames(std::function<void()> fn) {
  // Ids start at 1, which leaves 0 to mark a removed hook.
  int id = nextHook_++;
  hooks_.push_back({id, std::make_shared<std::function<void()>>(std::move(fn))});
  return id;
}

void Runtime::removeBetweenFrames(int id) {
  for (Hook& h : hooks_) {
    if (h.id == id) h.id = 0;  // erased after the current pass over the hooks
  }
}

void Runtime::step() {
  // Between-frame work sees the time of the frame just finished.
  const size_t hookCount = hooks_.size();
  for (size_t i = 0; i < hookCount; ++i) {  // hooks are only marked, never erased, in here
    if (hooks_[i].id == 0) continue;
    std::shared_ptr<std::function<void()>> fn = hooks_[i].fn;
    if (fn && *fn) (*fn)();
  }
  std::erase_if(hooks_, [](const Hook& h) { return h.id == 0; });

  // Counted before the timers run, so everything from here on sees the new frame's time.
  ++frame_;
  timers_.run(elapsedMillis());
  double dt = 1.0 / options_.frameRate;
  if (options_.clock == ClockMode::Real) {
    // A clock that went backwards gives 0 rather than a negative step. The last reading is updated
    // even while tweens are paused, so they do not jump ahead on resuming.
    dt = static_cast<double>(std::max<int64_t>(0, realElapsed_ - lastRealElapsed_)) / 1000.0;
    lastRealElapsed_ = realElapsed_;
  }
  tweens_.run(static_cast<float>(dt));
  // Comes last, so the stage's frame sees what this frame's timers and tweens changed.
  stage_->runFrame();
}

}  // namespace kf
