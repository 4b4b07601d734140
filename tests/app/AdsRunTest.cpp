// The house adverts through the real program run headless: a first start's free diamond is a rewarded
// video, watched to its end and closed with the runner's tap-part.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/HeadlessRun.h"
#include "support/TempFolder.h"

namespace {

using nlohmann::json;

TEST(AdsRun, AFirstStartsFreeDiamondIsAVideoWatchedToItsEndThenClosed) {
  testsupport::TempFolder folder;
  const testsupport::RunResult r =
      testsupport::runHeadless(folder.path(), "--seed 7 --clock 2026-12-23T10:00:00+00:00",
                               "wait 110\n"
                               "state\n"
                               "tap-part homeScene.item0.optionBtn\n"
                               "wait 20\n"  // the window slides in from below the screen
                               "tap-part popUpWindow.yesBtn\n"
                               "wait 1\n"
                               "state\n"
                               // Taps go to the advert only: the window beneath stays open.
                               "tap-part popUpWindow.noBtn\n"
                               "wait 60\n"
                               "state\n"
                               "wait 240\n"
                               "state\n"
                               "tap-part adClose\n"
                               "wait 2\n"
                               "state\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<json> s = r.states();
  ASSERT_EQ(s.size(), 5u) << r.out;

  EXPECT_EQ(s[0]["scene"], "homeScene");
  EXPECT_TRUE(s[0]["ads"]["rewardedVideoReady"]);
  EXPECT_EQ(s[0]["ads"]["showing"], nullptr);
  const int diamonds = s[0]["player"]["diamonds"];

  EXPECT_EQ(s[1]["ads"]["showing"], (json{{"network", "ChartBoost"}, {"kind", "video"}, {"secondsLeft", 5}}));
  EXPECT_EQ(s[1]["popup"]["title"], "FREE DIAMOND");
  // The song's first notes: one sequence, on the interface's track, the game's cues silent.
  std::vector<json> played;
  for (const json& note : s[1]["notes"]) {
    if (note["frame"].get<int>() > s[1]["frame"].get<int>() - 2) played.push_back(note);
  }
  ASSERT_EQ(played.size(), 1u) << s[1]["notes"];
  EXPECT_EQ(played[0]["track"], 0);
  EXPECT_GT(played[0]["text"].get<std::string>().size(), 100u) << "a whole song's text";

  EXPECT_EQ(s[2]["ads"]["showing"]["secondsLeft"], 4);
  EXPECT_EQ(s[2]["popup"]["title"], "FREE DIAMOND");
  EXPECT_EQ(s[3]["ads"]["showing"]["secondsLeft"], 0);
  EXPECT_EQ(s[3]["player"]["diamonds"], diamonds) << "the reward waits for the close";

  EXPECT_EQ(s[4]["ads"]["showing"], nullptr);
  EXPECT_EQ(s[4]["player"]["diamonds"], diamonds + 1);
  EXPECT_EQ(s[4]["popup"]["title"], "HOORAY!");
  EXPECT_EQ(s[4]["popup"]["message"], "YOU'VE GOT 1 FREE DIAMOND!");
}

}  // namespace
