// From launching the program to its first frame: `keyfall --headless --frames 1` in a fresh data
// folder (a first start), timed until it exits, which includes tearing the synthesizer down again.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

void BM_LaunchToFirstFrame(benchmark::State& state) {
  const std::string binary = KEYFALL_BINARY_DIR "/keyfall";
  const std::filesystem::path data = std::filesystem::temp_directory_path() / "keyfall-bench-startup";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(data);
    const std::string dataArg = data.string();
    std::vector<std::string> args = {binary, "--headless", "--frames", "1", "--data-dir", dataArg};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    state.ResumeTiming();
    pid_t pid = 0;
    if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("cannot start keyfall");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    state.PauseTiming();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("keyfall failed");
    state.ResumeTiming();
  }
  std::filesystem::remove_all(data);
}
BENCHMARK(BM_LaunchToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
