// From launching the program to its first frame on the screen: `keyfall --log` in a window, in a fresh
// data folder (a first start), timed until it logs that its first frame is shown; then it is closed.
// The SoundFont goes on loading after that moment and is not counted. Beside it in the same run, a bare
// SDL window (this program with --bare-sdl: open, clear, present once): first_frame_ms, bare_sdl_ms.
//
// Needs a display: run under Xvfb (xvfb-run -a build/bench/bench_startup). The audio device is SDL's
// dummy driver unless SDL_AUDIODRIVER says otherwise.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "BareSdlWindow.h"
#include "LaunchTimer.h"

namespace {

void BM_LaunchToFirstFrame(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs a display: run under xvfb-run");
    return;
  }
  if (!std::getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 0);
  const std::string binary = KEYFALL_BINARY_DIR "/keyfall";
  const std::filesystem::path data = std::filesystem::temp_directory_path() / "keyfall-bench-startup";
  double firstFrame = 0, bareSdl = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(data);
    // A bare SDL window beside each launch, so that both meet the machine in the same state.
    bench::Launched bare;
    const double bareMs = bench::launchUntil({bench::bareSdlProgram(), "--bare-sdl"}, "PRESENTED", bare);
    bare = bench::Launched();
    state.ResumeTiming();
    bench::Launched game;
    const double gameMs =
        bench::launchUntil({binary, "--log", "--data-dir", data.string()}, "FIRST FRAME SHOWN", game);
    state.PauseTiming();
    game = bench::Launched();  // the window closes as on any quit
    if (gameMs < 0 || bareMs < 0) {
      state.SkipWithError(gameMs < 0 ? "keyfall showed no frame" : "the bare SDL window showed nothing");
      break;
    }
    firstFrame += gameMs;
    bareSdl += bareMs;
    state.ResumeTiming();
  }
  std::filesystem::remove_all(data);
  const auto n = static_cast<double>(state.iterations());
  state.counters["first_frame_ms"] = firstFrame / n;
  state.counters["bare_sdl_ms"] = bareSdl / n;
  state.counters["ratio"] = bareSdl > 0 ? firstFrame / bareSdl : 0;
}
BENCHMARK(BM_LaunchToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--bare-sdl") return bench::runBareSdlWindow();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
