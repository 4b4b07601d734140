// The real program, headless, on a real small disk: started on a full one and then on a read-only one,
// the player's progress is read and kept, the player is told once, and what the run granted reaches the
// disk as soon as there is room. Skipped where the test may not mount a file system.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Files.h"
#include "support/HeadlessRun.h"
#include "support/SmallDisk.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The game driven line by line on its standard input, its snapshots read back as they come.
class LiveRun {
 public:
  explicit LiveRun(const fs::path& folder) : out_(folder / "live-out.txt") {
    fs::remove(out_);  // an earlier run's snapshots are not this one's
    const std::string cmd = std::string(KEYFALL_BINARY_DIR) + "/keyfall --headless --seed 7 --data-dir '" +
                            (folder / "data").string() + "' --script - > '" + out_.string() + "' 2> '" +
                            (folder / "live-err.txt").string() + "'";
    game_ = ::popen(cmd.c_str(), "w");
  }
  ~LiveRun() { finish(); }
  LiveRun(const LiveRun&) = delete;
  LiveRun& operator=(const LiveRun&) = delete;

  // Sends the lines, then waits for the snapshot their last `state` prints.
  json send(const std::string& lines) {
    std::fputs(lines.c_str(), game_);
    std::fflush(game_);
    ++snapshots_;
    for (int i = 0; i < 3000; ++i) {
      testsupport::RunResult printed;
      printed.out = testsupport::slurp(out_);
      const std::vector<json> states = printed.states();
      if (static_cast<int>(states.size()) >= snapshots_) return states[static_cast<size_t>(snapshots_ - 1)];
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no snapshot came";
    return {};
  }
  int finish() {
    if (!game_) return -1;
    std::fputs("quit\n", game_);
    const int status = ::pclose(game_);
    game_ = nullptr;
    return status;
  }

 private:
  fs::path out_;
  FILE* game_ = nullptr;
  int snapshots_ = 0;
};

TEST(StoreFaultRun, AFullAndAReadOnlyDiskCostNoProgressAndTellThePlayerOnce) {
  const testsupport::TempFolder folder;
  const testsupport::SmallDisk disk(folder.path() / "data", "1m");
  if (!disk.mounted()) GTEST_SKIP() << "this machine does not let the test mount a file system";
  const std::string home = "wait 130\nstate\n";
  auto first =
      testsupport::runHeadless(folder.path(), "--seed 7", home + "set notes 300\nset diamonds 2\nstate\n");
  ASSERT_EQ(first.status, 0) << first.err;

  struct Case {
    const char* name;
    const char* why;
  };
  int64_t notes = 300;
  for (const Case& c :
       {Case{"full", "The disk is full"}, Case{"read-only", "The save folder is read-only"}}) {
    const bool full = std::string(c.name) == "full";
    if (full) {
      disk.fill();
    } else {
      ASSERT_TRUE(disk.remount(true));
    }
    LiveRun run(folder.path());
    const json start = run.send(home);
    EXPECT_EQ(start["player"]["notes"], notes) << c.name;
    EXPECT_EQ(start["player"]["diamonds"], 2) << c.name;
    ASSERT_EQ(start["alerts"].size(), 1u) << c.name << ": " << start["alerts"];
    EXPECT_EQ(start["alerts"][0]["title"], "Progress cannot be saved");
    const std::string message = start["alerts"][0]["message"];
    EXPECT_EQ(message.rfind(c.why, 0), 0u) << message;
    EXPECT_NE(message.find((folder.path() / "data").string()), std::string::npos) << message;

    notes += 100;
    const json granted = run.send("set notes " + std::to_string(notes) + "\nwait 5\nstate\n");
    EXPECT_EQ(granted["player"]["notes"], notes) << "the grant shows";
    EXPECT_TRUE(granted["alerts"].empty()) << "told once: " << granted["alerts"];

    if (full) {
      disk.free();
    } else {
      ASSERT_TRUE(disk.remount(false));
    }
    run.send("wait 600\nstate\n");  // no write of its own: the game's next try stores the grant
    EXPECT_EQ(run.finish(), 0) << c.name;

    auto after = testsupport::runHeadless(folder.path(), "--seed 7", home);
    ASSERT_EQ(after.status, 0) << after.err;
    const json restarted = after.states().at(0);
    EXPECT_EQ(restarted["player"]["notes"], notes) << c.name;
    EXPECT_EQ(restarted["player"]["diamonds"], 2) << c.name;
    EXPECT_TRUE(restarted["alerts"].empty()) << c.name;
  }
}

}  // namespace
