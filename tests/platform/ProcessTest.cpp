#include "platform/Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/StandInPrograms.h"

namespace {

using Calls = std::vector<std::vector<std::string>>;

// Arguments a shell would split, expand or end: each must arrive whole.
const std::vector<std::string> kAwkward = {"it's \"quoted\"",
                                           "two  spaces",
                                           "$HOME and `id` and $(id)",
                                           "semi;colon | pipe & amp",
                                           "line\nbreak",
                                           "",
                                           "--looks-like-an-option",
                                           "*"};

}  // namespace

TEST(Process, EveryArgumentArrivesWholeAndUnchanged) {
  testsupport::Programs programs;
  programs.add("recorder", 3);
  std::vector<std::string> argv = {"recorder"};
  argv.insert(argv.end(), kAwkward.begin(), kAwkward.end());
  auto status = kf::runProcess(argv);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status.value(), 3);
  // The record includes the program name as its first element, so the whole argv is compared, with
  // the empty argument still in its place.
  EXPECT_EQ(programs.calls(), Calls{argv});
}

TEST(Process, AProgramThatIsNotInstalledIsAMissingCommand) {
  testsupport::Programs programs;
  EXPECT_EQ(kf::findProgram("xdg-open"), "");
  auto started = kf::startProcess({"xdg-open", "https://example.org"});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, "command missing: xdg-open");
  // An empty list names no program, so it must fail like a missing one.
  EXPECT_FALSE(kf::startProcess({}));

  programs.add("xdg-open");
  EXPECT_EQ(kf::findProgram("xdg-open"), programs.path("xdg-open"));
}

TEST(Process, ALaunchedProgramIsReapedWithoutTheCallerWaiting) {
  testsupport::Programs programs;
  programs.add("opener");
  auto pid = kf::launchProcess({"opener", "a b"});
  ASSERT_TRUE(pid) << pid.error().message;
  // The launch does not wait for the program, so the record has to be waited for before it is
  // read.
  EXPECT_EQ(programs.waitForCalls(1), (Calls{{"opener", "a b"}}));
  // A zombie keeps its /proc entry until it is waited for: the background wait must take it away.
  const std::filesystem::path entry = "/proc/" + std::to_string(pid.value());
  // Polls at most 1000 times 10 ms, about ten seconds, and stops as soon as the entry is gone.
  for (int i = 0; i < 1000 && std::filesystem::exists(entry); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST(Process, AQueueRunsItsCommandsInOrderEachAfterThePreviousEnded) {
  testsupport::Programs programs;
  programs.add("first", 5);
  programs.add("second");
  std::vector<std::string> ends;
  kf::ProcessQueue queue;
  auto note = [&ends](const std::string& name) {
    // The name is copied because the callback runs after note has returned, while ends outlives
    // the queue.
    return [&ends, name](const kf::ErrorOr<int>& status) {
      ends.push_back(name + " " + (status ? std::to_string(status.value()) : status.error().message));
    };
  };
  queue.push({{"first", "1"}, note("first")});
  // A command that cannot start still gets its callback, and the queue goes on to the next one.
  queue.push({{"absent"}, note("absent")});
  queue.push({{"second", "2"}, note("second")});
  queue.waitIdle();
  EXPECT_EQ(programs.calls(), (Calls{{"first", "1"}, {"second", "2"}}));
  EXPECT_EQ(ends, (std::vector<std::string>{"first 5", "absent command missing: absent", "second 0"}));
}

// A program that hangs holds the queue only for its time limit; the one after it still runs.
TEST(Process, AQueuedCommandThatOutlivesItsTimeLimitIsKilled) {
  testsupport::Programs programs;
  programs.add("stuck", 0, "exec /bin/sleep 30");
  programs.add("next");
  std::vector<std::string> ends;
  // Long enough for the stand-in to have written its record on a busy machine.
  kf::ProcessQueue queue({.perCommand = std::chrono::seconds(1)});
  auto note = [&ends](const kf::ErrorOr<int>& status) {
    ends.push_back(status ? std::to_string(status.value()) : status.error().message);
  };
  queue.push({{"stuck"}, note});
  queue.push({{"next"}, note});
  queue.waitIdle();
  EXPECT_EQ(programs.calls(), (Calls{{"stuck"}, {"next"}}));
  EXPECT_EQ(ends, (std::vector<std::string>{"stuck did not end within 1 s and was killed", "0"}));
}

// Stopping (the program's exit) waits for the command under way a short while only, and drops what has
// not started.
TEST(Process, StoppingAQueueKillsWhatRunsAfterItsGraceAndDropsTheRest) {
  testsupport::Programs programs;
  programs.add("stuck", 0, "exec /bin/sleep 30");
  programs.add("later");
  std::vector<std::string> ends;
  kf::ProcessQueue queue({.perCommand = std::chrono::seconds(20), .atStop = std::chrono::milliseconds(200)});
  queue.push({{"stuck"}, [&ends](const kf::ErrorOr<int>& status) {
                ends.push_back(status ? std::to_string(status.value()) : status.error().message);
              }});
  queue.push({{"later", "1"}, {}});
  queue.push({{"later", "2"}, {}});
  ASSERT_EQ(programs.waitForCalls(1).size(), 1u);
  const auto start = std::chrono::steady_clock::now();
  const std::vector<kf::ProcessQueue::Command> dropped = queue.stop();
  // Far below the program's 30 s and its own 20 s limit: the stop's grace, give or take a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  ASSERT_EQ(dropped.size(), 2u);
  EXPECT_EQ(dropped[0].argv, (std::vector<std::string>{"later", "1"}));
  EXPECT_EQ(ends, std::vector<std::string>{"stuck was still running when the queue stopped and was killed"});
  queue.push({{"later", "3"}, {}});  // a stopped queue takes nothing more
  queue.waitIdle();
  EXPECT_EQ(programs.calls(), Calls{{"stuck"}});
}
