// One whole loop of the game through the real program, as a player drives it: a first start, play from
// home, a round played by the bot and then lost, the game-over screen's count-up and prizes, play again.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/HeadlessRun.h"
#include "support/TempFolder.h"

namespace {

class GameLoop : public ::testing::Test {
 protected:
  // Runs the script on a fresh save; the snapshots it printed, in order.
  std::vector<nlohmann::json> run(const std::string& script) {
    const testsupport::RunResult r =
        testsupport::runHeadless(folder_.path(), "--seed 3 --clock 2026-05-04T09:00:00+00:00", script);
    status_ = r.status;
    err_ = r.err;
    return r.states();
  }

  int status_ = -1;
  std::string err_;

 private:
  testsupport::TempFolder folder_;
};

TEST_F(GameLoop, PlayLoseCollectThePrizesAndPlayAgain) {
  const std::vector<nlohmann::json> s =
      run("wait 130\n"
          "state\n"
          "tap-part homeScene.playButton\n"
          "wait 60\n"
          "autoplay on\n"
          "wait 900\n"
          "state\n"
          "autoplay off\n"
          // Tiles keep falling untouched: the round is lost and the result counted up.
          "wait 900\n"
          "state\n"
          "tap-part gameOverScene.playBtn\n"
          "wait 60\n"
          "state\n");
  ASSERT_EQ(status_, 0) << err_;
  ASSERT_EQ(s.size(), 4u);

  const nlohmann::json& home = s[0];
  ASSERT_EQ(home["scene"], "homeScene");
  EXPECT_TRUE(home["bottomBar"]);
  const int hearts = home["player"]["hearts"];
  const int song = home["player"]["lastSelectedIndex"];
  EXPECT_EQ(home["player"]["notes"], 0);
  EXPECT_EQ(home["player"]["xp"], 0);

  const nlohmann::json& playing = s[1];
  ASSERT_EQ(playing["scene"], "gameScene");
  ASSERT_TRUE(playing["round"].is_object());
  EXPECT_GT(playing["round"]["score"].get<int>(), 0) << "the bot scores";
  EXPECT_EQ(playing["player"]["hearts"], hearts - 1);

  const nlohmann::json& over = s[2];
  ASSERT_EQ(over["scene"], "gameOverScene");
  EXPECT_TRUE(over["topBar"]);
  EXPECT_FALSE(over["bottomBar"]);
  ASSERT_TRUE(over["lastGamePlayedMeta"].is_object());
  const int score = over["lastGamePlayedMeta"]["score"];
  const int collected = over["lastGamePlayedMeta"]["collectedCoins"];
  ASSERT_GT(score, 0);
  // The count-up runs ceil(score / 5) frames and adds a coin every second one.
  const int countFrames = (score + 4) / 5;
  const nlohmann::json& player = over["player"];
  EXPECT_EQ(player["notes"], collected + countFrames / 2);
  EXPECT_EQ(player["xp"], score / 20);
  EXPECT_EQ(player["songData"][song]["best"], score) << "a first round is a new best";
  EXPECT_EQ(player["songData"][song]["stars"], over["lastGamePlayedMeta"]["stars"]);

  const nlohmann::json& again = s[3];
  EXPECT_EQ(again["scene"], "gameScene");
  ASSERT_TRUE(again["round"].is_object());
  EXPECT_EQ(again["round"]["songIndex"], song);
  EXPECT_EQ(again["round"]["score"], 0);
  EXPECT_EQ(again["player"]["hearts"], over["player"]["hearts"].get<int>() - 1);
  EXPECT_EQ(again["player"]["totalGamesPlayed"], 2);
  EXPECT_EQ(again["player"]["notes"], player["notes"]) << "the prizes stay in the store";
}

}  // namespace
