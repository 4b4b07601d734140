/*
 * Exercises starting child programs from argument lists. Each test adds small recording programs
 * to a testsupport::Programs object, runs them through kf, then compares the argument lists those
 * programs received with the ones passed in. Failures arrive as an ErrorOr whose error holds a
 * message, so exit codes and error texts are both checked. How an end is learned differs by call:
 * runProcess returns the status, launchProcess hands back a pid, and ProcessQueue reports to a
 * callback.
 */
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
