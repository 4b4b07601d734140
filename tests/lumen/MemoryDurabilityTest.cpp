// A writer killed at random moments, or at any disk sync, loses nothing it reported as written and
// leaves both files whole; a journal lost after the kill costs nothing either.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "lumen/MemoryFixture.h"
#include "storage/TestDisk.h"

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

// A child process running `body(reportFd)` and then ending; the parent reads the reports from `reports`.
struct Writer {
  pid_t pid;
  int reports;
};

template <typename Body>
Writer startWriter(Body body) {
  int fds[2];
  if (::pipe(fds) != 0) return {-1, -1};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    body(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  return {child, fds[0]};
}

using MemoryDurabilityTest = MemoryFixture;

TEST_F(MemoryDurabilityTest, EveryReportedWriteSurvivesSigkill) {
  std::mt19937 random(20261223);
  std::uniform_int_distribution<int> lifetimeMs(1, 40);
  int64_t reported = 0;
  for (int round = 0; round < 6; ++round) {
    Memory::closeObject();
    const Writer writer = startWriter(writeUntilKilled);
    ASSERT_GE(writer.pid, 0);
    // The first report starts the clock, so every round kills a writer that is under way.
    int64_t n = 0;
    ASSERT_EQ(::read(writer.reports, &n, sizeof n), static_cast<ssize_t>(sizeof n));
    reported = n;
    std::this_thread::sleep_for(std::chrono::milliseconds(lifetimeMs(random)));
    ::kill(writer.pid, SIGKILL);
    int status = 0;
    ::waitpid(writer.pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;
    while (::read(writer.reports, &n, sizeof n) == sizeof n) reported = n;
    ::close(writer.reports);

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

namespace fs = std::filesystem;

// Copies every file of one folder into a fresh other.
void copyFolder(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from)) fs::copy(entry.path(), to / entry.path().filename());
}

void loseJournal(const std::string& storePath, const std::string& how) {
  const std::string journal = storePath + "-wal";
  if (how == "deleted") {
    fs::remove(journal);
  } else if (how == "emptied") {
    std::ofstream(journal, std::ios::binary | std::ios::trunc);
  } else {
    const auto size = fs::exists(journal) ? fs::file_size(journal) : 0;
    std::ofstream(journal, std::ios::binary | std::ios::trunc)
        << std::string(std::max<size_t>(size, 4096), '\x6b');
  }
}

TEST_F(MemoryDurabilityTest, AJournalLostAfterAKillCostsNoAcknowledgedWrite) {
  // Older values in both files themselves (closing the store moves its journal in): a copy that
  // loses its journal goes back to these.
  const fs::path work = folder().path() / "work";
  const fs::path prepared = folder().path() / "prepared";
  kf::Runtime::get().device().dataDir = prepared.string();
  Memory::initObject(STORE);
  Memory::setProperty("counter", 0);
  Memory::closeObject();

  constexpr int kWrites = 3;
  int point = 1;
  for (;; ++point) {
    copyFolder(prepared, work);
    kf::Runtime::get().device().dataDir = work.string();
    const Writer writer = startWriter([point](int reportFd) {
      kf::testing::TestDisk::install();
      kf::testing::TestDisk::arm(point);
      Memory::errorCallback = {};
      Memory::changeCallback = {};
      Memory::initObject(STORE);
      for (int64_t n = 1; n <= kWrites; ++n) {
        {
          Memory::Batch write;
          Memory::setProperty("counter", n);
          Memory::setProperty("record", slotRecord(n));
        }
        if (::write(reportFd, &n, sizeof n) != sizeof n) ::_exit(3);
      }
    });
    ASSERT_GE(writer.pid, 0);
    int64_t acknowledged = 0;
    for (int64_t n = 0; ::read(writer.reports, &n, sizeof n) == sizeof n;) acknowledged = n;
    ::close(writer.reports);
    int status = 0;
    ::waitpid(writer.pid, &status, 0);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "status " << status;

    for (const char* store : {"GameDataSecret", "GameDataSecretmirror"}) {
      for (const char* how : {"deleted", "emptied", "garbage"}) {
        const fs::path damaged = folder().path() / "damaged";
        copyFolder(work, damaged);
        kf::Runtime::get().device().dataDir = damaged.string();
        loseJournal((damaged / (std::string(store) + ".sqlite")).string(), how);
        EXPECT_TRUE(Memory::initObject(STORE)) << store << " " << how;
        const int64_t counter = Memory::getProperty("counter").asInteger();
        EXPECT_GE(counter, acknowledged)
            << "killed at point " << point << ", journal of " << store << " " << how;
        EXPECT_LE(counter, acknowledged + 1) << "killed at point " << point;
        if (counter > 0) {
          EXPECT_EQ(Memory::getProperty("record"), slotRecord(counter)) << "killed at point " << point;
        }
        Memory::closeObject();
      }
    }
    if (!killed) break;
  }
  EXPECT_GT(point, kWrites * 2) << "fewer kill points than commits";
  RecordProperty("killPoints", point - 1);
}

}  // namespace
