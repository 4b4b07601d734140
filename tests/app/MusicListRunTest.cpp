// The song list through the real program run headless: a drag moves it two and a half times the finger,
// and the place it was left at, past the middle of the catalogue, is where it opens after a restart.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/HeadlessRun.h"
#include "support/TempFolder.h"

namespace {

using nlohmann::json;

constexpr const char* kArgs = "--seed 5 --clock 2026-12-23T10:00:00+00:00";
constexpr const char* kOpenList = "wait 200\ntap-part bottomBar.musicButton\nwait 30\nstate\n";

// Every entry view's title, one `inspect` each.
std::string inspectEntries() {
  std::string s;
  for (int i = 0; i < 8; ++i) s += "inspect item" + std::to_string(i) + ".songTitle\n";
  return s;
}

// The titles the entry views show, by where they stand on the stage.
std::map<long, std::string> titlesShown(const std::string& out) {
  std::map<long, std::string> shown;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const json j = json::parse(line, nullptr, false);
    if (j.is_object() && j.value("name", "") == "songTitle")
      shown[std::lround(j["stageY"].get<double>())] = j["text"].get<std::string>();
  }
  return shown;
}

TEST(MusicListRun, ADragMovesTheListAndItReopensWhereItWasLeftAfterARestart) {
  testsupport::TempFolder folder;
  std::string script = kOpenList;
  script += "down 384 700\nwait 12\nmove 384 600\nwait 1\nstate\nup 384 600\nwait 60\n";
  for (int i = 0; i < 5; ++i) script += "drag 384 900 384 300 4\nwait 40\n";
  script += "wait 80\nstate\n" + inspectEntries() + "tap-part bottomBar.homeButton\nwait 10\n";
  const testsupport::RunResult first = testsupport::runHeadless(folder.path(), kArgs, script);
  ASSERT_EQ(first.status, 0) << first.err;
  const std::vector<json> s = first.states();
  ASSERT_EQ(s.size(), 3u) << first.out;
  EXPECT_EQ(s[0]["scene"], "songsScene");
  EXPECT_EQ(s[0]["list"]["firstItemIDPointer"], 0);
  EXPECT_EQ(s[1]["list"]["state"], "stateDragging");
  EXPECT_NEAR(s[1]["list"]["y"].get<double>(), s[0]["list"]["y"].get<double>() - 250, 0.01);
  const json& left = s[2]["list"];
  EXPECT_EQ(left["velocityY"], 0);
  ASSERT_GT(left["firstItemIDPointer"].get<int>(), 55) << left;
  const std::map<long, std::string> before = titlesShown(first.out);
  ASSERT_EQ(before.size(), 8u) << first.out;

  const testsupport::RunResult second =
      testsupport::runHeadless(folder.path(), kArgs, kOpenList + inspectEntries());
  ASSERT_EQ(second.status, 0) << second.err;
  const std::vector<json> after = second.states();
  ASSERT_EQ(after.size(), 1u) << second.out;
  EXPECT_NEAR(after[0]["list"]["y"].get<double>(), left["y"].get<double>(), 0.5);
  EXPECT_EQ(after[0]["list"]["firstItemIDPointer"], left["firstItemIDPointer"]);
  EXPECT_EQ(titlesShown(second.out), before);
}

}  // namespace
