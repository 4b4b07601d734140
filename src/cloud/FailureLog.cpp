/*
 * Writes a failure's line at most once a second per text, counting the repeats between and adding
 * them to the next line of that text.
 */
#include "cloud/FailureLog.h"

namespace cloud {

void FailureLog::failed(const std::string& kind, Clock::time_point now) {
  std::string line;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = seen_.find(kind);
    if (it != seen_.end() && now - it->second.lastLine < std::chrono::seconds(1)) {
      ++it->second.left;
      return;
    }
    const long left = it != seen_.end() ? it->second.left : 0;
    if (it == seen_.end() && seen_.size() >= 1024)
      seen_.clear();  // kinds are few; a flood of texts is not kept
    seen_[kind] = Seen{now, 0};
    line = "keyfall-cloud: " + kind;
    if (left > 0) line += " (and " + std::to_string(left) + " more like it since the last line)";
  }
  // Written after the lock is released, so slow output does not hold up other threads' failures.
  write_(line);
}

FailureLog& FailureLog::shared() {
  static FailureLog log;
  return log;
}

void FailureLog::toStandardError(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace cloud
