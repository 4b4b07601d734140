#include "platform/audio/Reverb.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kf {

namespace {

// Delay lengths in samples at 44.1 kHz: mutually prime, so that the echoes never line up. The right
// side runs a few samples longer, which makes the room wide.
constexpr std::array<int, 8> kCombLengths = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr std::array<int, 4> kAllpassLengths = {556, 441, 341, 225};
constexpr int kStereoSpread = 23;

constexpr float kFeedback = 0.756f;  // a small room: about three quarters of a second to fall by 60 dB
constexpr float kDamping = 0.2f;     // how much of each echo's treble the walls absorb
constexpr float kAllpassFeedback = 0.5f;
constexpr float kInputGain = 0.015f;  // eight combs add up; this keeps the room below the dry sound
constexpr float kWetCross = 0.33f;    // each side hears some of the other side's echoes

// An echo that has died away below any audible level becomes exactly 0, which keeps the feedback
// loops out of denormal floats (slow on most processors) and makes silence exact.
float flush(float x) {
  return std::fabs(x) < 1e-20f ? 0.0f : x;
}

}  // namespace

Reverb::Reverb(int sampleRate) {
  const double scale = std::max(sampleRate, 8000) / 44100.0;
  for (size_t side = 0; side < 2; ++side) {
    const int spread = side == 0 ? 0 : kStereoSpread;
    for (size_t i = 0; i < kCombs; ++i) {
      combs_[side][i].samples.assign(static_cast<size_t>((kCombLengths[i] + spread) * scale), 0.0f);
    }
    for (size_t i = 0; i < kAllpasses; ++i) {
      allpasses_[side][i].samples.assign(static_cast<size_t>((kAllpassLengths[i] + spread) * scale), 0.0f);
    }
  }
}

void Reverb::clear() {
  for (auto& side : combs_) {
    for (Line& line : side) {
      std::fill(line.samples.begin(), line.samples.end(), 0.0f);
      line.damped = 0;
    }
  }
  for (auto& side : allpasses_) {
    for (Line& line : side) std::fill(line.samples.begin(), line.samples.end(), 0.0f);
  }
}

void Reverb::process(const float* send, float* interleavedStereo, int frames) {
  for (int i = 0; i < frames; ++i) {
    const float input = send[i] * kInputGain;
    std::array<float, 2> wet{};
    for (size_t side = 0; side < 2; ++side) {
      float sum = 0;
      for (Line& comb : combs_[side]) {
        const float delayed = comb.samples[comb.at];
        comb.damped = flush(delayed * (1 - kDamping) + comb.damped * kDamping);
        comb.samples[comb.at] = flush(input + comb.damped * kFeedback);
        if (++comb.at == comb.samples.size()) comb.at = 0;
        sum += delayed;
      }
      for (Line& allpass : allpasses_[side]) {
        const float delayed = allpass.samples[allpass.at];
        allpass.samples[allpass.at] = flush(sum + delayed * kAllpassFeedback);
        if (++allpass.at == allpass.samples.size()) allpass.at = 0;
        sum = delayed - sum;
      }
      wet[side] = sum;
    }
    float* frame = interleavedStereo + static_cast<std::ptrdiff_t>(i) * 2;
    frame[0] += wet[0] + wet[1] * kWetCross;
    frame[1] += wet[1] + wet[0] * kWetCross;
  }
}

}  // namespace kf
