#pragma once
// The frame loop's services: the clock, interval timers, tweens, the device, the random source.
//
//   Clock       frames run, milliseconds of (virtual or real) time, frame rate
//   Timers      one-shot and repeating interval timers in milliseconds
//   Tweens      properties of a node over seconds, optional sine-out ease, completion callback
//   Device      OS description and the kind of system it names, screen size, data and documents folders
//   Random      one seeded uniform source for the whole game
//   Runtime     owns the above and the Stage; step() runs one frame in a fixed order
//
// One Runtime exists at a time (Runtime::get()); tests create their own.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"
#include "platform/DisplayObject.h"
#include "platform/Stage.h"

namespace kf {

// --- Timers ---
using TimerId = int;
class Timers {
 public:
  // Calls fn once after ms milliseconds (at the first frame boundary at or after that time).
  TimerId setTimeout(int ms, std::function<void()> fn);
  // Calls fn every ms milliseconds (at least 1) until cleared. When a frame spans several periods
  // it fires once per period, so the count of calls always matches the time passed.
  // Timers made by a timer's callback run from the next frame on.
  TimerId setInterval(int ms, std::function<void()> fn);
  void clear(TimerId id);  // unknown or finished ids are ignored
  // Runs the timers due at `nowMs`, in due order (internal: called by Runtime::step).
  void run(int64_t nowMs);
  int active() const;

 private:
  struct Timer {
    TimerId id;
    int64_t due;
    int interval;  // 0 for one-shot
    std::function<void()> fn;
    bool live;
  };
  std::vector<Timer> timers_;
  TimerId nextId_ = 1;
  int64_t now_ = 0;
};

// --- Tweens ---
// A tween that starts (after its delay) takes over the properties it shares with other tweens of the
// same object, which stop animating them; one left with no property ends without its callback.
// Progress within 1e-6 of the end counts as finished, so n frames of 1/n s end a 1 s tween.
enum class TweenProperty : uint8_t { X, Y, ScaleX, ScaleY, Alpha, Rotation, Width, Height };
enum class Ease : uint8_t { Linear, SineOut };
struct TweenTo {
  TweenProperty property;
  float value;
};
class Tweens {
 public:
  // Animates the properties of `target` from their current values to the given ones over `seconds`,
  // starting after `delaySeconds`. onComplete runs after the final values are set.
  void to(DisplayObject& target, std::initializer_list<TweenTo> values, float seconds,
          Ease ease = Ease::Linear, std::function<void()> onComplete = {}, float delaySeconds = 0);
  void killTweensOf(const DisplayObject& target);       // no completion callbacks
  void killChildTweensOf(const DisplayObject& parent);  // every descendant, not the parent itself
  bool isTweening(const DisplayObject& target) const;   // running or waiting out its delay
  // Moves both ends of the target's running animation of a property by delta: what slides on towards a
  // place the layout moved goes on to the moved place.
  void shift(const DisplayObject& target, TweenProperty property, float delta);
  void pauseAll();
  void resumeAll();
  bool paused() const { return paused_; }
  // Advances every tween by dt seconds (internal: called by Runtime::step).
  void run(float dtSeconds);
  int active() const;
  // Makes spares so that `count` tweens started later, beside those running now, allocate no tween and
  // grow neither list.
  void reserve(int count);

 private:
  struct Tween;
  void start(Tween& t);
  std::vector<std::unique_ptr<Tween>> tweens_;
  std::vector<std::unique_ptr<Tween>> spare_;  // finished tweens kept for reuse
  bool paused_ = false;
  bool running_ = false;
};

// --- Device ---
// The kind of system the game runs on: a desktop system ("Windows" or "Mac" in the description), an
// iPhone ("iPhone"), else an Android phone or tablet, which is also what a Linux desktop counts as.
enum class DeviceKind : uint8_t { Android, IPhone, Desktop };
DeviceKind deviceKindOf(std::string_view osDescription);

struct DeviceInfo {
  std::string osDescription;  // e.g. "Linux 6.1 x86_64"; overridable (--os)
  // Decided from osDescription once, when the runtime is made; the game asks this, never the text.
  DeviceKind kind = DeviceKind::Android;
  int screenWidth = 640;
  int screenHeight = 1136;
  std::string dataDir;       // the player's save folder
  std::string documentsDir;  // screenshots
};

// --- Random ---
class Random {
 public:
  explicit Random(uint64_t seed = 1) : engine_(seed) {}
  void seed(uint64_t s) { engine_.seed(s); }
  double next();                                     // uniform in [0, 1): the top 53 bits of one draw
  int nextInt(int lowInclusive, int highExclusive);  // lowInclusive when the range is empty

 private:
  std::mt19937_64 engine_;
};

// --- Runtime ---
enum class ClockMode : uint8_t { Virtual, Real };

class Runtime {
 public:
  struct Options {
    int frameRate = 60;
    ClockMode clock = ClockMode::Virtual;
    DateTime clockAtStart{};  // device clock at frame 0
    uint64_t seed = 1;
    DeviceInfo device;
  };
  explicit Runtime(Options options);
  ~Runtime();
  // The current runtime (the most recently constructed live one); a default one is made if none is.
  static Runtime& get();
  static bool exists();
  // Clears the timer `id` holds, if any, and sets it to -1; nothing to clear once the runtime is gone.
  static void clearTimer(TimerId& id);

  Stage& stage() { return *stage_; }
  Timers& timers() { return timers_; }
  Tweens& tweens() { return tweens_; }
  Random& random() { return random_; }
  const DeviceInfo& device() const { return options_.device; }
  DeviceInfo& device() { return options_.device; }

  // The screen changed (a window resized, a phone turned): the stage fits the game to it, the device
  // reports the game's area as its screen, and when that area changed size the stage gets Resize.
  void setScreenSize(int widthPixels, int heightPixels);
  // While held, the game keeps its present shape on any screen (Stage::holdShape); releasing it fits the
  // game to the screen at once, with Resize when that changes the game's size.
  void holdScreenShape(bool hold);

  int frameRate() const { return options_.frameRate; }
  // Frames run so far; inside step() it already counts the frame being run, so the clock, timers and
  // handlers of a frame all see the same time.
  int64_t frame() const { return frame_; }
  int64_t elapsedMillis() const;  // clock time since frame 0
  DateTime now() const;           // the device clock

  // Work to run between frames (network replies, for example), in registration order.
  int addBetweenFrames(std::function<void()> fn);
  void removeBetweenFrames(int id);

  // One frame: between-frame work, due timers, tweens, then the stage's frame (clips, EnterFrame).
  // Input is delivered by the back end before calling step.
  void step();
  // For the real-time clock: the back end tells how much wall time passed.
  void setRealElapsedMillis(int64_t ms) { realElapsed_ = ms; }

 private:
  // Resize to the stage's listeners when the game's area is no longer the size it was.
  void screenChanged(const PixelArea& before);
  Options options_;
  std::shared_ptr<Stage> stage_;
  Timers timers_;
  Tweens tweens_;
  Random random_;
  int64_t frame_ = 0;
  int64_t realElapsed_ = 0;
  int64_t lastRealElapsed_ = 0;  // realElapsed_ at the previous step, for the tweens' time
  struct Hook {
    int id;
    std::shared_ptr<std::function<void()>> fn;  // shared so a hook may add or remove hooks while it runs
  };
  std::vector<Hook> hooks_;
  int nextHook_ = 1;
  Runtime* previous_ = nullptr;
};

}  // namespace kf
