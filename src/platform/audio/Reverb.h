#pragma once
// The room every voice sends some of its sound into: a Schroeder-Moorer reverberator (eight damped
// comb filters in parallel, four all-pass filters in series, a set for each side).
//
//   Reverb(rate)   sizes the delay lines for the sample rate (the only allocation)
//   process        adds the room's answer to a mono send, for `frames` interleaved stereo frames
//   clear          empties the room at once
//
// Ours rather than FluidSynth's, whose effects stay off (Synthesizer.h says why). Audio thread: no
// allocation, no locks.
#include <array>
#include <cstddef>
#include <vector>

namespace kf {

class Reverb {
 public:
  explicit Reverb(int sampleRate);

  void process(const float* send, float* interleavedStereo, int frames);
  void clear();

 private:
  struct Line {
    std::vector<float> samples;
    std::size_t at = 0;
    float damped = 0;  // comb filters: the low-passed feedback
  };
  static constexpr std::size_t kCombs = 8;
  static constexpr std::size_t kAllpasses = 4;

  std::array<std::array<Line, kCombs>, 2> combs_;
  std::array<std::array<Line, kAllpasses>, 2> allpasses_;
};

}  // namespace kf
