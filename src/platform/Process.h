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
//                   has ended (a later command may rely on what an earlier one did); a command that
//                   outlives its time limit is killed, so one hung program never holds up the rest, and
//                   stopping the queue waits a short while for the command under way, then kills it and
//                   drops what is still queued
//
// A command that is not installed is the error "command missing: NAME".
#include <sys/types.h>

#include <chrono>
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
    // Called on the queue's thread once the command has ended (or could not start, or was killed).
    std::function<void(const ErrorOr<int>& exitStatus)> onEnd;
  };
  struct Limits {
    std::chrono::milliseconds perCommand{5000};  // then the program is killed
    std::chrono::milliseconds atStop{1000};      // the most stop() waits for the command under way
  };

  ProcessQueue();
  explicit ProcessQueue(Limits limits);
  // Stops the queue (stop()).
  ~ProcessQueue();
  ProcessQueue(const ProcessQueue&) = delete;
  ProcessQueue& operator=(const ProcessQueue&) = delete;

  // Returns at once; the thread starts with the first command. Ignored once stopped.
  void push(Command command);
  // Blocks until every command pushed so far has ended.
  void waitIdle();
  // Waits at most `atStop` for the command under way, killing it then, and ends the thread; the
  // commands that never started are returned (their onEnd is not called).
  std::vector<Command> stop();

 private:
  void work();
  // Runs one command within its limit (and the stop's, once stopping); called with the lock held.
  ErrorOr<int> runLimited(const std::vector<std::string>& argv, std::unique_lock<std::mutex>& lock);

  const Limits limits_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Command> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point stopDeadline_{};
  std::thread thread_;
};

}  // namespace kf
