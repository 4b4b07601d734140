#pragma once
// Launching a program and timing it to a line on its standard error, for the window benchmarks:
//   launchUntil   starts argv (standard output to /dev/null), reads its standard error until a line
//                 holds `marker`, and returns the milliseconds since the start, or a negative number
//                 when it ended first; the program is left running (see Launched)
//   peakRssMb     a running process's peak resident memory, from /proc
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace bench {

// A started program; ended (SIGTERM, then waited for) when this goes.
class Launched {
 public:
  Launched() = default;
  explicit Launched(pid_t pid) : pid_(pid) {}
  Launched(Launched&& o) noexcept : pid_(o.pid_) { o.pid_ = 0; }
  Launched& operator=(Launched&& o) noexcept {
    std::swap(pid_, o.pid_);
    return *this;
  }
  Launched(const Launched&) = delete;
  Launched& operator=(const Launched&) = delete;
  ~Launched() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};

inline bool waitForLine(int fd, std::string_view marker) {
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

inline double launchUntil(std::vector<std::string> args, std::string_view marker, Launched& launched) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  close(pipeFds[1]);
  const bool seen = started && waitForLine(pipeFds[0], marker);
  const auto end = std::chrono::steady_clock::now();
  close(pipeFds[0]);
  posix_spawn_file_actions_destroy(&actions);
  if (started) launched = Launched(pid);
  if (!seen) return -1;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// Peak resident memory (VmHWM) of a process, in MB; "self" for this one.
inline double peakRssMb(const std::string& pid) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

}  // namespace bench
