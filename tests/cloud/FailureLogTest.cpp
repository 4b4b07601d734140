// Database failures reach the log at most once per kind per second, with a count of those left out.
#include <gtest/gtest.h>

#include "cloud/FailureLog.h"

namespace kf::testing {
namespace {

using namespace std::chrono_literals;

TEST(FailureLog, OneLinePerKindPerSecondSayingHowManyWereLeftOut) {
  std::vector<std::string> lines;
  cloud::FailureLog log([&](const std::string& line) { lines.push_back(line); });
  const auto t0 = cloud::FailureLog::Clock::time_point{} + 100s;
  struct Event {
    std::chrono::milliseconds at;
    std::string kind;
  };
  // A database down for 2.5 s, failing every request (1000 a second) of two kinds.
  std::vector<Event> events;
  for (int ms = 0; ms < 2500; ++ms) {
    events.push_back({std::chrono::milliseconds(ms), "read failed: no connection"});
    if (ms % 2 == 0) events.push_back({std::chrono::milliseconds(ms), "update failed: no connection"});
  }
  for (const Event& e : events) log.failed(e.kind, t0 + e.at);
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "keyfall-cloud: read failed: no connection",
                "keyfall-cloud: update failed: no connection",
                "keyfall-cloud: read failed: no connection (and 999 more like it since the last line)",
                "keyfall-cloud: update failed: no connection (and 499 more like it since the last line)",
                "keyfall-cloud: read failed: no connection (and 999 more like it since the last line)",
                "keyfall-cloud: update failed: no connection (and 499 more like it since the last line)",
            }));
  // Back after a quiet spell: the first failure is logged at once.
  log.failed("read failed: no connection", t0 + 10s);
  EXPECT_EQ(lines.back(),
            "keyfall-cloud: read failed: no connection (and 499 more like it since the last line)");
}

}  // namespace
}  // namespace kf::testing
