#pragma once
// Database failures on standard error, at most one line per kind of failure per second: a database
// that is down fails every request, and a line per request would drown the log (and the disk).
// The line after a quiet spell says how many like it were left out.
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace cloud {

class FailureLog {
 public:
  using Clock = std::chrono::steady_clock;
  using Write = std::function<void(const std::string& line)>;

  explicit FailureLog(Write write = toStandardError) : write_(std::move(write)) {}

  // `kind` is the whole message (its text tells one failure from another).
  void failed(const std::string& kind, Clock::time_point now = Clock::now());

  // The service's own log.
  static FailureLog& shared();

 private:
  struct Seen {
    Clock::time_point lastLine;
    long left = 0;  // occurrences since that line
  };
  static void toStandardError(const std::string& line);

  Write write_;
  std::mutex mutex_;
  std::unordered_map<std::string, Seen> seen_;
};

}  // namespace cloud
