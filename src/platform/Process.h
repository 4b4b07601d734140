#pragma once
// Starting the desktop's own programs (the browser opener, the user's service manager) without a
// shell: the program gets the argument vector as it is, so every argument reaches it as one argument,
// unchanged, whatever quotes, spaces or dollar signs it holds.
//
//   findProgram     the executable a command name resolves to on PATH ("" when there is none)
//   startProcess    posix_spawnp with an argument vector; the child's standard streams go to /dev/null
//   waitForProcess  blocks until a started process ends: its exit status
//   launchProcess   starts a program and lets a background thread wait for its end, so the caller never
//                   waits and no finished child is left a zombie
//   ProcessQueue    runs commands one after another on a background thread, each after the previous one
//                   has ended (a later command may rely on what an earlier one did)
//
// A command that is not installed is the error "command missing: NAME".
#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/ErrorOr.h"

namespace kf {

std::string findProgram(std::string_view name);

ErrorOr<pid_t> startProcess(const std::vector<std::string>& argv);
// The exit status, 128 + the signal number when a signal ended it, or -1 when `pid` is not our child.
int waitForProcess(pid_t pid);
// Starts and waits: the exit status, or why the program did not start.
ErrorOr<int> runProcess(const std::vector<std::string>& argv);

ErrorOr<pid_t> launchProcess(const std::vector<std::string>& argv);

class ProcessQueue {
 public:
  struct Command {
    std::vector<std::string> argv;
    // Called on the queue's thread once the command has ended (or could not start).
    std::function<void(const ErrorOr<int>& exitStatus)> onEnd;
  };

  ProcessQueue() = default;
  // Runs what is still queued, then stops the thread.
  ~ProcessQueue();
  ProcessQueue(const ProcessQueue&) = delete;
  ProcessQueue& operator=(const ProcessQueue&) = delete;

  // Returns at once; the thread starts with the first command.
  void push(Command command);
  // Blocks until every command pushed so far has ended.
  void waitIdle();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Command> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kf
