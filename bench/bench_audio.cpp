// The music engine's speed: splitting and precompiling a song, rendering many voices, and the delay
// from a frame's note command to the audio callback that plays it.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "keyfall/music/MMLManager.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/MmlCompiler.h"
#include "platform/audio/VoiceTable.h"

namespace {

// A song of 326 notes (the catalogue's longest) in the catalogue's own form: one tempo, default
// lengths, octave pieces and shifts, accidentals, dots and rests, ending with a rest.
std::string longSong() {
  const char* bars[] = {"c d e f g4 ", "a b < c4 > b a ", "g+ f e- d c2 ", "o4 e g < c e g4. r ",
                        "> d#16 f16 g a b- "};
  std::string text = "t132 l8 o5 ";
  int notes = 0;
  for (int i = 0; notes < 326; ++i) {
    const std::string bar = bars[i % 5];
    for (char c : bar) {
      if (c >= 'a' && c <= 'g' && notes == 326) break;
      text += c;
      if (c >= 'a' && c <= 'g') ++notes;
    }
    if (i % 9 == 8) text += "l16 ";
    if (i % 9 == 4) text += "l8 o5 ";
  }
  return text + " r";
}

void BM_SplitAndPrecompileSong(benchmark::State& state) {
  const std::string song = longSong();
  MMLManager::reset();
  size_t notes = 0;
  for (auto _ : state) {
    MMLManager::stemNotes(song, -1, MMLManager::Precompile::Yes);
    notes = 0;
    for (const auto& entry : MMLManager::compiledNotes) notes += entry ? 1 : 0;
    benchmark::DoNotOptimize(MMLManager::compiledNotes.data());
  }
  state.counters["notes"] = static_cast<double>(notes);
  state.counters["tokens"] = static_cast<double>(MMLManager::songData.size());
  MMLManager::reset();
}
BENCHMARK(BM_SplitAndPrecompileSong)->Unit(benchmark::kMicrosecond);

kf::AudioEngine& loadedEngine() {
  static kf::AudioEngine* engine = [] {
    auto* e = new kf::AudioEngine();
    // A silent engine would be measured doing nothing.
    if (auto loaded = e->init({}); !loaded) {
      std::fprintf(stderr, "%s\n", loaded.error().message.c_str());
      std::exit(1);
    }
    return e;
  }();
  return *engine;
}

// Sixteen notes over four octaves keep sounding while 256-frame device buffers are rendered.
void BM_Render16Notes(benchmark::State& state) {
  kf::AudioEngine& engine = loadedEngine();
  if (engine.silent()) {
    state.SkipWithError("no SoundFont");
    return;
  }
  const auto voice =
      kf::VoiceTable::get().findOrDefault(state.range(0) == 0 ? "keyfall.piano1" : "gm.strings1");
  const char* keys[16] = {"o3c", "o3g", "o4c", "o4e", "o4g", "o4b", "o5c", "o5d",
                          "o5e", "o5g", "o5a", "o6c", "o6e", "o6g", "o7c", "o7e"};
  std::vector<kf::SequenceHandle> chord;
  for (const char* k : keys) chord.push_back(kf::compileMml(std::string("t30 ") + k + "1"));  // 8 s each
  std::vector<float> buffer(256 * 2);
  int64_t frames = 0;
  int64_t sinceStart = 1 << 30;
  for (auto _ : state) {
    if (sinceStart > 48000 * 6) {  // restart the chord before it ends, off the clock
      state.PauseTiming();
      engine.restartOutput(kf::compileMml("r"), kf::EffectReset::Reset);
      for (int i = 0; i < 16; ++i) engine.sequenceOn(chord[static_cast<size_t>(i)], voice, i);
      engine.renderHeadless(buffer.data(), 256);
      engine.renderHeadless(buffer.data(), 256);
      sinceStart = 0;
      state.ResumeTiming();
    }
    engine.renderHeadless(buffer.data(), 256);
    benchmark::DoNotOptimize(buffer.data());
    frames += 256;
    sinceStart += 256;
  }
  state.counters["audio_s_per_s"] =
      benchmark::Counter(static_cast<double>(frames) / 48000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Render16Notes)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// Window mode: SDL's audio thread pulls buffers of the default size (the dummy driver, when there is no
// device, sleeps whole milliseconds between them: every 2.1 ms for 128 frames where a device pulls
// every 2.67 ms); the game thread starts one note per 60 Hz frame. Reported: from a command's sending
// to the end of the callback whose buffer carries the note's first sound.
void BM_CommandToSound(benchmark::State& state) {
  kf::AudioEngine& engine = loadedEngine();
  if (engine.silent()) {
    state.SkipWithError("no SoundFont");
    return;
  }
  if (!std::getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 0);
  if (auto opened = engine.openDevice(); !opened) {
    state.SkipWithError(opened.error().message.c_str());
    return;
  }
  const kf::SequenceHandle note = kf::compileMml("t240 o5 c16");
  const auto voice = kf::VoiceTable::get().findOrDefault("keyfall.piano1");
  engine.resetLatency();
  int64_t sent = 0;
  for (auto _ : state) {
    for (int frame = 0; frame < 60; ++frame) {
      engine.sequenceOn(note, voice, sent % 32);
      ++sent;
      std::this_thread::sleep_for(
          std::chrono::microseconds(16667 + (sent * 7919) % 900));  // not locked to the device
    }
  }
  SDL_Delay(50);
  engine.closeDevice();
  const kf::LatencyFigures f = engine.latency();
  state.counters["notes"] = static_cast<double>(f.total);
  state.counters["p50_ms"] = f.percentileMillis(0.5);
  state.counters["p99_ms"] = f.percentileMillis(0.99);
  state.counters["max_ms"] = static_cast<double>(f.maxMicros) / 1000.0;
  state.counters["buffer_ms"] = kf::AudioSettings{}.bufferFrames * 1000.0 / 48000.0;
}
BENCHMARK(BM_CommandToSound)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
