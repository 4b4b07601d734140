// The home screen: the strip's two resting positions and its snap, the record, label and play button
// following the strip, the option boxes, the envelope.
#include <algorithm>
#include <string>
#include <vector>

#include "TopBarFixture.h"
#include "keyfall/bars/BottomBar.h"
#include "keyfall/music/Songs.h"
#include "keyfall/player/SharedInterfaceWritable.h"
#include "keyfall/scenes/HomeScreen.h"
#include "lumen/Log.h"
#include "native/AdManager.h"
#include "native/Adapter.h"
#include "native/Screen.h"
#include "support/SongQuery.h"

namespace topbartest {
namespace {

// Left of every box and the envelope: a press here can only grab the strip.
constexpr kf::Point kBlank{20, 700};

// Drives the home screen's strip by setting its place or by raw touches, then runs a frame so that
// the record, the label and the buttons follow. A rate describes where the strip stands: 1 is the
// top position, 0 the options position. The screen is built anew by rebuild() and by several
// actions, so home() and strip() look it up on every call.
class HomeScreenTest : public TopBarFixture {
 protected:
  void SetUp() override {
    TopBarFixture::SetUp();
    reachHome();
    frames(1);
  }

  // EXPECT is used because gtest's ASSERT needs a function returning void. The pointer is
  // dereferenced either way, so call this only while the home scene is current.
  HomeScreen& home() {
    auto* screen = dynamic_cast<HomeScreen*>(shell->currentScreen.get());
    EXPECT_NE(screen, nullptr);
    return *screen;
  }
  Scroller& strip() { return *home().container; }
  // Reopen is needed because the home scene is already current. Tests use this after changing the
  // song, the instrument or the device size, which the scene takes up when it is built.
  void rebuild() {
    shell->switchScene(Main::HOME_SCENE, {.playSound = false}, Shell::Reopen::Yes);
    frames(1);
  }
  // The strip put at a place between (or beyond) its resting positions, as a drag would leave it.
  void putStripAt(float y) {
    // The place is written directly, without a touch, so no release follows and the strip stays
    // there. The frame lets the other parts catch up with it.
    strip().y = y;
    frames(1);
  }
  float stripAtRate(float r) const {
    auto* screen = dynamic_cast<HomeScreen*>(shell->currentScreen.get());
    // Counts from the options position: a rate of 0.5 stands halfway up to the top one. Rates
    // below 0 or above 1 lie beyond the resting positions.
    return static_cast<float>(screen->containerMiddleY) + r * HomeScreen::STRIP_PUSH;
  }
  // Press and release at one point with no frame between: the strip is let go without having been
  // moved, which is enough to start its snap.
  void releaseOnBlank() {
    runtime->stage().touchDown(kBlank, 0);
    runtime->stage().touchUp(kBlank, 0);
  }
  // Gives the middle in stage coordinates, as the touch calls need them. It is a snapshot: if the
  // part moves afterwards, the point stays behind.
  kf::Point centre(kf::DisplayObject* part) {
    const kf::Rect r = part->bounds(nullptr);
    return {r.x + r.width / 2, r.y + r.height / 2};
  }
  std::string popUpText(const char* member) {
    // Without a window a fixed text comes back, so a comparison fails with a readable message
    // instead of a null access.
    return shell->popUpWindow ? shell->popUpWindow->snapshot()[member].get<std::string>() : "<no window>";
  }
};

TEST_F(HomeScreenTest, TheStripOpensAtTheTopBelowTheScreensEdge) {
  const int top = static_cast<int>(-Screen::getAdditionalHeight());
  EXPECT_EQ(home().containerIniY, top);
  // The options position lies 706 units above the top one. With an additional height of 128 the
  // two would be -128 and -834.
  EXPECT_EQ(home().containerMiddleY, top - 706);
  EXPECT_FLOAT_EQ(strip().y, static_cast<float>(top));
  EXPECT_EQ(strip().initialY, static_cast<int>(shell->topY()) + 100);
  EXPECT_EQ(strip().finalY, 864);
  EXPECT_TRUE(strip().isBottomAdjustLocked);
}

TEST_F(HomeScreenTest, TheRecordAndTheLabelShowTheLastSelectedSong) {
  struct Case {
    const char* title;
    const char* artist;
  };
  for (const Case& c : {Case{"Ode to Joy", "The Starlane Strings"}, Case{"Für Elise", "The Moonlit Keys"}}) {
    const int32_t song = testsupport::songTitled(c.title);
    // The index has to be written before the rebuild, since the record and its label are made for
    // the song selected at that moment.
    SI::writable::lastSelectedIndex = song;
    rebuild();
    ASSERT_NE(home().disco, nullptr);
    // The record's frames are labelled with artists, so the label tells which sleeve is shown.
    EXPECT_EQ(home().disco->currentLabel(), c.artist);
    EXPECT_EQ(textOf(home().songLabel, "txt"), std::to_string(song + 1) + ". " + c.title);
  }
}

TEST_F(HomeScreenTest, ARecordTurnsGrowsAndFadesAsTheStripRises) {
  struct Case {
    const char* where;
    float r;  // where the strip stands; the mapping takes it within 0 … 1
    float turn, scale, alpha, playY, labelY;
  };
  // Everything runs linearly with the rate r, held within 0 to 1: turn 90 * (1 - r), scale 2 - r,
  // opacity r, and both heights rise by 30 units on the way to the options. At 0.5 that gives 45
  // degrees, scale 1.5, and a play button at 607 + 15 = 622. The last two rows show the limits:
  // -0.2 acts as 0 and 1.1 as 1.
  const Case cases[] = {
      {"top", 1, 0, 1, 1, 637, 533},
      {"halfway", 0.5f, 45, 1.5f, 0.5f, 622, 518},
      {"options", 0, 90, 2, 0, 607, 503},
      {"pushed beyond the options", -0.2f, 90, 2, 0, 607, 503},
      {"pulled below the top", 1.1f, 0, 1, 1, 637, 533},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    putStripAt(stripAtRate(c.r));
    EXPECT_NEAR(home().disco->rotation, c.turn, 1e-3);
    EXPECT_NEAR(home().disco->scaleX, c.scale, 1e-5);
    EXPECT_NEAR(home().disco->scaleY, c.scale, 1e-5);
    EXPECT_NEAR(home().disco->alpha, c.alpha, 1e-5);
    EXPECT_NEAR(home().playButton->y, c.playY, 1e-3);
    EXPECT_NEAR(home().playButton->alpha, c.alpha, 1e-5);
    EXPECT_NEAR(home().songLabel->y, c.labelY, 1e-3);
    EXPECT_NEAR(home().songLabel->alpha, c.alpha, 1e-5);
    ASSERT_NE(home().scrollHint, nullptr);
    EXPECT_NEAR(home().scrollHint->alpha, c.alpha, 1e-5);  // the hint never shows through the top bar
    ASSERT_NE(home().backHint, nullptr);
    // The two hints are opposites: their opacities add up to 1 wherever the strip stands.
    EXPECT_NEAR(home().backHint->alpha, 1 - c.alpha, 1e-5);  // the way back down, in the options view
  }
}

TEST_F(HomeScreenTest, OnEveryScreenTheLowerGroupsAreWhollyInViewOrOutOfIt) {
  // The visible area runs from minus the additional height to 1024, the bottom bar's band from
  // BAND_TOP down. At the top position the envelope ends above the band or lies wholly behind its
  // opaque part, and the name's planet is not cut by the bottom edge; at the options position the
  // envelope and the name of the game are in view, the name above the band.
  struct Case {
    int width, height;
  };
  for (const Case& c : {Case{768, 1024}, Case{640, 1136}, Case{1080, 2160}, Case{1242, 2688}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    runtime->device().screenWidth = c.width;
    runtime->device().screenHeight = c.height;
    // The groups are laid out for the screen size at the time of building, so each size needs a
    // new scene.
    rebuild();
    kf::DisplayObject* wordmark = strip().getChildByName("wordmark");
    ASSERT_NE(wordmark, nullptr);
    const kf::Rect envelopeAtTop = home().envelope->bounds(nullptr);
    // Ending above the band or starting in its opaque part are both fine; what must not happen is
    // an envelope showing partly through the band.
    EXPECT_TRUE(envelopeAtTop.bottom() <= BottomBar::BAND_TOP || envelopeAtTop.y >= BottomBar::BAND_OPAQUE)
        << envelopeAtTop.y << ".." << envelopeAtTop.bottom();
    const kf::Rect wordmarkAtTop = wordmark->bounds(nullptr);
    EXPECT_TRUE(wordmarkAtTop.bottom() <= 1024 || wordmarkAtTop.y >= 1024)
        << wordmarkAtTop.y << ".." << wordmarkAtTop.bottom();
    putStripAt(static_cast<float>(home().containerMiddleY));
    const float top = -Screen::getAdditionalHeight();
    // Measured again because the groups moved with the strip; the bounds taken at the top position
    // no longer apply.
    const kf::Rect envelope = home().envelope->bounds(nullptr);
    EXPECT_GT(envelope.y, home().items[3]->bounds(nullptr).bottom());
    EXPECT_LT(envelope.bottom(), wordmark->bounds(nullptr).y);
    EXPECT_GT(wordmark->bounds(nullptr).y, top);
    // Measured to the foot of the name rather than to the bounds of the whole group, since just
    // the name has to stay clear of the band.
    EXPECT_LE(strip().y + wordmark->y - HomeScreen::WORDMARK_NAME_FOOT, BottomBar::BAND_TOP);
  }
}

TEST_F(HomeScreenTest, AReleaseSnapsToTheNearerRestingPositionOneFrameLater) {
  struct Case {
    const char* where;
    float r;
    bool toTop;
  };
  // One 706th of the way is a single unit, so the rows beside the middle sit right at the edge of
  // the decision. The exact middle goes to the options.
  const Case cases[] = {
      {"exactly halfway", 0.5f, false},
      {"just above halfway", 0.5f + 1.0f / 706, true},
      {"just below halfway", 0.5f - 1.0f / 706, false},
      {"pushed above the options", -0.15f, false},
      {"pulled below the top (the strip's own spring-back starts first)", 1.2f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    putStripAt(stripAtRate(c.r));
    const float from = strip().y;
    const int target = c.toTop ? home().containerIniY : home().containerMiddleY;
    releaseOnBlank();
    EXPECT_FALSE(strip().isScrolling);
    frames(1);  // the snap starts in the frame after the release
    // The target is remembered as the snap starts, not when it ends, so leaving the scene midway
    // still keeps the choice.
    EXPECT_EQ(SI::homeScreenScrollerPosition, target);
    // Nine frames after the release the strip must be under way, neither at its start nor at its
    // target; after nineteen it has arrived.
    frames(8);
    EXPECT_NE(strip().y, from);
    EXPECT_NE(strip().y, static_cast<float>(target)) << "it takes 0.3 s";
    frames(10);
    EXPECT_FLOAT_EQ(strip().y, static_cast<float>(target));
  }
}

TEST_F(HomeScreenTest, ADraggedStripIsRememberedUntilThePromotionReturnsItToTheTop) {
  runtime->stage().touchDown(kBlank, 0);
  // Eight moves of 60 units make 480 in all, with a frame after each so that the strip can follow
  // the finger.
  for (int step = 1; step <= 8; ++step) {
    runtime->stage().touchMove({kBlank.x, kBlank.y - 60.0f * step}, 0);
    frames(1);
  }
  EXPECT_FLOAT_EQ(strip().y, static_cast<float>(home().containerIniY - 480))
      << "one to one past the dead zone";
  runtime->stage().touchUp({kBlank.x, kBlank.y - 480}, 0);
  // 480 of 706 units is past the middle (353), so the release carries the strip on to the options
  // instead of back.
  frames(20);
  const int options = home().containerMiddleY;
  EXPECT_FLOAT_EQ(strip().y, static_cast<float>(options));

  // A new scene takes the remembered position at once; no snap is needed to get there.
  rebuild();
  EXPECT_FLOAT_EQ(strip().y, static_cast<float>(options));
  EXPECT_NEAR(home().playButton->alpha, 0, 1e-5);

  shell->showPromo();
  frames(1);
  // With -1 stored there is no remembered position, and the new scene opens at the top.
  EXPECT_EQ(SI::homeScreenScrollerPosition, -1);
  EXPECT_FLOAT_EQ(strip().y, static_cast<float>(home().containerIniY));
}

TEST_F(HomeScreenTest, PlayAtTheTopSpendsAHeartAndStartsTheRound) {
  const int32_t hearts = SI::hearts;
  tap(home().playButton);
  EXPECT_EQ(SI::hearts, hearts - 1);
  // The heart is spent at the tap and the round begins later. In between, the listeners are gone
  // and the children take no touches, so a second tap cannot spend another heart.
  EXPECT_TRUE(DynEvent::records().empty()) << "nothing answers a touch while the heart falls";
  EXPECT_FALSE(home().mouseChildren);
  frames(40);
  EXPECT_EQ(shell->currentContext, Main::GAME_SCENE);
}

TEST_F(HomeScreenTest, WithoutAHeartPlayOpensTheHeartsShopAndTheScreenStaysActive) {
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::hearts, kf::Value(0)));
  tap(home().playButton);
  EXPECT_EQ(popUpKind(), PopUp::HEARTS_WINDOW);
  // The refused tap must not lock the screen as a successful one does, or nothing would answer
  // once the window is closed.
  EXPECT_TRUE(home().mouseChildren);
  seconds(1);
  EXPECT_EQ(shell->currentContext, Main::HOME_SCENE);
}

TEST_F(HomeScreenTest, DraggingTheStripByThePlayButtonIsNoTap) {
  const int32_t hearts = SI::hearts;
  const kf::Point start = centre(home().playButton);
  runtime->stage().touchDown(start, 0);
  // Four moves of 15 units pull the strip down by up to 60. The button travels along and stays
  // under the finger, so the release lands on it and only the movement can tell this from a tap.
  for (int step = 1; step <= 4; ++step) {
    runtime->stage().touchMove({start.x, start.y + 15.0f * step}, 0);
    frames(1);
  }
  EXPECT_GT(strip().y, static_cast<float>(home().containerIniY));
  runtime->stage().touchUp({start.x, start.y + 60}, 0);  // still over the button, which came along
  // Enough frames for the strip to settle and for a wrongly started round to show itself.
  frames(30);
  EXPECT_EQ(SI::hearts, hearts);
  EXPECT_EQ(shell->currentContext, Main::HOME_SCENE);
}

TEST_F(HomeScreenTest, AQuickTapWhileTheStripEasesBackStartsTheRound) {
  const int32_t hearts = SI::hearts;
  // Pulled a little below the top and let go: the strip springs back over a few frames.
  putStripAt(stripAtRate(1.1f));
  releaseOnBlank();
  frames(2);
  ASSERT_NE(strip().y, static_cast<float>(home().containerIniY)) << "still moving";
  // Taken while the strip is moving, so the finger goes down where the button is at this instant.
  const kf::Point at = centre(home().playButton);
  runtime->stage().touchDown(at, 0);
  // The strip moves on during this frame while the finger rests. A tap judged by the strip's
  // movement would be refused here.
  frames(1);
  runtime->stage().touchUp(at, 0);  // the finger did not move; the strip under it did
  EXPECT_EQ(SI::hearts, hearts - 1);
  frames(40);
  EXPECT_EQ(shell->currentContext, Main::GAME_SCENE);
}

TEST_F(HomeScreenTest, AtTheOptionsThePlayButtonIsInertButRandomSongStillStartsARound) {
  putStripAt(static_cast<float>(home().containerMiddleY));
  const int32_t hearts = SI::hearts;
  tap(home().playButton);
  // The wait matches the one after which a paid round has started, so an unwanted start would be
  // seen.
  frames(40);
  EXPECT_EQ(SI::hearts, hearts);
  EXPECT_EQ(popUpKind(), 0);
  EXPECT_EQ(shell->currentContext, Main::HOME_SCENE);

  ASSERT_EQ(home().options[3], HomeScreen::RANDOM_SONG);
  tap(home().optionButtons[3]);
  EXPECT_EQ(SI::hearts, hearts - 1);
  // Checked first because the index is used to look into the song data on the next line. The
  // random choice must fall on a song the player owns.
  ASSERT_GE(SI::lastSelectedIndex, 0);
  EXPECT_TRUE(SI::songData[static_cast<size_t>(SI::lastSelectedIndex)].hasAcquired);
  frames(40);
  EXPECT_EQ(shell->currentContext, Main::GAME_SCENE);
}

TEST_F(HomeScreenTest, APressOnAnOptionThenADragOffItNeitherScrollsNorRunsTheOption) {
  putStripAt(static_cast<float>(home().containerMiddleY));
  kf::DisplayObject* random = home().optionButtons[3];
  const int32_t hearts = SI::hearts;
  const int32_t song = SI::lastSelectedIndex;
  const kf::Point start = centre(random);
  runtime->stage().touchDown(start, 0);
  // The press selects the box and shrinks it to 0.8. Until it is let go or left, the box and not
  // the strip holds the touch.
  EXPECT_EQ(strip().selectedObject, random);
  EXPECT_FLOAT_EQ(random->scaleX, 0.8f);
  EXPECT_FLOAT_EQ(random->scaleY, 0.8f);
  // Six moves of 50 units take the finger 300 down, well off the box. That gives up the selection
  // and restores the size, yet the strip does not take over the drag.
  for (int step = 1; step <= 6; ++step) {
    runtime->stage().touchMove({start.x, start.y + 50.0f * step}, 0);
    frames(1);
  }
  EXPECT_EQ(strip().selectedObject, nullptr);
  EXPECT_FLOAT_EQ(random->scaleX, 1);
  EXPECT_FLOAT_EQ(strip().y, static_cast<float>(home().containerMiddleY));
  runtime->stage().touchUp({start.x, start.y + 300}, 0);
  // Leaves time for a late action: neither a round nor a snap may follow from the release.
  frames(30);
  EXPECT_EQ(SI::hearts, hearts);
  EXPECT_EQ(SI::lastSelectedIndex, song);
  EXPECT_EQ(shell->currentContext, Main::HOME_SCENE);
  EXPECT_FLOAT_EQ(strip().y, static_cast<float>(home().containerMiddleY));
}

TEST_F(HomeScreenTest, BoxZeroOffersTheFreeDiamondOnlyWhenAVideoIsReady) {
  // A network has loaded a video while the loading bar filled.
  EXPECT_EQ(home().options[0], HomeScreen::FREE_DIAMOND);
  // Without one, the instrument shows instead.
  for (int id = 0; id < AdManager::NETWORK_COUNT; ++id) {
    // An id may have no network behind it, hence the null check. Every existing one must lose its
    // video, since one ready video is enough for the offer.
    if (Adapter* network = shell->ads->network(id)) network->hasCachedRewardedVideo = false;
  }
  // What box 0 offers is decided when the scene is built, so the change shows only in a new one.
  rebuild();
  EXPECT_EQ(home().options[0], HomeScreen::INSTRUMENT);
  EXPECT_EQ(home().items[0]->currentFrame(), 5);
  EXPECT_EQ(home().optionButtons[0]->currentFrame(), 5);
  EXPECT_EQ(textOf(home().items[0], "label"), "1. Grand Piano");
  auto* icon = dynamic_cast<kf::Clip*>(part(home().items[0], "icon"));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->totalFrames(), 20);
  EXPECT_EQ(icon->currentFrame(), 1);
  // Boxes 1 to 3 keep frames 2 to 4 whatever box 0 shows: frame 1 there is the free diamond and
  // frame 5 the instrument.
  for (int d = 1; d < 4; ++d) {
    EXPECT_EQ(home().items[static_cast<size_t>(d)]->currentFrame(), d + 1);
    EXPECT_EQ(home().optionButtons[static_cast<size_t>(d)]->currentFrame(), d + 1);
  }

  // Index 4 becomes number 5 in the label and frame 5 of the icon, as both count from 1.
  SI::writable::selectedInstrumentIndex = 4;
  rebuild();
  EXPECT_EQ(textOf(home().items[0], "label"), "5. Marinba");
  EXPECT_EQ(dynamic_cast<kf::Clip*>(part(home().items[0], "icon"))->currentFrame(), 5);
  putStripAt(static_cast<float>(home().containerMiddleY));
  tap(home().optionButtons[0]);
  EXPECT_EQ(shell->currentContext, Main::OPTIONS_SCENE) << "the settings tab is selected";
  EXPECT_EQ(shell->bottomBar->settingsButton->currentFrame(), BottomBar::FRAME_SELECTED);

  shell->ads->network(AdManager::ADMOB)->hasCachedRewardedVideo = true;
  // Choosing the home tab builds the scene again, which picks up the video now ready without a
  // call to rebuild().
  shell->bottomBar->selectTab(shell->bottomBar->homeButton, {.playSound = false});
  EXPECT_EQ(home().options[0], HomeScreen::FREE_DIAMOND);
  EXPECT_EQ(home().items[0]->currentFrame(), 1);
  putStripAt(static_cast<float>(home().containerMiddleY));
  tap(home().optionButtons[0]);
  EXPECT_EQ(popUpKind(), PopUp::TWO_WAY_CHOICE_WINDOW);
  EXPECT_EQ(popUpText("title"), "FREE DIAMOND");
}

TEST_F(HomeScreenTest, LeaderboardsShowOnIosAndAreAnAlertOnAndroid) {
  putStripAt(static_cast<float>(home().containerMiddleY));
  std::vector<std::string> log;
  Log::setSink([&log](std::string_view line) { log.emplace_back(line); });
  tap(home().optionButtons[2]);
  // The sink holds a reference to the local vector, so it has to be removed before the vector goes
  // out of scope.
  Log::setSink({});
  EXPECT_EQ(popUpKind(), 0);
  // The whole log is compared, so the order counts as well: four scores are reported first and the
  // board is shown last. A further line would fail the test.
  const std::vector<std::string> expected = {
      "SCORE REPORTED: grp.KeyfallDuo.Level,1",
      "SCORE REPORTED: grp.KeyfallDuo.Songs," + std::to_string(SI::getAmountOfUnlockedSongs()),
      "SCORE REPORTED: grp.KeyfallDuo.Stars,0", "SCORE REPORTED: grp.KeyfallDuo.GamesPlayed,0",
      "SHOW SCORE!"};
  EXPECT_EQ(log, expected);

  // The device kind changes without a rebuild, so the check has to take place at the tap.
  runtime->device().kind = kf::DeviceKind::Android;  // as "Linux 6.1 x86_64" makes it
  tap(home().optionButtons[2]);
  EXPECT_EQ(popUpKind(), PopUp::ALERT_WINDOW);
  EXPECT_EQ(popUpText("title"), "NOT AVAILABLE!");
  EXPECT_EQ(popUpText("message"), "LEADERBOARDS ARE NOT AVAILABLE YET!");
  EXPECT_EQ(shell->popUpWindow->snapshot()["icon"], 1);
}

TEST_F(HomeScreenTest, TheEnvelopeMarksNewMessagesAndDimsWhenTheInboxIsEmpty) {
  putStripAt(static_cast<float>(home().containerMiddleY));
  kf::DisplayObject* envelope = home().envelope;
  kf::DisplayObject* alert = part(envelope, "alert");
  ASSERT_NE(alert, nullptr);
  ASSERT_EQ(SI::messages.size(), 1u) << "the welcome message of the first start";
  EXPECT_TRUE(alert->visible);
  EXPECT_FLOAT_EQ(envelope->alpha, 1);

  tap(envelope);
  EXPECT_EQ(popUpKind(), PopUp::MESSAGE_WINDOW);
  EXPECT_EQ(popUpText("title"), "WELCOME!");
  // The message leaves the inbox as its window opens, not when it is closed.
  EXPECT_TRUE(SI::messages.empty());
  EXPECT_FALSE(alert->visible) << "hidden as soon as the last message is read";
  EXPECT_FLOAT_EQ(envelope->alpha, 0.65f);

  shell->disposePopUpWindow();
  // The dimmed envelope still takes taps and answers with an alert.
  tap(envelope);
  EXPECT_EQ(popUpKind(), PopUp::ALERT_WINDOW);
  EXPECT_EQ(popUpText("title"), "NO MESSAGES");

  (void)SI::receiveMessage("NEWS", "Hello", 2);
  // Brings the mark and the opacity up to date on the standing scene; the same envelope object is
  // checked before and after.
  home().checkMessages();
  EXPECT_TRUE(alert->visible);
  EXPECT_FLOAT_EQ(envelope->alpha, 1);
}

TEST_F(HomeScreenTest, SharingReturnsTheStripToTheTop) {
  putStripAt(static_cast<float>(home().containerMiddleY));
  // Kept for the comparison of addresses alone; after the tap the old screen must not be used
  // through it.
  const HomeScreen* before = &home();
  tap(home().optionButtons[1]);
  EXPECT_NE(&home(), before) << "the scene is built anew for the picture";
  // Gives the new scene time to bring its strip to rest at the top before the exact comparison.
  frames(20);
  EXPECT_FLOAT_EQ(strip().y, static_cast<float>(home().containerIniY));
  EXPECT_FLOAT_EQ(home().playButton->alpha, 1);
}

TEST_F(HomeScreenTest, LeavingDropsTheScenesAndTheStripsListeners) {
  shell->switchScene(Main::LOADING_SCENE);
  // Listeners of other owners may remain. What must be gone are those under the home scene's
  // context and those under the scroller's own, which the strip registers separately.
  for (const DynEventStruct& r : DynEvent::records()) {
    EXPECT_NE(r.context, sceneText(Main::HOME_SCENE));
    EXPECT_NE(r.context, Scroller::context);
  }
}

}  // namespace
}  // namespace topbartest
