#pragma once
// Helpers shared by the audio tests: a recording note sink, the installed synthesizer, and simple
// measurements of rendered sound.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/AudioEngine.h"
#include "platform/audio/NoteSink.h"

namespace audiotest {

// Records every call with the sample position at which it happened; renders silence.
class RecordingSink final : public kf::NoteSink {
 public:
  struct Call {
    enum Kind { Begin, Voice, On, Off, Bend, End } kind;
    int64_t at;
    int channel;
    int value;  // key, cents, program, or the Release
  };
  void beginTrack(int channel, const kf::Voice& v) override {
    calls.push_back({Call::Begin, now, channel, v.program});
  }
  void setVoice(int channel, const kf::Voice& v) override {
    calls.push_back({Call::Voice, now, channel, v.program});
  }
  void noteOn(int channel, int key, int) override { calls.push_back({Call::On, now, channel, key}); }
  void noteOff(int channel, int key) override { calls.push_back({Call::Off, now, channel, key}); }
  void pitchBend(int channel, int cents) override { calls.push_back({Call::Bend, now, channel, cents}); }
  void endTrack(int channel, kf::Release r) override {
    calls.push_back({Call::End, now, channel, static_cast<int>(r)});
  }
  void resetAll() override { calls.push_back({Call::End, now, -1, -1}); }
  void render(float* out, int frames) override {
    for (int i = 0; i < frames * 2; ++i) out[i] = 0;
    now += frames;
  }
  std::vector<Call> of(Call::Kind kind) const {
    std::vector<Call> out;
    for (const Call& c : calls) {
      if (c.kind == kind) out.push_back(c);
    }
    return out;
  }
  std::vector<Call> calls;
  int64_t now = 0;
};

// The installed SoundFont, loaded once per test process.
inline kf::AudioEngine& engine() {
  static kf::AudioEngine* e = [] {
    auto* created = &kf::AudioEngine::get();
    (void)created->init({});
    return created;
  }();
  return *e;
}

// Renders `frames` stereo frames headless and returns the left channel.
inline std::vector<float> renderLeft(kf::AudioEngine& e, int frames) {
  std::vector<float> stereo(static_cast<size_t>(frames) * 2);
  e.renderHeadless(stereo.data(), frames);
  std::vector<float> left(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) left[static_cast<size_t>(i)] = stereo[static_cast<size_t>(i) * 2];
  return left;
}

inline double rms(const std::vector<float>& s, size_t from, size_t to) {
  double sum = 0;
  to = std::min(to, s.size());
  if (to <= from) return 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

inline double peak(const std::vector<float>& s, size_t from, size_t to) {
  double p = 0;
  for (size_t i = from; i < std::min(to, s.size()); ++i)
    p = std::max(p, std::fabs(static_cast<double>(s[i])));
  return p;
}

// The fundamental of a steady stretch, by the strongest normalised autocorrelation lag in 40-2000 Hz.
inline double pitchHz(const std::vector<float>& s, size_t from, size_t count, int rate) {
  const size_t minLag = static_cast<size_t>(rate / 2000);
  const size_t maxLag = static_cast<size_t>(rate / 40);
  std::vector<double> r(maxLag + 2, 0);
  for (size_t lag = minLag; lag <= maxLag + 1; ++lag) {
    double num = 0, e0 = 0, e1 = 0;
    for (size_t i = from; i < from + count && i + lag < s.size(); ++i) {
      num += static_cast<double>(s[i]) * s[i + lag];
      e0 += static_cast<double>(s[i]) * s[i];
      e1 += static_cast<double>(s[i + lag]) * s[i + lag];
    }
    r[lag] = (e0 > 0 && e1 > 0) ? num / std::sqrt(e0 * e1) : 0;
  }
  // The first lag that comes close to the best peak, so that octave errors pick the fundamental.
  double best = 0;
  for (size_t lag = minLag; lag <= maxLag; ++lag) best = std::max(best, r[lag]);
  for (size_t lag = minLag + 1; lag <= maxLag; ++lag) {
    if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
      // Parabolic interpolation of the peak.
      const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
      const double denom = a - 2 * b + c;
      const double shift = denom != 0 ? 0.5 * (a - c) / denom : 0;
      return rate / (static_cast<double>(lag) + shift);
    }
  }
  return 0;
}

}  // namespace audiotest
