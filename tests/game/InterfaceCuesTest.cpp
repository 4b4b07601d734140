// Which cue each screen plays. Cues are played by their position in the cue list cached at the time, and
// a position means a different cue in the round's list: these tests hear the texts themselves.
#include <algorithm>
#include <string_view>
#include <vector>

#include "game/TopBarFixture.h"
#include "keyfall/music/Songs.h"
#include "keyfall/round/Game.h"
#include "keyfall/scenes/GameOverScreen.h"

namespace topbartest {
namespace {

class InterfaceCuesTest : public TopBarFixture {
 protected:
  void SetUp() override {
    TopBarFixture::SetUp();
    reachHome();
    (void)MMLManager::takeStartedNotes();
  }

  // The texts started since the last call, oldest first.
  static std::vector<std::string_view> heard() {
    std::vector<std::string_view> texts;
    for (const MMLManager::StartedNote& n : MMLManager::takeStartedNotes()) texts.push_back(n.text);
    return texts;
  }
  static bool contains(const std::vector<std::string_view>& texts, std::string_view cue) {
    return std::find(texts.begin(), texts.end(), cue) != texts.end();
  }
};

TEST_F(InterfaceCuesTest, AMessageAndALevelUpPlayTheirWindowsCues) {
  (void)SI::receiveMessage("Notes for you", "Enjoy", -1, SI::ITEM_COINS, 30);
  shell->onMessageButton();
  ASSERT_EQ(popUpKind(), PopUp::MESSAGE_WINDOW);
  frames(15);
  EXPECT_TRUE(contains(heard(), Songs::EARN_SEQUENCE));

  SI::getXP(SI::getXPToNextLevel());
  ASSERT_EQ(popUpKind(), PopUp::LEVEL_UP_WINDOW);
  EXPECT_TRUE(contains(heard(), Songs::LEVEL_UP_SEQUENCE));
}

TEST_F(InterfaceCuesTest, AfterTheRoundsOwnCuesTheGameOverScreenPlaysTheInterfaceCues) {
  shell->switchScene(Main::GAME_SCENE);
  // A pass ended: the round's three cues replaced the interface list.
  MMLManager::cacheSequences({Songs::STAR_SEQUENCE, Songs::FASTER_SEQUENCE, Songs::GRAB_SEQUENCE});
  (void)heard();
  Game::lastGamePlayedMeta = GameResult{100, 1, 0};
  shell->switchScene(Main::GAME_OVER_SCENE);
  std::vector<std::string_view> over = heard();
  ASSERT_FALSE(over.empty());
  EXPECT_EQ(over.front(), Songs::GAME_OVER_INTRO_SEQUENCE);

  auto* screen = dynamic_cast<GameOverScreen*>(shell->currentScreen.get());
  ASSERT_NE(screen, nullptr);
  for (int i = 0; i < 600 && !screen->granted(); ++i) {
    frames(1);
    const std::vector<std::string_view> more = heard();
    over.insert(over.end(), more.begin(), more.end());
  }
  ASSERT_TRUE(screen->granted());
  EXPECT_TRUE(contains(over, Songs::PLOP_SEQUENCE));
  EXPECT_TRUE(contains(over, Songs::BURST_SEQUENCE_1)) << "one star";
  EXPECT_FALSE(contains(over, Songs::BURST_SEQUENCE_2));
  EXPECT_TRUE(contains(over, Songs::BEST_SEQUENCE)) << "a first round is a new best";
  for (std::string_view roundCue : {Songs::STAR_SEQUENCE, Songs::FASTER_SEQUENCE, Songs::GRAB_SEQUENCE})
    EXPECT_FALSE(contains(over, roundCue));
}

}  // namespace
}  // namespace topbartest
