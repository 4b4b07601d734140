#pragma once
// The real keyfall-cloud program from the build tree, run as a studio runs it: its arguments, its
// environment, its standard output and error on pipes, its exit status.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cloud/CloudTestKit.h"

extern char** environ;

namespace kf::testing {

using namespace std::chrono_literals;

inline const std::string kProgram = std::string(KEYFALL_BINARY_DIR) + "/keyfall-cloud";

// One run of keyfall-cloud with its standard output and error on pipes.
class Program {
 public:
  Program(const std::vector<std::string>& args, const std::vector<std::string>& environment = {}) {
    std::vector<std::string> env = environment;
    for (char** e = environ; *e; ++e) {
      if (std::strncmp(*e, "KEYFALL_CLOUD_", 14) != 0) env.emplace_back(*e);
    }
    std::vector<char*> argv{const_cast<char*>(kProgram.c_str())}, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    int outPipe[2], errPipe[2];
    EXPECT_EQ(::pipe2(outPipe, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    EXPECT_EQ(posix_spawn(&pid_, kProgram.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    out_ = outPipe[0];
    err_ = errPipe[0];
  }
  ~Program() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The next line of standard output; empty after `limit` or at its end.
  std::string line(std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (const size_t nl = out.find('\n'); nl != std::string::npos) {
        std::string l = out.substr(0, nl);
        out.erase(0, nl + 1);
        return l;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !readSome(out_, out, static_cast<int>(left.count()))) return {};
    }
  }

  void signal(int s) const { ::kill(pid_, s); }

  // Waits for the end (killing it after `limit`); gives its exit status, -1 when killed by a signal.
  int finish(std::chrono::milliseconds limit = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int raw = 0;
    while (::waitpid(pid_, &raw, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "keyfall-cloud did not end in time";
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &raw, 0);
        break;
      }
      std::this_thread::sleep_for(5ms);
    }
    while (readSome(out_, out, 0)) {
    }
    while (readSome(err_, err, 0)) {
    }
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return status_;
  }

  std::string out, err;

 private:
  static bool readSome(int fd, std::string& into, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    into.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  int status_ = -1;
};

inline const std::vector<std::string> kKeys = {std::string("KEYFALL_CLOUD_APPLICATION_ID=") + kApplicationId,
                                               std::string("KEYFALL_CLOUD_SECRET_KEY=") + kSecretKey};

// `serve` on a free port with the keys from the environment; gives the port it printed.
inline int startServing(Program& p) {
  const std::string first = p.line();
  const std::string prefix = "listening on 127.0.0.1:";
  EXPECT_EQ(first.rfind(prefix, 0), 0u) << first;
  return first.rfind(prefix, 0) == 0 ? std::stoi(first.substr(prefix.size())) : 0;
}

inline std::unique_ptr<httplib::Client> clientFor(int port) {
  auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
  c->set_default_headers(Service::keys());
  c->set_tcp_nodelay(true);
  return c;
}

}  // namespace kf::testing
