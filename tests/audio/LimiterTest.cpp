#include "platform/audio/Limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "AudioTestKit.h"

namespace {

constexpr int kRate = 48000;

// A stereo tone: a decaying note of a few harmonics whose first peak is `amplitude`, for `seconds`.
std::vector<float> tone(double hz, double amplitude, double seconds, double decayPerSecond = 2) {
  const auto frames = static_cast<size_t>(seconds * kRate);
  std::vector<float> out(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double phase = 2 * std::numbers::pi * hz * t;
    const double v = amplitude * std::exp(-decayPerSecond * t) *
                     (0.7 * std::sin(phase) + 0.2 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase)) / 0.95;
    out[2 * i] = static_cast<float>(v);
    out[2 * i + 1] = static_cast<float>(0.8 * v);
  }
  return out;
}

// A melody note at its normal level (peaks near 0.3) passes bit for bit.
TEST(Limiter, LeavesANoteAtNormalLevelUntouched) {
  kf::Limiter limiter(kRate);
  for (double hz : {98.0, 392.0, 1568.0}) {
    const std::vector<float> in = tone(hz, 0.45, 0.5);
    std::vector<float> out = in;
    limiter.process(out.data(), static_cast<int>(out.size() / 2));
    EXPECT_EQ(out, in) << hz;
  }
}

// However loud the sum (up to 18 dB over full scale), no sample reaches full scale; the gain moves
// smoothly while it holds a loud note down, and lets go once the overlap has passed.
TEST(Limiter, KeepsOverlapsBelowFullScaleAndLetsGo) {
  for (double amplitude : {0.8, 1.5, 8.0}) {
    kf::Limiter limiter(kRate);
    std::vector<float> in = tone(196, amplitude, 0.5, 0.5);
    const std::vector<float> quiet = tone(440, 0.3, 0.5);
    in.insert(in.end(), quiet.begin(), quiet.end());
    std::vector<float> out = in;
    limiter.process(out.data(), static_cast<int>(out.size() / 2));
    EXPECT_LE(audiotest::peak(out, 0, SIZE_MAX), kf::Limiter::kCeiling) << amplitude;
    EXPECT_GT(audiotest::peak(out, 0, kRate), 0.6 * kf::Limiter::kCeiling)
        << amplitude;  // held down, not cut
    // Settled on the loud note, the gain changes by little within a cycle (245 samples at 196 Hz).
    double lowest = 1e9, highest = 0;
    for (size_t i = 2 * 12000; i < 2 * 12245; i += 2) {
      if (std::fabs(in[i]) < 0.2 * amplitude) continue;
      lowest = std::min(lowest, static_cast<double>(out[i] / in[i]));
      highest = std::max(highest, static_cast<double>(out[i] / in[i]));
    }
    EXPECT_LT(highest / lowest, 1.05) << amplitude;
    // Half a second into the quiet note the gain is back at 1.
    const size_t settled = 2 * static_cast<size_t>(kRate * 0.5 + kRate * 0.45);
    for (size_t i = settled; i < out.size(); ++i) ASSERT_EQ(out[i], in[i]) << amplitude << " at " << i;
  }
}

// The stream comes out the same however it is cut into blocks.
TEST(Limiter, IsTheSameForAnyBlockSize) {
  std::vector<float> in = tone(330, 3.0, 0.3, 4);
  const std::vector<float> quiet = tone(523, 0.4, 0.2);
  in.insert(in.end(), quiet.begin(), quiet.end());
  std::vector<float> whole = in;
  kf::Limiter(kRate).process(whole.data(), static_cast<int>(whole.size() / 2));
  for (int block : {1, 7, 64, 256, 333}) {
    kf::Limiter limiter(kRate);
    std::vector<float> cut = in;
    const int frames = static_cast<int>(cut.size() / 2);
    for (int at = 0; at < frames; at += block) {
      limiter.process(cut.data() + static_cast<ptrdiff_t>(at) * 2, std::min(block, frames - at));
    }
    EXPECT_EQ(cut, whole) << block;
  }
}

}  // namespace
