// The bottom bar: where it stands, its tabs and the cues they cut, its two marks.
#include <cstdint>
#include <memory>
#include <vector>

#include "TopBarFixture.h"
#include "audio/AudioTestKit.h"
#include "keyfall/bars/BottomBar.h"
#include "keyfall/player/Backendless.h"
#include "keyfall/round/Game.h"
#include "keyfall/scenes/GameOverScreen.h"
#include "keyfall/scenes/HomeScreen.h"
#include "native/AdManager.h"
#include "native/Adapter.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/MmlCompiler.h"
#include "platform/render/Artwork.h"

namespace topbartest {
namespace {

class BottomBarTest : public TopBarFixture {
 protected:
  void SetUp() override {
    TopBarFixture::SetUp();
    reachHome();
  }

  BottomBar& tabs() { return *shell->bottomBar; }

  // A finger goes down on a tab (and stays down).
  void press(kf::DisplayObject* tab) {
    ASSERT_NE(tab, nullptr);
    const kf::Rect r = tab->bounds(nullptr);
    finger_ = {r.x + r.width / 2, r.y + r.height / 2};
    runtime->stage().touchDown(finger_, 0);
  }
  void lift() {
    runtime->stage().touchUp(finger_, 0);
    frames(1);
  }

  // The selected tab, or null when the pictures disagree with the labels.
  kf::Clip* selectedTab() {
    kf::Clip* selected = nullptr;
    for (kf::Clip* tab : tabs().tabs) {
      const auto* label = dynamic_cast<kf::TextField*>(tab->getChildByName("label"));
      const bool on = tab->currentFrame() == BottomBar::FRAME_SELECTED;
      EXPECT_EQ(label->style.color,
                on ? kf::Artwork::color("white").value() : kf::Artwork::color("night0").value())
          << tab->name;
      if (on) {
        EXPECT_EQ(selected, nullptr) << "two tabs selected";
        selected = tab;
      }
    }
    return selected;
  }

  static bool markShows(kf::Clip* tab) {
    auto* mark = dynamic_cast<kf::Clip*>(tab->getChildByName("alert"));
    EXPECT_NE(mark, nullptr) << tab->name;
    if (!mark) return false;
    EXPECT_EQ(mark->isPlaying(), mark->visible) << tab->name;
    return mark->visible;
  }

  // Whether any network has a rewarded video ready (one has loaded while the loading bar filled).
  void videosReady(bool ready) {
    for (int id = 0; id < AdManager::NETWORK_COUNT; ++id) {
      if (Adapter* network = shell->ads->network(id)) network->hasCachedRewardedVideo = ready;
    }
  }

  static int listenersOfTheBar() {
    int n = 0;
    for (const DynEventStruct& r : DynEvent::records()) n += r.context == BottomBar::bottomBarContext ? 1 : 0;
    return n;
  }

 private:
  kf::Point finger_;
};

TEST_F(BottomBarTest, TheBarStandsWithTheMenuScenesAndComesBackWithHomeSelectedAfterARound) {
  EXPECT_FLOAT_EQ(tabs().x, 98);
  EXPECT_FLOAT_EQ(tabs().y, 935);
  EXPECT_EQ(selectedTab(), tabs().homeButton);
  EXPECT_EQ(listenersOfTheBar(), 1);
  const int timers = runtime->timers().active();
  const std::weak_ptr<BottomBar> first = shell->bottomBar;

  shell->switchScene(Main::GAME_SCENE);
  EXPECT_EQ(shell->bottomBar, nullptr);
  EXPECT_TRUE(first.expired());
  EXPECT_EQ(listenersOfTheBar(), 0);
  Game::lastGamePlayedMeta = GameResult{60, 0, 0};
  shell->switchScene(Main::GAME_OVER_SCENE);
  EXPECT_EQ(shell->bottomBar, nullptr) << "the game-over scene gets the top bar only";
  auto* over = dynamic_cast<GameOverScreen*>(shell->currentScreen.get());
  ASSERT_NE(over, nullptr);
  for (int i = 0; i < 3000 && !over->granted(); ++i) frames(1);
  ASSERT_TRUE(over->granted());
  tap(over->menuBtn);

  ASSERT_EQ(shell->currentContext, Main::HOME_SCENE);
  ASSERT_NE(shell->bottomBar, nullptr);
  EXPECT_EQ(selectedTab(), tabs().homeButton);
  EXPECT_EQ(listenersOfTheBar(), 1);
  EXPECT_EQ(runtime->timers().active(), timers);
}

TEST_F(BottomBarTest, TabsOpenTheirScenesOnPressOnlyWhileTheBarIsOpaque) {
  for (float alpha : {0.8f, 0.9f}) {
    SCOPED_TRACE(alpha);
    tabs().alpha = alpha;  // the wheel dims the bar while it spins
    press(tabs().musicButton);
    EXPECT_EQ(shell->currentContext, Main::HOME_SCENE);
    lift();
    EXPECT_EQ(selectedTab(), tabs().homeButton);
  }
  tabs().alpha = 1;

  struct Step {
    kf::Clip* BottomBar::*tab;
    SceneName scene;
  };
  const Step steps[] = {{&BottomBar::musicButton, Main::SONGS_SCENE},
                        {&BottomBar::bonusButton, Main::BONUS_SCENE},
                        {&BottomBar::settingsButton, Main::OPTIONS_SCENE},
                        {&BottomBar::homeButton, Main::HOME_SCENE}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.scene);
    kf::Clip* tab = tabs().*s.tab;
    press(tab);
    EXPECT_EQ(shell->currentContext, s.scene) << "on press, before the release";
    EXPECT_EQ(selectedTab(), tab);
    lift();
    EXPECT_EQ(shell->currentContext, s.scene);
  }
  auto* home = dynamic_cast<HomeScreen*>(shell->currentScreen.get());
  ASSERT_NE(home, nullptr);
  EXPECT_TRUE(home->shouldPlaySound);

  // A promotion shared away from home shows the home scene again, without its opening note.
  press(tabs().musicButton);
  lift();
  shell->shareOnTwitter(true);
  EXPECT_EQ(shell->currentContext, Main::HOME_SCENE);
  EXPECT_EQ(selectedTab(), tabs().homeButton);
  home = dynamic_cast<HomeScreen*>(shell->currentScreen.get());
  ASSERT_NE(home, nullptr);
  EXPECT_FALSE(home->shouldPlaySound);
}

TEST_F(BottomBarTest, TheSelectedTabCutsNoCueAndAnotherTabCutsThemAll) {
  kf::AudioEngine& engine = kf::AudioEngine::get();
  ASSERT_TRUE(engine.init({})) << "the synthesizer needs its SoundFont";
  ASSERT_FALSE(engine.silent()) << engine.silenceReason();
  // A long note on the cue track, as a cue or a feedback note plays.
  MMLManager::onDriverSequenceOn(kf::compileMml("t60 l1 o4 c"), MMLManager::CUE_TRACK);
  (void)audiotest::renderLeft(engine, 4800);

  press(tabs().homeButton);
  lift();
  EXPECT_GT(audiotest::rms(audiotest::renderLeft(engine, 48000), 28800, SIZE_MAX), 1e-3)
      << "the note goes on";

  press(tabs().musicButton);
  EXPECT_LT(audiotest::rms(audiotest::renderLeft(engine, 48000), 28800, SIZE_MAX), 2e-4)
      << "the note is gone";
  lift();
}

TEST_F(BottomBarTest, TheBonusMarkWaitsForTheDateAndNeverShowsOnTheBonusScene) {
  // A spin is due and an extra spin on offer, but the date is not known yet.
  videosReady(true);
  (void)SI::setSharedVariable("hasExtraSpin", kf::Value(true));
  tabs().setNotification();
  EXPECT_FALSE(markShows(tabs().bonusButton));
  videosReady(false);
  (void)SI::setSharedVariable("hasExtraSpin", kf::Value(false));
  frames(1);  // the date arrives
  ASSERT_TRUE(shell->dateRetrieved());
  EXPECT_TRUE(markShows(tabs().bonusButton));

  press(tabs().bonusButton);
  lift();
  ASSERT_EQ(shell->currentContext, Main::BONUS_SCENE);
  EXPECT_FALSE(markShows(tabs().bonusButton));
  seconds(20);
  EXPECT_FALSE(markShows(tabs().bonusButton)) << "refreshed on the bonus scene";

  press(tabs().homeButton);
  lift();
  (void)SI::setSharedVariable("lastBonusDate", kf::Value(SI::lastDate));  // a spin just made
  seconds(20);
  EXPECT_FALSE(markShows(tabs().bonusButton));

  // An extra spin is offered while a video is ready and the stored flag is set.
  (void)SI::setSharedVariable("hasExtraSpin", kf::Value(true));
  seconds(20);
  EXPECT_FALSE(markShows(tabs().bonusButton)) << "no video ready";
  videosReady(true);
  seconds(20);
  EXPECT_TRUE(markShows(tabs().bonusButton));
}

TEST_F(BottomBarTest, TheSettingsMarkShowsWhileTheCloudHoldsNewerProgress) {
  frames(1);  // the date arrives
  EXPECT_FALSE(markShows(tabs().settingsButton));
  Backendless::state.isGameNotUpdated = true;
  seconds(19);
  EXPECT_FALSE(markShows(tabs().settingsButton)) << "refreshed every 20 s";
  seconds(1);
  EXPECT_TRUE(markShows(tabs().settingsButton));
  Backendless::state.isGameNotUpdated = false;
  dateArrives(*SI::lastDate);  // the date's arrival refreshes the marks too
  EXPECT_FALSE(markShows(tabs().settingsButton));
}

}  // namespace
}  // namespace topbartest
