// The song list: what each entry shows for the player's records, buying, the level and wheel locks,
// playing with a heart, the list refusing touches under a window, and a fling through the whole
// catalogue with the real entries that allocates nothing.
#include "keyfall/scenes/MusicScreen.h"

#include <cstdio>
#include <string>

#include "TopBarFixture.h"
#include "keyfall/bars/BottomBar.h"
#include "keyfall/music/Songs.h"
#include "keyfall/player/SharedInterfaceWritable.h"
#include "keyfall/round/Game.h"
#include "native/AdManager.h"
#include "native/HouseNetwork.h"
#include "platform/Clip.h"
#include "platform/render/DrawList.h"
#include "platform/render/RasterCache.h"
#include "support/CountingAllocator.h"
#include "support/SongQuery.h"

namespace topbartest {
namespace {

// The fixture for the song list. Its helpers find entries by what is on screen and read their
// pictures and texts, so the tests judge the list as a player sees it. Catalogue songs are picked
// by price type and amount instead of by a fixed index, and those amounts return in the expected
// texts and balances.
class MusicScreenTest : public TopBarFixture {
 protected:
  // Songs of the catalogue by how they are obtained.
  const int kNotesSong = testsupport::firstSongPricedIn(SI::PRICING_TYPE_NOTES, 50);
  const int kDiamondsSong = testsupport::firstSongPricedIn(SI::PRICING_TYPE_DIAMONDS, 2);
  const int kWheelSong = testsupport::firstSongPricedIn(SI::PRICING_TYPE_UNLOCK);
  // The 5 here is also the level that the level test climbs to and the number it expects in "Level
  // 5 required", so they must change together.
  const int kLevelSong = testsupport::firstSongPricedIn(SI::PRICING_TYPE_LEVEL, 5);
  // An index and not a count: loops over the catalogue run up to and including it, and the list's
  // totalItens is expected to equal it.
  const int kLastSong = testsupport::lastSong();

  void SetUp() override {
    TopBarFixture::SetUp();
    reachHome();
    dateArrives(kClockAtStart);
  }

  // The list opened from home with `song` at its top, past its activation.
  MusicScreen& open(int song = 0) {
    // Leaving the list stores its position, so this switch has to come before the -1 below; the
    // other way round, the old position would overwrite it and the list would reopen there.
    if (shell->currentContext == Main::SONGS_SCENE) shell->switchScene(Main::HOME_SCENE);
    SI::writable::musicScreenScrollerPosition = -1;  // the list set up at its top, then moved to the song
    shell->switchScene(Main::SONGS_SCENE);
    MusicScreen& s = screen();
    if (song > 0)
      s.menu->setCustomInitialY(static_cast<float>(s.menu->initialY - s.menu->itemSpacing * song));
    // Long enough for the pause in which a fresh list takes no tap, so a test can tap as soon as
    // this returns.
    frames(7);
    return s;
  }
  // Looked up anew on each call because a scene switch changes currentScreen. Copy values out of a
  // screen before switching instead of keeping the reference.
  MusicScreen& screen() {
    auto* s = dynamic_cast<MusicScreen*>(shell->currentScreen.get());
    EXPECT_NE(s, nullptr);
    return *s;
  }

  // The visible entry view showing a song, by its title; null when none does.
  kf::DisplayObject* entry(int song) {
    const std::string title(Songs::songInfo[static_cast<size_t>(song)].title);
    for (kf::DisplayObject* view : screen().menu->itens) {
      // The views are refilled with other songs as the list moves, so a view stands for a song
      // only while it is visible and carries its title. Fetch it again after the list has moved or
      // reopened.
      if (view->visible && textOf(view, "songTitle") == title) return view;
    }
    return nullptr;
  }
  static kf::Clip* clip(kf::DisplayObject* view, std::string_view name) {
    return view ? dynamic_cast<kf::Clip*>(view->findByName(name)) : nullptr;
  }
  static int frameOf(kf::DisplayObject* view, std::string_view name) {
    kf::Clip* c = clip(view, name);
    return c ? c->currentFrame() : -1;
  }
  kf::DisplayObject* button(int song) { return clip(entry(song), "button"); }
  // The text on the button's current picture.
  std::string buttonText(int song) {
    kf::Clip* b = clip(entry(song), "button");
    return b ? textOf(b->frameContent(b->currentFrame()), "lbl") : "<none>";
  }
  std::string numberText(int song) {
    kf::Clip* icon = clip(entry(song), "numberIcon");
    // Reads the number's picture whether or not it is the one showing, so this text proves
    // something only together with a check of the icon's current frame.
    return icon ? textOf(icon->frameContent(MusicScreen::NUMBER_FRAME), "label") : "<none>";
  }
  // Stars filled, or -1 when a slot shows neither picture.
  int starsShown(int song) {
    kf::DisplayObject* hud = entry(song) ? entry(song)->findByName("starHud") : nullptr;
    // A hidden row counts as no stars at all, which keeps a song not owned (-1) apart from an
    // owned one with no star yet (0).
    if (!hud || !hud->visible) return -1;
    int filled = 0;
    for (int k = 0; k < MusicScreen::STAR_SLOTS; ++k) {
      const int frame = frameOf(hud, "star" + std::to_string(k));
      if (frame != MusicScreen::STAR_EMPTY && frame != MusicScreen::STAR_FILLED) return -1;
      filled += frame == MusicScreen::STAR_FILLED ? 1 : 0;
    }
    return filled;
  }
  // The play look: the number, the play button, every star slot shown.
  void expectPlayLook(int song, int stars) {
    SCOPED_TRACE(song);
    // The assertion ends this helper and not the calling test, so a test goes on to its next check
    // after a missing entry.
    ASSERT_NE(entry(song), nullptr);
    EXPECT_FLOAT_EQ(entry(song)->alpha, 1);
    EXPECT_EQ(frameOf(entry(song), "numberIcon"), MusicScreen::NUMBER_FRAME);
    // Songs are indexed from 0 but numbered from 1 on screen: song 0 shows "1".
    EXPECT_EQ(numberText(song), std::to_string(song + 1));
    EXPECT_EQ(frameOf(entry(song), "button"), MusicScreen::PLAY);
    EXPECT_TRUE(button(song)->visible);
    EXPECT_EQ(starsShown(song), stars);
  }
  static bool owned(int song) { return SI::songData[static_cast<size_t>(song)].hasAcquired; }
};

TEST_F(MusicScreenTest, TheMusicTabOpensTheListAtTheFirstSongWhichTakesNoTapForATenthOfASecond) {
  tap(shell->bottomBar->musicButton);
  ASSERT_EQ(shell->currentContext, Main::SONGS_SCENE);
  MusicScreen& s = screen();
  EXPECT_NEAR(s.menu->y, static_cast<float>(s.menu->initialY), 0.5f);
  EXPECT_EQ(s.menu->firstItemIDPointer, 0);
  EXPECT_EQ(s.menu->totalItens, kLastSong);
  expectPlayLook(0, 0);

  const int32_t hearts = SI::hearts;
  tap(button(0));  // 2 frames after the tab, within the 100 ms
  EXPECT_EQ(SI::hearts, hearts);
  // myInterval holds something other than -1 while the opening pause runs and returns to -1 when
  // it is over, so the first tap was refused because of the pause and not because it missed the
  // button.
  EXPECT_NE(s.myInterval, -1);
  frames(5);
  EXPECT_EQ(s.myInterval, -1);
  tap(button(0));
  // The heart is spent on the tap itself, which makes it the quickest sign that the tap was taken.
  EXPECT_EQ(SI::hearts, hearts - 1);
}

TEST_F(MusicScreenTest, EntriesShowTheStoredStarsAndTheWayToGetASongNotOwned) {
  for (int song = 0; song <= 5; ++song) {
    // The records are written before the list opens, so the entries are filled from them. Song n
    // gets n stars, which covers 0 to 5 in one view.
    SI::writable::songData[static_cast<size_t>(song)].hasAcquired = true;
    SI::writable::songData[static_cast<size_t>(song)].stars = song;
  }
  open();
  for (int song = 0; song <= 5; ++song) expectPlayLook(song, song);

  struct Locked {
    int song;
    int frame;
    const char* text;
  };
  for (const Locked& l : {Locked{kNotesSong, MusicScreen::NOTES_PRICE, "50"},
                          Locked{kDiamondsSong, MusicScreen::DIAMONDS_PRICE, "2"},
                          Locked{kWheelSong, MusicScreen::WHEEL_LOCK, "<none>"},
                          Locked{kLevelSong, MusicScreen::LEVEL_LOCK, "Level 5 required"}}) {
    SCOPED_TRACE(l.song);
    // Reopens the list at each song, since an entry can be found only while it is in view.
    open(l.song);
    ASSERT_NE(entry(l.song), nullptr);
    EXPECT_FLOAT_EQ(entry(l.song)->alpha, MusicScreen::NOT_OWNED_ALPHA);
    EXPECT_EQ(frameOf(entry(l.song), "numberIcon"), MusicScreen::LOCK_FRAME);
    EXPECT_EQ(starsShown(l.song), -1) << "no stars for a song not owned";
    EXPECT_EQ(frameOf(entry(l.song), "button"), l.frame);
    EXPECT_EQ(buttonText(l.song), l.text);
  }
}

TEST_F(MusicScreenTest, APriceIsPaidWhenHeldInFullElseItsShopOpensAndNothingIsSpent) {
  struct Case {
    int song;
    SI::Variable currency;
    // Points at the live balance, so reading it after the tap gives what is left and not the
    // amount set up.
    int32_t* held;
    int32_t amount;
    bool bought;
    int window;  // opened when not bought
  };
  const Case cases[] = {
      {kNotesSong, SI::Variable::notes, &SI::writable::notes, 50, true, 0},
      {kNotesSong, SI::Variable::notes, &SI::writable::notes, 49, false, PopUp::COINS_WINDOW},
      {kDiamondsSong, SI::Variable::diamonds, &SI::writable::diamonds, 2, true, 0},
      {kDiamondsSong, SI::Variable::diamonds, &SI::writable::diamonds, 1, false, PopUp::DIAMONDS_WINDOW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "song " << c.song << " with " << c.amount);
    // The cases share two songs, and a bought one stays owned, so ownership is taken back before
    // each case. Otherwise the 49 notes case would find a play button left by the 50 notes case.
    SI::writable::songData[static_cast<size_t>(c.song)].hasAcquired = false;
    SI::saveSharedVariable(SI::Variable::songData);
    ASSERT_TRUE(SI::setSharedVariable(c.currency, kf::Value(c.amount)));
    open(c.song);
    const int frame = frameOf(entry(c.song), "button");
    // The price looks quiet exactly when the player is short of it; the tap still opens the shop.
    kf::DisplayObject* face = clip(entry(c.song), "button")->frameContent(frame);
    ASSERT_NE(face->getChildByName("disabledLook"), nullptr);
    // With 50 notes for a price of 50 the quiet look is hidden; with 49 it shows. Holding exactly
    // the price counts as enough.
    EXPECT_EQ(face->getChildByName("disabledLook")->visible, !c.bought);
    EXPECT_EQ(kf::childAs<kf::TextField>(face, "lbl")->style.color, c.bought ? 0x1A1550u : 0xB9B4E6u);
    tap(button(c.song));
    EXPECT_EQ(owned(c.song), c.bought);
    if (c.bought) {
      // The amount held equals the price in the bought cases, so the balance must end at exactly
      // 0, both in the live state and in the stored copy checked next.
      EXPECT_EQ(*c.held, 0);
      EXPECT_EQ(Memory::getProperty(c.currency == SI::Variable::notes ? "notes" : "diamonds"), kf::Value(0))
          << "stored";
      EXPECT_EQ(popUpKind(), 0);
      // Checked without reopening the list: the purchase must turn the entry already on screen
      // into the play look.
      expectPlayLook(c.song, 0);
    } else {
      EXPECT_EQ(*c.held, c.amount);
      EXPECT_EQ(popUpKind(), c.window);
      EXPECT_EQ(frameOf(entry(c.song), "button"), frame);
      // The window has to go before the next case, because the list takes no touch while one is
      // open.
      shell->disposePopUpWindow();
    }
  }
}

TEST_F(MusicScreenTest, ALevelSongIgnoresTapsUntilTheLevelGivesIt) {
  open(kLevelSong);
  const int32_t notes = SI::notes, diamonds = SI::diamonds;
  tap(button(kLevelSong));
  EXPECT_EQ(popUpKind(), 0);
  EXPECT_FALSE(owned(kLevelSong));
  EXPECT_EQ(frameOf(entry(kLevelSong), "button"), MusicScreen::LEVEL_LOCK);
  EXPECT_EQ(SI::notes, notes);
  EXPECT_EQ(SI::diamonds, diamonds);

  while (SI::level < 5) SI::getXP(SI::getXPToNextLevel());
  // Gaining a level opens its own window, which would otherwise stay over the list. The list is
  // then reopened so that its entries are filled from the new ownership.
  shell->disposePopUpWindow();
  open(kLevelSong);
  expectPlayLook(kLevelSong, 0);
}

TEST_F(MusicScreenTest, AWheelSongSaysWhereToWinItAndSpendsNothing) {
  // Far more than a priced song costs, so unchanged balances show that the wheel song is not for
  // sale and not merely too dear.
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::notes, kf::Value(100000)));
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::diamonds, kf::Value(1000)));
  open(kWheelSong);
  tap(button(kWheelSong));
  ASSERT_EQ(popUpKind(), PopUp::ALERT_WINDOW);
  const nlohmann::json shown = shell->popUpWindow->snapshot();
  EXPECT_EQ(shown["title"], "LOCKED!");
  EXPECT_EQ(shown["message"], "UNLOCK IT ON THE BONUS WHEEL! KEEP TRYING!");
  EXPECT_EQ(SI::notes, 100000);
  EXPECT_EQ(SI::diamonds, 1000);
  EXPECT_FALSE(owned(kWheelSong));
}

TEST_F(MusicScreenTest, UnderAWindowOrAnAdvertTheListTakesNoTouch) {
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::notes, kf::Value(100000)));
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::diamonds, kf::Value(100)));
  MusicScreen& s = open(kNotesSong);  // both priced songs in view
  const int32_t hearts = SI::hearts;
  const float y = s.menu->y;
  // Tries both ways of touching the list, a tap on each price and a 300 unit drag, then waits 30
  // frames so that a late fling would show too. The balances cover both prices, so only the cover
  // over the list can explain a refusal.
  auto touchEverything = [&] {
    for (int song : {kNotesSong, kDiamondsSong}) tap(button(song));
    runtime->stage().touchDown({384, 700}, 0);
    frames(12);
    runtime->stage().touchMove({384, 400}, 0);
    frames(1);
    runtime->stage().touchUp({384, 400}, 0);
    frames(30);
    EXPECT_FALSE(owned(kNotesSong));
    EXPECT_FALSE(owned(kDiamondsSong));
    EXPECT_EQ(SI::notes, 100000);
    EXPECT_EQ(SI::diamonds, 100);
    EXPECT_EQ(SI::hearts, hearts);
    EXPECT_EQ(s.menu->y, y);
    EXPECT_EQ(s.menu->selectedObj, nullptr);
    EXPECT_EQ(shell->currentContext, Main::SONGS_SCENE);
  };
  tap(button(kWheelSong));
  ASSERT_EQ(popUpKind(), PopUp::ALERT_WINDOW);
  touchEverything();

  // The alert closes first, leaving the advert as the only thing that can block the second pass.
  // The check that it is on screen keeps that pass from running on an uncovered list.
  shell->disposePopUpWindow();
  shell->ads->showRewardedVideo();
  frames(1);
  ASSERT_TRUE(HouseNetwork::onScreen().has_value());
  touchEverything();
}

TEST_F(MusicScreenTest, AnOwnedSongStartsItsRoundWithAHeartAndWithoutOneTheHeartsWindowOpens) {
  open();
  const int32_t played = SI::totalGamesPlayed;
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::hearts, kf::Value(0)));
  tap(button(2));
  EXPECT_EQ(popUpKind(), PopUp::HEARTS_WINDOW);
  // A round begins some time after its tap, so the test waits before concluding that none was
  // started.
  seconds(2);
  EXPECT_EQ(shell->currentContext, Main::SONGS_SCENE);
  EXPECT_EQ(SI::lastSelectedIndex, 0);
  EXPECT_EQ(SI::totalGamesPlayed, played);
  shell->disposePopUpWindow();

  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::hearts, kf::Value(3)));
  tap(button(2));
  // The heart, the games count and the stored song index change with the tap, before the scene
  // does. The loop below waits for the round itself and gives up after 300 frames, so a failure
  // cannot hang.
  EXPECT_EQ(SI::hearts, 2);
  EXPECT_EQ(SI::totalGamesPlayed, played + 1);
  EXPECT_EQ(Memory::getProperty("lastSelectedIndex"), kf::Value(2));
  for (int i = 0; i < 300 && shell->currentContext != Main::GAME_SCENE; ++i) frames(1);
  ASSERT_EQ(shell->currentContext, Main::GAME_SCENE);
  auto* round = dynamic_cast<Game*>(shell->currentScreen.get());
  ASSERT_NE(round, nullptr);
  EXPECT_EQ(round->songIndex, 2);
}

// A double tap on a price: the first buys, the second lands on the play look it left, which waits 0.3 s
// before it takes a tap; a tap on the list still flying from a flick buys nothing.
TEST_F(MusicScreenTest, APriceTappedTwiceBuysOnceAndATapOnAFlyingListBuysNothing) {
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::notes, kf::Value(50)));
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::hearts, kf::Value(3)));
  open(kNotesSong);
  const int32_t played = SI::totalGamesPlayed;
  tap(button(kNotesSong));
  tap(button(kNotesSong));
  EXPECT_TRUE(owned(kNotesSong));
  EXPECT_EQ(SI::notes, 0);
  EXPECT_EQ(SI::hearts, 3) << "no round started";
  EXPECT_EQ(SI::totalGamesPlayed, played);
  frames(17);
  tap(button(kNotesSong));
  EXPECT_EQ(SI::hearts, 2) << "0.3 s on, the play look plays";

  SI::writable::songData[static_cast<size_t>(kNotesSong)].hasAcquired = false;
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::notes, kf::Value(5000)));
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::hearts, kf::Value(3)));
  // Starts well down the catalogue, so the upward flick has room to keep flying instead of meeting
  // an end of the list.
  MusicScreen& s = open(30);
  runtime->stage().touchDown({300, 700}, 0);
  runtime->stage().touchMove({300, 500}, 0);
  frames(3);
  runtime->stage().touchUp({300, 500}, 0);
  frames(3);
  // Negative velocity moves the list up, towards later songs. Without this check, a list that had
  // already stopped would make the refused taps below meaningless.
  ASSERT_LT(s.menu->velocityY, -10);
  // Goes through the views and not the songs, because the songs in view change while the list
  // flies. With 5000 notes held, a price tap that got through would show in the balance.
  for (kf::DisplayObject* view : s.menu->itens) {
    if (view->visible) tap(clip(view, "button"));
  }
  EXPECT_EQ(SI::notes, 5000);
  EXPECT_EQ(SI::hearts, 3);
  EXPECT_EQ(popUpKind(), 0);
}

TEST_F(MusicScreenTest, LeavingStoresThePositionTheListReopensAt) {
  MusicScreen& s = open(60);
  const float y = s.menu->y;
  shell->switchScene(Main::HOME_SCENE);
  // The position is stored as a whole number, so the exact comparison after reopening relies on y
  // having no fraction here.
  EXPECT_EQ(SI::musicScreenScrollerPosition, static_cast<int32_t>(y));
  EXPECT_EQ(Memory::getProperty("musicScreenScrollerPosition"), kf::Value(static_cast<int32_t>(y)));
  shell->switchScene(Main::SONGS_SCENE);
  EXPECT_EQ(screen().menu->y, y);
  EXPECT_NE(entry(60), nullptr);
}

// The window back end draws every frame: a refilled entry's new texts are laid out and rasterised there,
// once each, which is measured here and not held to zero. The frames themselves allocate nothing.
TEST_F(MusicScreenTest, AFlingThroughTheWholeCatalogueAllocatesNothing) {
  // Owning every third song mixes play looks and locked looks, so refilled views keep changing
  // between them during the fling.
  for (int song = 0; song <= kLastSong; song += 3)
    SI::writable::songData[static_cast<size_t>(song)].hasAcquired = true;
  MusicScreen& s = open();
  DynScroller& list = *s.menu;
  kf::DrawList drawn;
  kf::RasterCache& cache = kf::RasterCache::shared();
  const kf::Stage& stage = runtime->stage();
  long drawing = 0;
  int refills = 0;
  auto frame = [&](testsupport::CountAllocations& counting) {
    const int first = list.firstItemIDPointer;
    runtime->step();
    // Counts the entries passed in either direction: a first item going from 12 to 10 adds 2.
    refills += std::abs(list.firstItemIDPointer - first);
    // Drawing is measured apart from the step, so that its allocations can be taken off the total
    // at the end.
    const long before = counting.count();
    cache.beginFrame();
    drawn.build(stage, stage.designToScreen(), 640, 1136, cache);
    drawing += counting.count() - before;
  };
  auto flick = [&](testsupport::CountAllocations& counting, float from, float to) {
    runtime->stage().touchDown({384, from}, 0);
    frame(counting);
    runtime->stage().touchMove({384, to}, 0);
    frame(counting);
    runtime->stage().touchUp({384, to}, 0);
    // Runs until the list stops, or for 90 frames at most, so the next flick normally starts from
    // rest.
    for (int i = 0; i < 90 && list.velocityY != 0; ++i) frame(counting);
  };
  {
    testsupport::CountAllocations warmUp;  // the first escape makes the tween the later ones reuse
    flick(warmUp, 400, 700);
    for (int i = 0; i < 60; ++i) frame(warmUp);
  }
  // Clears what the warm-up added, because the counts below must cover the measured run alone.
  drawing = 0;
  refills = 0;
  long total = 0;
  {
    testsupport::CountAllocations counting;
    // Flicks to within 1 of the bottom limit, where y is smallest, then lets the list settle
    // before going back up. The cap of 60 flicks ends the loop if the list stops advancing.
    for (int i = 0; i < 60 && list.y > list.bottomLimit() + 1; ++i) flick(counting, 800, 300);
    for (int i = 0; i < 60; ++i) frame(counting);
    for (int i = 0; i < 60 && list.y < static_cast<float>(list.initialY) - 1; ++i) flick(counting, 300, 800);
    for (int i = 0; i < 60; ++i) frame(counting);
    total = counting.count();
  }
  EXPECT_FLOAT_EQ(list.y, static_cast<float>(list.initialY));
  // Guards against an empty pass: the first item must travel nearly the whole catalogue down and
  // back. With a last index of 100, more than 184 refills would be needed.
  EXPECT_GT(refills, 2 * (kLastSong - 8));
  EXPECT_EQ(total - drawing, 0) << "allocations in the frames";
  std::printf("[ note     ] drawing: %ld allocations over %d refills\n", drawing, refills);
}

}  // namespace
}  // namespace topbartest
