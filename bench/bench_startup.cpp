// From launching the program to its first frame on the screen: `keyfall --log` in a window, in a fresh
// data folder (a first start), timed until it logs that its first frame is shown; then it is closed.
// The SoundFont goes on loading after that moment and is not counted.
//
// Needs a display: run under Xvfb (xvfb-run -a build/bench/bench_startup). The audio device is SDL's
// dummy driver unless SDL_AUDIODRIVER says otherwise.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

// Reads the child's standard error until a line holds `marker`; false at its end.
bool waitForLine(int fd, std::string_view marker) {
  std::string seen;
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) return false;
    seen.append(chunk, static_cast<size_t>(n));
    if (seen.find(marker) != std::string::npos) return true;
    // Keep only the unfinished last line.
    if (const size_t end = seen.rfind('\n'); end != std::string::npos) seen.erase(0, end + 1);
  }
}

void BM_LaunchToFirstFrame(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs a display: run under xvfb-run");
    return;
  }
  if (!std::getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 0);
  const std::string binary = KEYFALL_BINARY_DIR "/keyfall";
  const std::filesystem::path data = std::filesystem::temp_directory_path() / "keyfall-bench-startup";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(data);
    const std::string dataArg = data.string();
    std::vector<std::string> args = {binary, "--log", "--data-dir", dataArg};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
      state.SkipWithError("no pipe");
      break;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    state.ResumeTiming();
    pid_t pid = 0;
    const bool started = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    close(pipeFds[1]);
    const bool shown = started && waitForLine(pipeFds[0], "FIRST FRAME SHOWN");
    state.PauseTiming();
    close(pipeFds[0]);
    posix_spawn_file_actions_destroy(&actions);
    if (started) {
      kill(pid, SIGTERM);  // the window closes as on any quit
      int status = 0;
      waitpid(pid, &status, 0);
    }
    if (!shown) {
      state.SkipWithError("keyfall showed no frame");
      break;
    }
    state.ResumeTiming();
  }
  std::filesystem::remove_all(data);
}
BENCHMARK(BM_LaunchToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
