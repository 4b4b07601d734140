// What the window costs the machine: the whole program (App) in an SDL window with its audio device
// open, as the player runs it. Over 5 s of the idle home screen and 5 s of a round the autoplay bot
// plays, the process's CPU time (every thread: the game's, audio, any the renderer starts) against the
// wall time, as a share of one core (cpu_idle_pct, cpu_round_pct); its peak resident memory after both
// (rss_mb); how many frames were presented in each (a frame whose picture did not change is not).
// The first frame beside a bare SDL window is bench_startup's.
//
// Needs a display: run under Xvfb (xvfb-run -a build/bench/bench_window). The audio device is SDL's
// dummy driver unless SDL_AUDIODRIVER says otherwise; the renderer is the settings' `auto` unless
// KEYFALL_RENDERER says gpu or software.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "LaunchTimer.h"
#include "app/App.h"
#include "backend/WindowBackend.h"
#include "keyfall/round/Game.h"
#include "platform/audio/AudioEngine.h"

namespace {

constexpr double kSeconds = 5;

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One stretch of measuring: CPU and presented frames between start() and the end of kSeconds.
struct Stretch {
  double cpu0 = 0, wall0 = 0;
  uint64_t presented0 = 0;
  double cpuPct = 0;
  double presented = 0;
  bool running = false;
  void start(const kf::WindowBackend& window) {
    cpu0 = cpuSeconds();
    wall0 = wallSeconds();
    presented0 = window.framesPresented();
    running = true;
  }
  // True once the stretch is over.
  bool over(const kf::WindowBackend& window) {
    const double wall = wallSeconds() - wall0;
    if (wall < kSeconds) return false;
    cpuPct = 100 * (cpuSeconds() - cpu0) / wall;
    presented = static_cast<double>(window.framesPresented() - presented0);
    running = false;
    return true;
  }
};

void BM_Window(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs a display: run under xvfb-run");
    return;
  }
  if (!std::getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 0);
  const std::filesystem::path data = std::filesystem::temp_directory_path() / "keyfall-bench-window";
  std::filesystem::remove_all(data);
  AppOptions options;
  options.dataDir = data.string();
  options.seed = 7;
  auto created = App::create(options);
  if (!created) {
    state.SkipWithError(created.error().message.c_str());
    return;
  }
  App& app = *created.value();
  kf::WindowBackend window;
  if (auto opened = window.open("Keyfall window"); !opened) {
    state.SkipWithError(opened.error().message.c_str());
    return;
  }
  const char* choice = std::getenv("KEYFALL_RENDERER");
  const std::string renderer = choice ? choice : "auto";
  window.setRenderer(renderer == "gpu"        ? kf::RendererChoice::Gpu
                     : renderer == "software" ? kf::RendererChoice::Software
                                              : kf::RendererChoice::Auto);
  kf::AudioEngine& engine = kf::AudioEngine::get();
  (void)engine.openDevice();
  kf::Runtime& runtime = app.runtime();
  Stretch idle, round;
  bool roundFailed = false;
  for (auto _ : state) {
    window.run(runtime, [&] {
      // The home screen, settled: the loading bar has filled and the SoundFont has loaded.
      if (!idle.running && idle.presented == 0 && idle.cpuPct == 0) {
        if (runtime.frame() >= 240) idle.start(window);
        return;
      }
      if (idle.running) {
        if (!idle.over(window)) return;
        // Then its play button, and the round played by the bot from its first frame.
        if (kf::DisplayObject* play = runtime.stage().findByName("playButton")) {
          const kf::Rect b = play->bounds(nullptr);
          const kf::Point at{b.x + b.width / 2, b.y + b.height / 2};
          runtime.stage().touchDown(at, 0);
          runtime.stage().touchUp(at, 0);
        }
        return;
      }
      Game* game = Game::current();
      if (!game) return;
      if (game->lost()) {
        roundFailed = true;
        window.requestClose();
        return;
      }
      game->autoplayStep();
      if (!round.running) round.start(window);
      if (round.over(window)) window.requestClose();
    });
  }
  engine.closeDevice();
  std::filesystem::remove_all(data);
  if (roundFailed || round.cpuPct == 0) {
    state.SkipWithError("the round did not run for 5 s");
    return;
  }
  state.counters["cpu_idle_pct"] = idle.cpuPct;
  state.counters["cpu_round_pct"] = round.cpuPct;
  state.counters["idle_presents"] = idle.presented;
  state.counters["round_presents"] = round.presented;
  state.counters["rss_mb"] = bench::peakRssMb("self");
  state.counters["software"] = window.presenter() == kf::Presenter::Software ? 1 : 0;
}
BENCHMARK(BM_Window)->Name("Window")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
