#include "platform/audio/Limiter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kf {

Limiter::Limiter(int sampleRate)
    : release_(static_cast<float>(std::exp(-1.0 / (kReleaseSeconds * std::max(sampleRate, 1))))) {}

void Limiter::process(float* interleavedStereo, int frames) {
  constexpr float kRange = kCeiling - kKnee;
  for (int i = 0; i < frames; ++i) {
    float* frame = interleavedStereo + static_cast<std::ptrdiff_t>(i) * 2;
    const float level = std::max(std::fabs(frame[0]), std::fabs(frame[1]));
    // Once the decaying envelope is under the knee it no longer matters: only a new peak above the
    // knee can raise it again. Dropping it to 0 then also keeps the float out of denormals.
    envelope_ = std::max(level, envelope_ * release_);
    if (!(envelope_ > kKnee)) {
      envelope_ = 0;
      continue;
    }
    // The envelope above the knee, u, maps onto knee + range * u / (1 + u): slope 1 at the knee,
    // approaching the ceiling. Every sample is at most the envelope, so its output is at most that.
    const float u = (envelope_ - kKnee) / kRange;
    const float gain = (kKnee + kRange * (u / (1 + u))) / envelope_;
    frame[0] *= gain;
    frame[1] *= gain;
  }
}

}  // namespace kf
