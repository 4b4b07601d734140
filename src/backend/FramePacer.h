#pragma once
// Fixed-rate frame scheduling against a high-resolution counter (SDL's performance counter in the
// window back end): how many frames are due now, and how long until the next one.
//
//   framesDue       frames to run now; after a stall it catches up a few frames, then gives up on the
//                   rest (the game slows down instead of running a burst of frames)
//   ticksUntilNext  how long the loop may sleep
//   elapsedMillis   wall time since the start, for a runtime on the real clock
#include <cstdint>

namespace kf {

class FramePacer {
 public:
  static constexpr int kMaxCatchUp = 4;

  FramePacer(int frameRate, uint64_t ticksPerSecond, uint64_t startTicks);

  int framesDue(uint64_t nowTicks);
  uint64_t ticksUntilNext(uint64_t nowTicks) const;
  int64_t elapsedMillis(uint64_t nowTicks) const;
  int frameRate() const { return frameRate_; }

 private:
  // Frame n is due at start + n * ticksPerSecond / frameRate, computed exactly (no drift).
  uint64_t dueTicks(uint64_t frame) const;

  int frameRate_;
  uint64_t ticksPerSecond_;
  uint64_t origin_;         // the counter at the start, for the wall clock
  uint64_t start_;          // the start of the current schedule (moves after a long stall)
  uint64_t nextFrame_ = 0;  // index of the next frame to run, counted from start_
};

}  // namespace kf
