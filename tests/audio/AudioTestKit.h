#pragma once
// Helpers shared by the audio tests: a recording note sink, the installed synthesizer, and simple
// measurements of rendered sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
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
    if (auto loaded = created->init({}); !loaded) ADD_FAILURE() << loaded.error().message;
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

// The power spectrum of a Hann-windowed stretch of `n` samples (a power of two) starting at `from`:
// n / 2 bins of rate / n Hz each.
inline std::vector<double> powerSpectrum(const std::vector<float>& s, size_t from, size_t n) {
  std::vector<std::complex<double>> x(n);
  for (size_t i = 0; i < n; ++i) {
    const double w =
        0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    x[i] = w * (from + i < s.size() ? s[from + i] : 0.0f);
  }
  // Iterative radix-2 FFT.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1;
      for (size_t k = 0; k < len / 2; ++k, w *= step) {
        const std::complex<double> a = x[i + k], b = x[i + k + len / 2] * w;
        x[i + k] = a + b;
        x[i + k + len / 2] = a - b;
      }
    }
  }
  std::vector<double> power(n / 2);
  for (size_t i = 0; i < n / 2; ++i) power[i] = std::norm(x[i]);
  return power;
}

// The fundamental of a note: its strongest partial (40 Hz up, from a 16384-sample spectrum at
// `from`), divided by that partial's harmonic number as the waveform's period (pitchHz) gives it.
// The strongest partial alone misses a sub-octave; the period alone is pulled off by the inharmonic
// shimmer of bells above a clear fundamental.
inline double fundamentalHz(const std::vector<float>& s, size_t from, int rate) {
  constexpr size_t n = 16384;
  const std::vector<double> p = powerSpectrum(s, from, n);
  const double bin = static_cast<double>(rate) / n;
  size_t best = static_cast<size_t>(40 / bin);
  for (size_t i = best; i + 1 < p.size(); ++i) {
    if (p[i] > p[best]) best = i;
  }
  // Parabolic interpolation of the peak on a log scale.
  const double a = std::log(p[best - 1] + 1e-30), b = std::log(p[best] + 1e-30),
               c = std::log(p[best + 1] + 1e-30);
  const double denom = a - 2 * b + c;
  const double strongest = (static_cast<double>(best) + (denom != 0 ? 0.5 * (a - c) / denom : 0)) * bin;
  const double period = pitchHz(s, from, 8192, rate);
  if (period <= 0) return 0;
  return strongest / std::max(1.0, std::round(strongest / period));
}

// A timbre print of a note: its envelope (dB per 50 ms over the first `envelopeSteps` steps) and its
// spectrum (dB per half-octave band from 100 Hz to 16 kHz of a Hann-windowed 8192-sample stretch
// starting at `from`).
inline std::vector<double> timbre(const std::vector<float>& s, size_t from, int envelopeSteps) {
  std::vector<double> print;
  for (int k = 0; k < envelopeSteps; ++k) {
    print.push_back(
        20 * std::log10(rms(s, static_cast<size_t>(k) * 2400, static_cast<size_t>(k + 1) * 2400) + 1e-6));
  }
  constexpr size_t n = 8192;
  const std::vector<double> p = powerSpectrum(s, from, n);
  for (double low = 100; low < 16000; low *= std::numbers::sqrt2) {
    double energy = 0;
    for (size_t bin = static_cast<size_t>(low * n / 48000);
         bin < static_cast<size_t>(low * std::numbers::sqrt2 * n / 48000); ++bin) {
      energy += p[bin];
    }
    print.push_back(10 * std::log10(energy + 1e-9));
  }
  return print;
}

// Root-mean-square difference of two prints, in dB.
inline double distance(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(sum / static_cast<double>(std::max<size_t>(a.size(), 1)));
}

}  // namespace audiotest
