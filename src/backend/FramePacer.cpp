/*
 * Schedules frames from readings of a tick counter. Due times are computed from a frame index and
 * a schedule start, framesDue advances that index, and ticksUntilNext then measures the gap to it.
 */
#include "backend/FramePacer.h"

#include <algorithm>

namespace kf {

FramePacer::FramePacer(int frameRate, uint64_t ticksPerSecond, uint64_t startTicks)
    : frameRate_(std::clamp(frameRate, 1, 1000)),
      ticksPerSecond_(std::max<uint64_t>(ticksPerSecond, 1)),
      origin_(startTicks),
      start_(startTicks) {}

uint64_t FramePacer::dueTicks(uint64_t frame) const {
  const uint64_t whole = frame / static_cast<uint64_t>(frameRate_);
  const uint64_t part = frame % static_cast<uint64_t>(frameRate_);
  // Example: at 60 frames and 1000 ticks per second, frame 90 is 1 * 1000 + 30 * 1000 / 60 = 1500
  // ticks after start_. Splitting off whole seconds keeps the product small.
  return start_ + whole * ticksPerSecond_ + part * ticksPerSecond_ / static_cast<uint64_t>(frameRate_);
}

int FramePacer::framesDue(uint64_t nowTicks) {
  int due = 0;
  while (due < kMaxCatchUp && nowTicks >= dueTicks(nextFrame_)) {
    ++nextFrame_;
    ++due;
  }
  // Still behind after catching up: forget the missed frames and start a fresh schedule from now.
  if (due == kMaxCatchUp && nowTicks >= dueTicks(nextFrame_)) {
    start_ = nowTicks;
    // Frame 0 of the new schedule counts as already run, so the next falls one interval from now.
    nextFrame_ = 1;
  }
  return due;
}

uint64_t FramePacer::ticksUntilNext(uint64_t nowTicks) const {
  const uint64_t next = dueTicks(nextFrame_);
  return next > nowTicks ? next - nowTicks : 0;
}

int64_t FramePacer::elapsedMillis(uint64_t nowTicks) const {
  const uint64_t delta = nowTicks > origin_ ? nowTicks - origin_ : 0;
  return static_cast<int64_t>(delta / ticksPerSecond_ * 1000 +
                              delta % ticksPerSecond_ * 1000 / ticksPerSecond_);
}

}  // namespace kf
