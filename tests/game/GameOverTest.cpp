// The game-over screen through the shell: a first start run to the home scene, then a round's result
// handed over as the round does it, and the screen run frame by frame.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "game/TopBarFixture.h"
#include "keyfall/bars/HouseAd.h"
#include "keyfall/music/Songs.h"
#include "keyfall/player/SharedInterfaceWritable.h"
#include "keyfall/round/Game.h"
#include "keyfall/scenes/GameOverScreen.h"
#include "keyfall/scenes/MusicScreen.h"
#include "native/AdManager.h"
#include "native/HouseNetwork.h"
#include "native/Screen.h"
#include "support/SongQuery.h"

namespace topbartest {
namespace {

// Plays lost rounds against the real shell: each test hands a result to lose(), which passes
// through the game scene, stores the result and opens the game-over screen, and then steps frames
// until the prizes are granted. The cue helpers empty the music manager's log, so the order of
// their calls matters. Many tests go back to the home scene between cases, because every lose()
// must start from a fresh screen.
class GameOverTest : public TopBarFixture {
 protected:
  // The notes started on the way to the home scene are dropped, so the first cue count of a test
  // holds only what the test itself caused.
  void SetUp() override {
    TopBarFixture::SetUp();
    reachHome();
    (void)MMLManager::takeStartedNotes();
  }

  // The round was lost with this result on song `song`; the shell switches to the game-over screen.
  GameOverScreen& lose(GameResult result, int song = 0) {
    // Song and result must both be in place before the last switch: tests read the title and the
    // best score from the screen straight after lose(), before a single frame has run.
    SI::writable::lastSelectedIndex = song;
    shell->switchScene(Main::GAME_SCENE);  // which takes the bars away
    Game::lastGamePlayedMeta = result;
    shell->switchScene(Main::GAME_OVER_SCENE);
    return screen();
  }
  // Valid only while the game-over screen is the current scene. On another scene the cast yields
  // null, so ask for the screen before switching away, and drop references to it once a new scene
  // stands.
  GameOverScreen& screen() { return *dynamic_cast<GameOverScreen*>(shell->currentScreen.get()); }

  // Frames until the prizes are granted; false when they never are.
  bool runToGrant(int most = 3000) {
    // Single steps stop the run on the very frame of the grant, so callers can check what holds at
    // that moment. The condition is tested before each step: a screen already granted runs no
    // frame.
    for (int i = 0; i < most && !screen().granted(); ++i) frames(1);
    return screen().granted();
  }

  // How often a cue text was started since the last call.
  int cues(std::string_view text) {
    // Taking the notes empties the manager's log, whatever text was asked for. A second call for
    // another text would find nothing of the earlier frames; use cueCounts() for several texts.
    cueLog_ = MMLManager::takeStartedNotes();
    return static_cast<int>(
        std::count_if(cueLog_.begin(), cueLog_.end(), [&](const auto& n) { return n.text == text; }));
  }
  // Counts come back in the order of the texts, all taken from one emptying of the log.
  std::vector<int> cueCounts(std::initializer_list<std::string_view> texts) {
    cueLog_ = MMLManager::takeStartedNotes();
    std::vector<int> counts;
    for (std::string_view t : texts)
      counts.push_back(static_cast<int>(
          std::count_if(cueLog_.begin(), cueLog_.end(), [&](const auto& n) { return n.text == t; })));
    return counts;
  }

  // Looks at the container's direct children and skips invisible ones, so the hidden anchor of the
  // row does not count.
  int shownCoinGraphics() {
    int n = 0;
    for (int i = 0; i < screen().container->numChildren(); ++i) {
      const kf::DisplayObject* c = screen().container->childAt(i);
      if (c->name == "CoinGraphic" && c->visible) ++n;
    }
    return n;
  }

  kf::DisplayObject* tag(kf::DisplayObject* counter) { return part(counter, "addOn"); }
  // A counter without a tag counts as not showing one, so callers need no null check of their own.
  bool tagShows(kf::DisplayObject* counter) { return tag(counter) && tag(counter)->visible; }

 private:
  std::vector<MMLManager::StartedNote> cueLog_;
};

TEST_F(GameOverTest, CountUpAndGrantFollowTheScoreAndTheCoins) {
  struct Case {
    GameResult result;
    int frames;       // of the count-up
    int ticks;        // tick cues
    int32_t notes;    // granted
    int32_t xp;       // granted
    size_t graphics;  // in the row, the hidden anchor included
  };
  // The rows agree with one note per ten points plus one per coin, and one xp per twenty points:
  // 100 points and 3 coins give 10 + 3 = 13 notes and 5 xp. The count-up covers five points a
  // frame, with a last partial step: 100 takes 20 frames, 7 takes 2, and 0 still takes one. Seven
  // points round to 1 note but 0 xp.
  const Case cases[] = {
      {{0, 0, 0}, 1, 0, 0, 0, 0},        {{100, 0, 3}, 20, 2, 13, 5, 13}, {{7, 0, 0}, 2, 1, 1, 0, 1},
      {{200, 0, 30}, 40, 4, 50, 10, 41},  // the row stops at 41 graphics; every coin still counts
      {{0, 0, 60}, 1, 0, 60, 0, 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "score " << c.result.score << ", coins " << c.result.collectedCoins);
    // The player's totals carry over from case to case, so each grant is measured as a difference.
    const int32_t notesBefore = SI::notes;
    const int32_t xpBefore = SI::xp;
    GameOverScreen& s = lose(c.result);
    ASSERT_TRUE(runToGrant());
    EXPECT_EQ(s.sndCount, c.frames);
    EXPECT_EQ(cues(Songs::PLOP_SEQUENCE), c.ticks);
    EXPECT_EQ(s.scoreTxt->text(), std::to_string(c.result.score));
    EXPECT_EQ(SI::notes - notesBefore, c.notes);
    EXPECT_EQ(SI::xp - xpBefore, c.xp);
    EXPECT_EQ(s.coinsEarned, c.notes);
    EXPECT_EQ(s.coins.size(), c.graphics);
    // One entry of the list is the hidden anchor: 13 entries show 12 coins. With an empty list the
    // subtraction gives -1, which max() lifts to 0; the cast to int comes first because an
    // unsigned 0 - 1 would wrap round.
    EXPECT_EQ(shownCoinGraphics(), std::max(0, static_cast<int>(c.graphics) - 1));
    EXPECT_FALSE(s.coin->visible) << "the anchor only marks where the row starts";
    // A tag appears only for a real gain. With 7 points the notes counter gets one and the level
    // counter none.
    EXPECT_EQ(tagShows(bar().notesContainer), c.notes > 0);
    EXPECT_EQ(tagShows(bar().levelContainer), c.xp > 0);
    if (c.notes > 0) {
      EXPECT_EQ(textOf(tag(bar().notesContainer), "label"), "+" + std::to_string(c.notes));
    }
    if (c.xp > 0) {
      EXPECT_EQ(textOf(tag(bar().levelContainer), "label"), "+" + std::to_string(c.xp));
    }
    frames(30);
    shell->switchScene(Main::HOME_SCENE);
    // The next case starts with fresh tags.
    for (kf::DisplayObject* counter : {bar().notesContainer, bar().levelContainer})
      tag(counter)->visible = false;
  }
}

TEST_F(GameOverTest, CoinsOfTheRowRestFifteenUnitsApartLeftOfTheAnchor) {
  GameOverScreen& s = lose({0, 0, 4});
  frames(20);
  ASSERT_EQ(s.coins.size(), 4u);
  // Starts at 1 because the anchor marks place 0. Coin 1 rests 15 units to its left and coin 3
  // rests 45; the 20 frames before give them time to arrive and become fully opaque.
  for (size_t k = 1; k < s.coins.size(); ++k) {
    EXPECT_FLOAT_EQ(s.coins[k]->x, s.coin->x - 15.0f * static_cast<float>(k));
    EXPECT_FLOAT_EQ(s.coins[k]->y, s.coin->y);
    EXPECT_FLOAT_EQ(s.coins[k]->alpha, 1);
  }
}

TEST_F(GameOverTest, PrizesAreGrantedOnceOnly) {
  GameOverScreen& s = lose({100, 0, 3});
  ASSERT_TRUE(runToGrant());
  const int32_t notes = SI::notes;
  const int32_t xp = SI::xp;
  // Both steps are repeated by hand after the regular grant. The best-score check precedes the
  // grant in a normal run, so it too must not lead to a second one; the 120 frames leave time for
  // a delayed grant to show up.
  s.grantPrizes();
  s.checkBestScore();
  frames(120);
  EXPECT_EQ(SI::notes, notes);
  EXPECT_EQ(SI::xp, xp);
}

TEST_F(GameOverTest, StarsAreRevealedOneByOneWithRisingCues) {
  GameOverScreen& s = lose({10, 3, 0});
  // Ten points need two count-up frames, so this stops right at the end of the count, before the
  // second star. The limit of 200 keeps a stalled count from hanging the test.
  for (int i = 0; i < 200 && s.sndCount < 2; ++i) frames(1);
  ASSERT_EQ(s.currentStar, 1) << "the first star shows as the count ends";
  EXPECT_EQ(s.starSlots[0]->currentFrame(), 2);
  EXPECT_EQ(s.starSlots[1]->currentFrame(), 1);
  ASSERT_TRUE(runToGrant());
  for (int i = 0; i < GameOverScreen::STAR_SLOTS; ++i) {
    kf::Clip* slot = s.starSlots[static_cast<size_t>(i)];
    // Frame 2 is the slot with its star, frame 1 the slot without. Three stars were earned, so
    // slots 0 to 2 must have changed and the remaining ones stayed as they were.
    EXPECT_EQ(slot->currentFrame(), i < 3 ? 2 : 1) << i;
    EXPECT_FLOAT_EQ(slot->scaleX, 1) << i;
    if (i < 3) {
      auto* twinkle = dynamic_cast<kf::Clip*>(slot->getChildByName("star"));
      ASSERT_NE(twinkle, nullptr) << i;
      EXPECT_TRUE(twinkle->visible && twinkle->isPlaying()) << i;
    }
  }
  // All four bursts are asked for in one call since the log can be read just once. The fourth must
  // stay silent with three stars.
  EXPECT_EQ(cueCounts({Songs::BURST_SEQUENCE_1, Songs::BURST_SEQUENCE_2, Songs::BURST_SEQUENCE_3,
                       Songs::BURST_SEQUENCE_4}),
            (std::vector<int>{1, 1, 1, 0}));
}

TEST_F(GameOverTest, OnlyAScoreAboveTheStoredBestIsANewBest) {
  struct Case {
    int32_t best;
    int32_t score;
    bool newBest;
  };
  const int song = testsupport::freeSong(3);  // a song the player owns
  // Equal scores are the edge: 0 against 0 and 50 against 50 leave the record alone, while 51
  // against 50 replaces it.
  for (const Case& c : {Case{0, 0, false}, Case{50, 50, false}, Case{50, 51, true}}) {
    SCOPED_TRACE(testing::Message() << "best " << c.best << ", score " << c.score);
    SI::writable::songData[static_cast<size_t>(song)].best = c.best;
    // The stored stars are set higher than the two of this round, so the test can tell a kept
    // value from a replaced one.
    SI::writable::songData[static_cast<size_t>(song)].stars = 4;
    GameOverScreen& s = lose({c.score, 2, 0}, song);
    EXPECT_EQ(s.bestTxt->text(), std::to_string(c.best));
    // Count-up and the two stars, then the check.
    for (int i = 0; i < 400 && s.currentStar < 2; ++i) frames(1);
    // Without a new best these frames suffice for the check and the grant. With one, the grant
    // waits for the badge, hence the further 30 frames below.
    frames(16);
    if (c.newBest) {
      EXPECT_FALSE(s.granted()) << "the badge fades in first";
      frames(30);
    }
    EXPECT_TRUE(s.granted());
    EXPECT_FLOAT_EQ(s.newLbl->alpha, c.newBest ? 1.0f : 0.0f);
    EXPECT_EQ(s.bestTxt->text(), std::to_string(std::max(c.best, c.score)));
    EXPECT_EQ(SI::songData[static_cast<size_t>(song)].best, std::max(c.best, c.score));
    // Stars belong to the best round: a new best stores its own 2 stars even though 4 were there,
    // and a lesser or equal score leaves the 4.
    EXPECT_EQ(SI::songData[static_cast<size_t>(song)].stars, c.newBest ? 2 : 4);
    shell->switchScene(Main::HOME_SCENE);
  }
}

TEST_F(GameOverTest, ALevelGainedOpensItsWindowAfterTheGrant) {
  // A score of 100 brings 5 xp, so the round reaches the threshold exactly, which must already
  // count as a gained level.
  SI::writable::xp = SI::getXPToNextLevel() - 5;
  GameOverScreen& s = lose({100, 0, 0});
  // The shell leaves the window to this screen while it is current.
  while (!s.granted()) {
    // Checked before every frame, so a window that opens early fails the test even if it would be
    // gone again by the grant.
    ASSERT_EQ(popUpKind(), 0);
    frames(1);
  }
  EXPECT_EQ(SI::level, 2);
  EXPECT_TRUE(s.hasLevelledUp);
  EXPECT_EQ(popUpKind(), PopUp::LEVEL_UP_WINDOW);
  EXPECT_FLOAT_EQ(s.playBtn->alpha, 1);
}

TEST_F(GameOverTest, TheShellMarksTheScreenRatherThanOpeningTheWindow) {
  // A result of zero brings no xp, so the direct call below is the sole cause of the level-up
  // mark.
  GameOverScreen& s = lose({0, 0, 0});
  shell->onLevelUp();
  EXPECT_TRUE(s.hasLevelledUp);
  EXPECT_EQ(popUpKind(), 0);
  shell->switchScene(Main::HOME_SCENE);
  shell->onLevelUp();
  EXPECT_EQ(popUpKind(), PopUp::LEVEL_UP_WINDOW);
}

TEST_F(GameOverTest, InterstitialChanceForScoresAboveThirtyOnTheGapTwoCycle) {
  // The counters in the table hold for this gap alone; with another one the steps would have to be
  // worked out anew.
  ASSERT_EQ(shell->ads->gap, 2);
  struct Step {
    int32_t score;
    int counter;  // the ad manager's, after the grant
    bool advert;  // an interstitial shows
  };
  // Counter starts at 1: the first qualifying game over is a show turn, the next a loading turn. The
  // first show turn finds nothing loaded and only starts the loading; the next ones show.
  int adverts = 0;
  // From 1 the counter goes to 0 (show turn) and back to 1 (loading turn). The scores 30 and 0 do
  // not qualify and leave it at 1, so the following 31 is the next show turn, and after the 500
  // the 40 is another.
  for (const Step& st : {Step{31, 0, false}, Step{31, 1, false}, Step{30, 1, false}, Step{0, 1, false},
                         Step{31, 0, true}, Step{500, 1, false}, Step{40, 0, true}}) {
    SCOPED_TRACE(st.score);
    lose({st.score, 0, 0});
    ASSERT_TRUE(runToGrant());
    EXPECT_EQ(shell->ads->counter, st.counter);
    ASSERT_EQ(HouseNetwork::onScreen().has_value(), st.advert);
    if (st.advert) {
      // Above everything, taking every touch, the game held behind it until it goes.
      HouseAd& advert = *shell->houseAd;
      // The last child is drawn on top, so the advert covers the bars and the scene alike.
      EXPECT_EQ(shell->childAt(shell->numChildren() - 1), &advert);
      EXPECT_FALSE(SI::songData[static_cast<size_t>(advert.song)].hasAcquired);
      EXPECT_TRUE(runtime->tweens().paused());
      const int32_t hearts = SI::hearts;
      // The button lies beneath the advert. An unchanged heart count shows that the touch did not
      // get through to it.
      tap(screen().playBtn);
      EXPECT_EQ(SI::hearts, hearts);
      EXPECT_FALSE(advert.adClose->visible);
      // The two adverts are left in different ways: the first by its close button, which shows up
      // only after the countdown, the second by its song button. The checks after the branch hold
      // for both.
      if (++adverts == 1) {
        seconds(HouseNetwork::CARD_SECONDS);
        tap(advert.adClose);
      } else {
        const int promoted = advert.song;
        tap(advert.songBtn);  // at once: the advert's own button needs no countdown
        EXPECT_EQ(shell->currentContext, Main::SONGS_SCENE);
        // The list opens with the promoted song in its first place.
        auto* list = dynamic_cast<MusicScreen*>(shell->currentScreen.get());
        ASSERT_NE(list, nullptr);
        const std::string_view title = Songs::songInfo[static_cast<size_t>(promoted)].title;
        const kf::DisplayObject* first = nullptr;
        for (const kf::DisplayObject* view : list->menu->itens) {
          const auto* shown = dynamic_cast<const kf::TextField*>(view->findByName("songTitle"));
          // The title is compared on visible views only, so a hidden one with the same text cannot
          // be mistaken for the promoted entry.
          if (view->visible && shown && shown->text() == title) first = view;
        }
        ASSERT_NE(first, nullptr) << title;
        // The view's place is relative to the menu, so the sum is its place on the screen's own
        // scale; at the menu's starting height it is first in the list.
        EXPECT_NEAR(list->menu->y + first->y, static_cast<float>(list->menu->initialY), 1);
      }
      EXPECT_FALSE(HouseNetwork::onScreen());
      EXPECT_EQ(advert.parent(), nullptr);
      EXPECT_FALSE(runtime->tweens().paused());
    }
    shell->switchScene(Main::HOME_SCENE);
    seconds(1);  // the next round: the networks' loads have long finished by its end
  }
  // Makes sure that both ways of leaving an advert were really run.
  EXPECT_EQ(adverts, 2);
}

TEST_F(GameOverTest, NothingAnswersATapUntilThePrizesAreGranted) {
  GameOverScreen& s = lose({150, 0, 0});
  // At 150 points the count-up alone takes 30 frames, so after three the grant is still far off.
  frames(3);
  const int32_t hearts = SI::hearts;
  tap(s.playBtn);
  tap(s.menuBtn);
  tap(part(bar().heartsContainer, "icon"));
  EXPECT_EQ(popUpKind(), 0);
  EXPECT_EQ(SI::hearts, hearts);
  EXPECT_EQ(shell->currentContext, Main::GAME_OVER_SCENE);
  EXPECT_FLOAT_EQ(s.playBtn->alpha, 0.3f);
  // Faint, the buttons are covered by the disabled look; granted, they show themselves.
  kf::DisplayObject* look = s.bottomHud->getChildByName("disabledLook");
  ASSERT_NE(look, nullptr);
  EXPECT_TRUE(look->visible);
  ASSERT_TRUE(runToGrant());
  EXPECT_FALSE(look->visible);
  tap(part(bar().heartsContainer, "icon"));
  EXPECT_EQ(popUpKind(), PopUp::HEARTS_WINDOW) << "the top bar takes taps again";
}

TEST_F(GameOverTest, PlayAgainSpendsAHeartAndStartsTheSameSong) {
  lose({40, 0, 0}, 6);
  ASSERT_TRUE(runToGrant());
  const int32_t hearts = SI::hearts;
  const int32_t played = SI::totalGamesPlayed;
  tap(screen().playBtn);
  EXPECT_EQ(SI::hearts, hearts - 1);
  EXPECT_EQ(SI::totalGamesPlayed, played + 1);
  // The heart goes at the tap, but the scene changes some frames later, while the screen plays its
  // exit.
  frames(60);
  ASSERT_EQ(shell->currentContext, Main::GAME_SCENE);
  ASSERT_NE(Game::current(), nullptr);
  EXPECT_EQ(Game::current()->songIndex, 6);
}

TEST_F(GameOverTest, WithoutAHeartTheHeartsWindowOpensAndTheScreenStaysActive) {
  lose({40, 0, 0});
  ASSERT_TRUE(runToGrant());
  // The heart is taken away after the grant, so the screen itself was reached in the normal way.
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::hearts, kf::Value(int32_t{0})));
  tap(screen().playBtn);
  EXPECT_EQ(popUpKind(), PopUp::HEARTS_WINDOW);
  // As long a wait as the one after which a paid round has begun; the scene must still be this
  // one.
  frames(60);
  EXPECT_EQ(shell->currentContext, Main::GAME_OVER_SCENE);
  shell->disposePopUpWindow();
  tap(screen().menuBtn);
  EXPECT_EQ(shell->currentContext, Main::HOME_SCENE);
}

TEST_F(GameOverTest, MenuFadesTheGainTagsAndGoesHomeShareOpensItsWindow) {
  GameOverScreen& s = lose({100, 0, 0});
  ASSERT_TRUE(runToGrant());
  frames(15);
  tap(s.shareBtn);
  EXPECT_EQ(popUpKind(), PopUp::SHARE_WINDOW);
  shell->disposePopUpWindow();
  // Full opacity before the tap gives the zero below its meaning: the tag has faded and was not
  // merely absent.
  ASSERT_FLOAT_EQ(tag(bar().levelContainer)->alpha, 1);
  tap(screen().menuBtn);
  EXPECT_EQ(shell->currentContext, Main::HOME_SCENE);
  // The tags sit on the top bar, which outlives the scene, so their fade goes on after the switch
  // home.
  frames(15);
  EXPECT_FLOAT_EQ(tag(bar().levelContainer)->alpha, 0);
  EXPECT_FLOAT_EQ(tag(bar().notesContainer)->alpha, 0);
}

TEST_F(GameOverTest, TheLayoutFollowsTheScreensProportion) {
  // A separate copy of the artwork supplies the drawn positions, untouched by the screen's own
  // layout, as a base for the expected shifts.
  auto art = kf::Artwork::load("gameOverScene");
  ASSERT_TRUE(art);
  auto* drawn = dynamic_cast<kf::Clip*>(art.value()->getChildByName("container"));
  ASSERT_NE(drawn, nullptr);
  drawn->gotoAndStop(1);
  const float starsAt = drawn->getChildByName("starHud")->y;
  const float scoreAt = drawn->getChildByName("scoreTxt")->y;
  const float bestAt = drawn->getChildByName("bestContainer")->y;

  struct Case {
    int width, height, frame;
  };
  // Height over width decides the frame: 1.33 and 1.5 take frame 1, 1.78 and 2.17 take frame 2.
  for (const Case& c : {Case{768, 1024, 1}, Case{640, 960, 1}, Case{640, 1136, 2}, Case{1125, 2436, 2}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    // The size must be set before lose(), since the layout is settled when the screen is built.
    runtime->device().screenWidth = c.width;
    runtime->device().screenHeight = c.height;
    const float extra = Screen::getAdditionalHeight();
    GameOverScreen& s = lose({0, 0, 0});
    EXPECT_EQ(s.container->currentFrame(), c.frame);
    EXPECT_FLOAT_EQ(s.container->y, -extra);
    // On frame 1 the extra height is shared out within the container: with 120 units the stars
    // move down 60, the score 20 and the best score 30.
    if (c.frame == 1) {
      EXPECT_FLOAT_EQ(s.starHud->y, starsAt + extra / 2);
      EXPECT_FLOAT_EQ(s.scoreTxt->y, scoreAt + extra / 6);
      EXPECT_NEAR(s.bestContainer->y, bestAt + extra / 4, 1e-3);
    }
    EXPECT_FLOAT_EQ(s.menuBtn->alpha, 0.3f);
    // The planet's rim stands between the star row and the buttons, whatever the height between them.
    const float rim = s.getChildByName("horizon")->y;
    // Bounds are taken relative to the screen, the same space in which the rim's y is given, so
    // the numbers can be compared directly.
    EXPECT_GT(rim, s.starHud->bounds(&s).bottom());
    EXPECT_LT(rim, s.playBtn->bounds(&s).y);
    shell->switchScene(Main::HOME_SCENE);
  }
}

TEST_F(GameOverTest, LongTitlesShowWithoutTheirNumber) {
  struct Case {
    int song;
    std::string shown;
  };
  // 23 letters still fit beside the number, 24 do not.
  const int faithful = testsupport::songTitled("O Come, All Ye Faithful");
  const int emmanuel = testsupport::songTitled("O Come, O Come, Emmanuel");
  // Spaces and commas count towards the length. The number shown is the index plus one, so index 4
  // would read "5. ".
  for (const Case& c : {Case{faithful, std::to_string(faithful + 1) + ". O Come, All Ye Faithful"},
                        Case{emmanuel, "O Come, O Come, Emmanuel"}}) {
    GameOverScreen& s = lose({0, 0, 0}, c.song);
    EXPECT_EQ(s.title->text(), c.shown);
    shell->switchScene(Main::HOME_SCENE);
  }
}

}  // namespace
}  // namespace topbartest
