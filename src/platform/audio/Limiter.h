#pragma once
// The last stage of the mix: a soft limiter that keeps every sample below full scale.
//
//   Limiter(rate)   sets the release time for the sample rate
//   process         limits interleaved stereo frames in place; state runs on from call to call
//
// Below the knee the signal passes bit for bit, so a melody note at its normal level is untouched.
// Above it, a gain follows the louder channel's peak with instant attack and an exponential release,
// and maps the peak onto a soft curve that approaches the ceiling and never reaches it. With no look
// ahead there is no added delay; each sample depends only on the samples before it, so the output is
// the same however the stream is cut into blocks. No allocation, no locks: it runs in the callback.
namespace kf {

class Limiter {
 public:
  static constexpr float kKnee = 0.5f;      // -6 dBFS: untouched below
  static constexpr float kCeiling = 0.89f;  // -1 dBFS: never reached
  static constexpr double kReleaseSeconds = 0.08;

  explicit Limiter(int sampleRate);

  void process(float* interleavedStereo, int frames);

 private:
  float release_;       // per-sample decay of the peak envelope
  float envelope_ = 0;  // 0 while the envelope is below the knee
};

}  // namespace kf
