// A writer killed at random moments loses nothing it reported as written, and leaves both files whole.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <thread>

#include "lumen/MemoryFixture.h"

namespace {

using kf::Value;

constexpr int kSlots = 8;

Value slotRecord(int64_t n) {
  return Value::Record{{"title", "write " + std::to_string(n)}, {"n", n}};
}

// The child: resumes from the stored counter, then writes forever, reporting each write once its
// setProperty has returned. Never returns.
[[noreturn]] void writeUntilKilled(int reportFd) {
  Memory::errorCallback = {};
  Memory::changeCallback = {};
  Memory::initObject("GameDataSecret");
  int64_t n = Memory::getProperty("counter").asInteger();
  for (;;) {
    ++n;
    Memory::setProperty("slot" + std::to_string(n % kSlots), slotRecord(n));
    Memory::setProperty("counter", n);
    if (::write(reportFd, &n, sizeof n) != sizeof n) ::_exit(3);
  }
}

using MemoryDurabilityTest = MemoryFixture;

TEST_F(MemoryDurabilityTest, EveryReportedWriteSurvivesSigkill) {
  std::mt19937 random(20261223);
  std::uniform_int_distribution<int> lifetimeMs(1, 40);
  int64_t reported = 0;
  for (int round = 0; round < 6; ++round) {
    Memory::closeObject();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      writeUntilKilled(fds[1]);
    }
    ::close(fds[1]);
    // The first report starts the clock, so every round kills a writer that is under way.
    int64_t n = 0;
    ASSERT_EQ(::read(fds[0], &n, sizeof n), static_cast<ssize_t>(sizeof n));
    reported = n;
    std::this_thread::sleep_for(std::chrono::milliseconds(lifetimeMs(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;
    while (::read(fds[0], &n, sizeof n) == sizeof n) reported = n;
    ::close(fds[0]);

    // Both files open cleanly (the whole-file check runs on open) and hold every reported write. The
    // mirror is committed first, so it is equal to the main store or one write ahead of it.
    auto mainFile = contents(mainPath());
    auto mirrorFile = contents(mirrorPath());
    ASSERT_FALSE(mainFile.empty()) << "round " << round;
    auto lookup = [](const std::vector<std::pair<std::string, Value>>& entries, const std::string& key) {
      for (const auto& [k, v] : entries)
        if (k == key) return v;
      return Value();
    };
    const int64_t stored = lookup(mainFile, "counter").asInteger();
    EXPECT_GE(stored, reported) << "round " << round;
    EXPECT_LE(stored, reported + 1) << "round " << round;
    const int64_t mirrored = lookup(mirrorFile, "counter").asInteger();
    EXPECT_TRUE(mirrored == stored || mirrored == stored + 1) << mirrored << " vs " << stored;
    for (int64_t k = std::max<int64_t>(1, reported - kSlots + 1); k <= reported; ++k) {
      const Value slot = lookup(mainFile, "slot" + std::to_string(k % kSlots));
      ASSERT_NE(slot.find("n"), nullptr) << "write " << k;
      EXPECT_GE(slot.find("n")->asInteger(), k) << "write " << k;
    }

    // And the game's own start finds the store sound: no damage reported, the marker in place.
    errors = 0;
    EXPECT_TRUE(Memory::initObject(STORE)) << "round " << round;
    EXPECT_EQ(errors, 0) << Memory::lastError();
  }
  EXPECT_GT(reported, 0) << "the writer never completed a write";
}

}  // namespace
