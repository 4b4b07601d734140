// The window itself and the shell's window callbacks: buttons, replacement, texts, the inbox, the video
// offer and its reward, the level windows.
#include <algorithm>

#include "game/PopUpTestKit.h"
#include "keyfall/music/Songs.h"
#include "lumen/Log.h"
#include "native/AdManager.h"
#include "support/SongQuery.h"

namespace popuptest {
namespace {

// The tests drive the shell and its one pop-up window together. A window is opened through the
// fixture or a shell callback, touched through the stage or moved on by frames, and then judged by
// the shell's pointer, the window's snapshot and the player's state in SI. Much of that state is
// global, so the order of calls within a test matters: what is set before opening decides what the
// window shows.
class PopUpWindowTest : public PopUpFixture {
 protected:
  // Counts the entries of the global event records that carry the window's context. A listener
  // that outlives its window shows up here even after the window itself is gone.
  int popUpListeners() const {
    const auto& records = DynEvent::records();
    return static_cast<int>(std::count_if(records.begin(), records.end(), [](const DynEventStruct& r) {
      return r.context == PopUp::popUpContext;
    }));
  }
  // Sets the cached flag on the network object directly, so no video has to load. Call it before
  // onDiamondOffer, which without a video opens the OOPS! window instead of the offer.
  void videoReady() { shell->ads->network(AdManager::ADMOB)->hasCachedRewardedVideo = true; }
  // The song reaching level 2 grants.
  static int32_t levelTwoSong() { return testsupport::firstSongPricedIn(SI::PRICING_TYPE_LEVEL, 2); }
};

TEST_F(PopUpWindowTest, AButtonActsOnlyWhenReleasedOverItself) {
  open(PopUp::ALERT_WINDOW, "OOPS!", "Text");
  kf::DisplayObject* ok = find("okBtn");
  ASSERT_NE(ok, nullptr);
  // Measured once while the button is at rest, because a press scales it to 0.8; every later touch
  // aims at this same point.
  const kf::Point centre = centreOf(ok);
  kf::Stage& stage = runtime->stage();

  // Pressed, then the pointer slides off before it lifts: nothing happens and the button is restored.
  stage.touchDown(centre, 0);
  EXPECT_FLOAT_EQ(ok->scaleX, 0.8f);
  stage.touchMove({40, 40}, 0);
  // The scale is back as soon as the pointer leaves, before the lift, so the touchUp that follows
  // finds no press to complete.
  EXPECT_FLOAT_EQ(ok->scaleX, 1.0f);
  stage.touchUp({40, 40}, 0);
  EXPECT_EQ(kind(), PopUp::ALERT_WINDOW);

  // Pressed beside the button and released over it: no press was held.
  stage.touchDown({40, 40}, 0);
  stage.touchUp(centre, 0);
  EXPECT_EQ(kind(), PopUp::ALERT_WINDOW);

  // Pressed and released over it: the window closes and its listeners go with it.
  EXPECT_EQ(popUpListeners(), 3);
  stage.touchDown(centre, 0);
  stage.touchUp(centre, 0);
  EXPECT_EQ(shell->popUpWindow, nullptr);
  EXPECT_EQ(windowsOnScreen(), 0);
  EXPECT_EQ(popUpListeners(), 0);
}

// The desktop's Escape key: what the window's close button does, for every kind, even mid-press.
TEST_F(PopUpWindowTest, TheCloseKeyActsAsTheCloseButtonOfEveryKind) {
  // Both counters live outside the loop and add up over all kinds, so the totals at the end also
  // show that no other kind ran a callback.
  int yes = 0;
  int no = 0;
  // Relies on the kinds being consecutive numbers between these two. A kind added outside that
  // range would not be tested here.
  for (int kind = PopUp::LEVEL_INFO_WINDOW; kind <= PopUp::MESSAGE_WINDOW; ++kind) {
    shell->showPopUpWindow(kind, "TITLE", "Text", 1, {.yes = [&yes] { ++yes; }, .no = [&no] { ++no; }});
    frames(15);
    // Puts a finger on yes without lifting it, so the close key arrives while a press is held.
    if (kind == PopUp::TWO_WAY_CHOICE_WINDOW) runtime->stage().touchDown(centreOf(find("yesBtn")), 0);
    EXPECT_TRUE(window().pressCloseButton()) << "kind " << kind;
    EXPECT_EQ(shell->popUpWindow, nullptr) << "kind " << kind;
    EXPECT_EQ(windowsOnScreen(), 0) << "kind " << kind;
    EXPECT_EQ(popUpListeners(), 0) << "kind " << kind;
    // Ends the touch that the two-way case left down, so the next kind starts with none held. For
    // the other kinds it is a lift without a press.
    runtime->stage().touchUp({384, 512}, 0);
  }
  EXPECT_EQ(yes, 0) << "the held yes button did not act";
  EXPECT_EQ(no, 1) << "the two-way window closed as its no button does";
}

TEST_F(PopUpWindowTest, TheBackdropTakesTouchesAwayFromTheSceneBeneath) {
  open(PopUp::ALERT_WINDOW, "OOPS!", "Text");
  // The visible area starts above y = 0 by the additional height. With 100 extra units, top would
  // be -100 and the first point below would lie at y = -95.
  const float top = -Screen::getAdditionalHeight();
  for (const kf::Point p : {kf::Point{10, top + 5}, kf::Point{384, 1020}, kf::Point{760, 300}}) {
    kf::DisplayObject* hit = runtime->stage().hitTest(p);
    ASSERT_NE(hit, nullptr);
    bool insideWindow = false;
    // The hit may be a deeply nested child, so the walk goes up through the parents and accepts
    // the window anywhere on the way to the root.
    for (kf::DisplayObject* n = hit; n; n = n->parent()) insideWindow |= n == shell->popUpWindow.get();
    EXPECT_TRUE(insideWindow) << p.x << "," << p.y;
  }
}

TEST_F(PopUpWindowTest, OpeningAWindowReplacesTheOpenOneAndStopsItsCountdown) {
  dateArrived();
  // A bonus dated one minute before the service date leaves a wait still to run, which is why the
  // diamonds window starts a timer.
  ASSERT_TRUE(
      SI::setSharedVariable(SI::Variable::lastDiamondBonusDate, kf::Value(kServiceDate.plusMillis(-60000))));
  // Taken after the date has arrived and before any window opens, so the later counts measure the
  // windows' own timers against whatever else is running.
  const int timersBefore = runtime->timers().active();
  open(PopUp::DIAMONDS_WINDOW);
  EXPECT_EQ(runtime->timers().active(), timersBefore + 1);

  // Short of diamonds in the notes shop opened from here: the diamonds shop takes its place.
  open(PopUp::COINS_WINDOW);
  EXPECT_EQ(runtime->timers().active(), timersBefore);
  buy(0);
  EXPECT_EQ(kind(), PopUp::DIAMONDS_WINDOW);
  EXPECT_EQ(windowsOnScreen(), 1);
  // Three is the count for a single window, so the replaced ones have taken their listeners with
  // them; a leftover set would raise it.
  EXPECT_EQ(popUpListeners(), 3);
  EXPECT_EQ(runtime->timers().active(), timersBefore + 1);

  open(PopUp::ALERT_WINDOW, "A", "B");
  EXPECT_EQ(windowsOnScreen(), 1);
  EXPECT_EQ(runtime->timers().active(), timersBefore);
  shell->disposePopUpWindow();
  EXPECT_EQ(windowsOnScreen(), 0);
}

// Only text outside tags is raised. The colour value '#00aa00' has to stay as written while the
// words around it change, and the same must hold in the text field of a real message.
TEST_F(PopUpWindowTest, TextsShowInUpperCaseAndColourMarkupKeepsItsColours) {
  const std::pair<std::string, std::string> table[] = {
      {"Watch a video", "WATCH A VIDEO"},
      {"You've got <font color = '#00aa00'>5 extra lifes!</font>",
       "YOU'VE GOT <font color = '#00aa00'>5 EXTRA LIFES!</font>"},
      {"1 < 2 and 3 > 2", "1 < 2 and 3 > 2"},  // a '<' closed by a later '>' reads as a tag
      {"a < b", "A < B"},                      // an unclosed '<' is plain text
      {"über", "üBER"},                        // bytes beyond ASCII pass untouched
  };
  for (const auto& [in, out] : table) EXPECT_EQ(PopUp::toDisplayCase(in), out) << in;

  (void)SI::receiveMessage(
      "Welcome!", "Welcome to Keyfall!\n You have received <font color = '#00AA00'>5 extra lifes!</font>", -1,
      SI::ITEM_HEARTS, 5);
  shell->onMessageButton();
  frames(15);
  auto* msg = dynamic_cast<kf::TextField*>(find("msg"));
  ASSERT_NE(msg, nullptr);
  // The field keeps the tag in its markup, whereas the snapshot checked below gives the same
  // message with the tag stripped.
  EXPECT_TRUE(msg->isRich());
  EXPECT_EQ(msg->markup(),
            "WELCOME TO KEYFALL!\n YOU HAVE RECEIVED <font color = '#00AA00'>5 EXTRA LIFES!</font>");
  EXPECT_EQ(window().snapshot(),
            (nlohmann::json{{"kind", 10},
                            {"title", "WELCOME!"},
                            {"message", "WELCOME TO KEYFALL!\n YOU HAVE RECEIVED 5 EXTRA LIFES!"},
                            {"icon", 1}}));
}

TEST_F(PopUpWindowTest, TheInboxGrantsTheOldestMessageOnceAndThenReportsItEmpty) {
  (void)SI::receiveMessage("Notes for you", "Enjoy", -1, SI::ITEM_COINS, 30);
  (void)SI::receiveMessage("Hearts", "More", -1, SI::ITEM_HEARTS, 2);
  shell->onMessageButton();
  EXPECT_EQ(window().snapshot(),
            (nlohmann::json{{"kind", 10}, {"title", "NOTES FOR YOU"}, {"message", "ENJOY"}, {"icon", 2}}));
  EXPECT_EQ(frameOf(find("icon")), 2);
  // The grant comes with opening the message, without a press on any of the window's buttons. The
  // older message goes first and the hearts wait in the list.
  EXPECT_EQ(SI::notes, 30);
  EXPECT_EQ(SI::messages.size(), 1u);

  shell->onMessageButton();
  // The second message adds its 2 to the 20 hearts held before.
  EXPECT_EQ(SI::hearts, 22);
  shell->onMessageButton();
  EXPECT_EQ(window().snapshot(), (nlohmann::json{{"kind", 5},
                                                 {"title", "NO MESSAGES"},
                                                 {"message", "YOU HAVEN'T RECEIVED ANY\n NEW MESSAGES."},
                                                 {"icon", 1}}));
  EXPECT_EQ(frameOf(find("icon")), 1) << "no icon given shows the first picture";
  EXPECT_EQ(SI::notes, 30);
  EXPECT_EQ(SI::hearts, 22);
}

TEST_F(PopUpWindowTest, TheVideoOfferAsksYesOrNoAndItsRewardIsGrantedOnce) {
  shell->onDiamondOffer();
  EXPECT_EQ(window().snapshot()["title"], "OOPS!") << "no network has loaded a video yet";

  videoReady();
  shell->onDiamondOffer();
  EXPECT_EQ(window().snapshot(), (nlohmann::json{{"kind", 6},
                                                 {"title", "FREE DIAMOND"},
                                                 {"message", "WATCH A VIDEO TO GET A FREE DIAMOND?"},
                                                 {"icon", 1}}));
  frames(15);
  // A reward counts only against an offer accepted with yes. The offer is open here but not
  // answered, so the call changes nothing.
  shell->onReward();  // no accepted offer yet
  EXPECT_EQ(SI::diamonds, 0);
  const int videosShown = shell->ads->videoTimes;
  press(find("yesBtn"));
  EXPECT_EQ(shell->ads->videoTimes, videosShown + 1) << "yes plays the video";
  EXPECT_EQ(kind(), PopUp::TWO_WAY_CHOICE_WINDOW) << "the choice stays open while the video plays";

  // The first report grants the diamond and replaces the choice with the HOORAY! window. It also
  // uses up the accepted offer, so the second report leaves the total at 1.
  shell->onVideoRewarded();
  shell->onVideoRewarded();  // the service reports twice
  EXPECT_EQ(SI::diamonds, 1);
  EXPECT_EQ(window().snapshot(),
            (nlohmann::json{
                {"kind", 10}, {"title", "HOORAY!"}, {"message", "YOU'VE GOT 1 FREE DIAMOND!"}, {"icon", 3}}));

  shell->onDiamondOffer();
  frames(15);
  press(find("noBtn"));
  EXPECT_EQ(shell->popUpWindow, nullptr);
  shell->onVideoRewarded();
  EXPECT_EQ(SI::diamonds, 1) << "an offer turned down grants nothing";
}

TEST_F(PopUpWindowTest, OnTheBonusWheelTheOfferIsAnExtraSpinThatClearsTheLastSpin) {
  videoReady();
  // The scene decides which offer is made, so the context has to be set before the call.
  shell->currentContext = Main::BONUS_SCENE;
  shell->onDiamondOffer();
  EXPECT_EQ(window().snapshot()["title"], "EXTRA SPIN!");
  EXPECT_EQ(window().snapshot()["message"], "WATCH A VIDEO TO GET AN EXTRA SPIN?");
  EXPECT_FALSE(find("icon")->visible);

  // Gives the last spin a date, so that finding it empty after the reward proves the reward
  // cleared it.
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::lastBonusDate, kf::Value(kServiceDate)));
  frames(15);
  press(find("yesBtn"));
  // Calls the reward step directly. It takes effect here because yes was pressed just before,
  // unlike the early call in the diamond test.
  shell->onReward();
  EXPECT_EQ(SI::diamonds, 0);
  EXPECT_FALSE(SI::lastBonusDate);
  EXPECT_EQ(window().snapshot(),
            (nlohmann::json{
                {"kind", 5}, {"title", "HOORAY!"}, {"message", "YOU'VE GOT AN EXTRA SPIN!"}, {"icon", 1}}));
}

TEST_F(PopUpWindowTest, TheLevelWindowShowsTheNextLevelsRewards) {
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::xp, kf::Value(50)));
  open(PopUp::LEVEL_INFO_WINDOW);
  EXPECT_EQ(text("levelLabel"), "1");
  EXPECT_EQ(text("xpLabel"), "50/100");
  // The bar's scale is the share of the level reached: 50 of 100 gives 0.5.
  EXPECT_FLOAT_EQ(find("progressBar")->scaleX, 0.5f);
  EXPECT_TRUE(find("item0")->visible);
  EXPECT_EQ(textOf(find("item0"), "label"),
            std::string(Songs::songInfo[static_cast<size_t>(levelTwoSong())].title));
  EXPECT_EQ(frameOf(find("item0", "icon")), 6);
  EXPECT_EQ(textOf(find("item1"), "label"), "x 270");
  EXPECT_EQ(textOf(find("item2"), "label"), "x 1");

  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::level, kf::Value(30)));
  open(PopUp::LEVEL_INFO_WINDOW);
  EXPECT_FALSE(find("item0")->visible) << "no song after level 29";
  // Both checked figures fit 135 times the next level: 135 × 2 = 270 from level 1 and 135 × 31 =
  // 4185 from level 30. The third item's figure equals the current level instead, 1 and then 30.
  EXPECT_EQ(textOf(find("item1"), "label"), "x 4185");
  EXPECT_EQ(textOf(find("item2"), "label"), "x 30");
}

TEST_F(PopUpWindowTest, ALevelUpOpensItsWindowWithTheRewardsJustGranted) {
  // 100 is exactly what level 1 asks for, as the 50/100 label of the level window shows, so this
  // call raises the level by one.
  SI::getXP(100);
  ASSERT_EQ(SI::level, 2);
  ASSERT_NE(shell->popUpWindow, nullptr);
  EXPECT_EQ(kind(), PopUp::LEVEL_UP_WINDOW);
  EXPECT_FALSE(shell->tempPool) << "the window takes the hand-off";
  EXPECT_EQ(text("levelLabel"), "1") << "the old level while it slides in";
  EXPECT_FALSE(find("levelUpText")->visible);
  EXPECT_EQ(textOf(find("item0"), "label"),
            std::string(Songs::songInfo[static_cast<size_t>(levelTwoSong())].title));
  EXPECT_EQ(textOf(find("item1"), "label"), "x 270");
  EXPECT_EQ(textOf(find("item2"), "label"), "x 1");
  // Read before the frames run, since the text is then moved 60 units from this starting place.
  const float textX = find("levelUpText")->x;
  // These frames cover the slide-in. The new level number and the playing bright clip appear after
  // it, and the text needs the further 30 frames below to reach its place.
  frames(15);
  EXPECT_EQ(text("levelLabel"), "2");
  EXPECT_TRUE(find("bright")->visible);
  EXPECT_TRUE(dynamic_cast<kf::Clip*>(find("bright"))->isPlaying());
  frames(30);
  EXPECT_FLOAT_EQ(find("levelUpText")->x, textX + 60);

  // On the game-over screen the window waits for its count-up.
  shell->disposePopUpWindow();
  // The earlier window is disposed of first, so a null pointer at the end can only mean that this
  // level-up opened none, although the level itself did rise to 3.
  shell->currentContext = Main::GAME_OVER_SCENE;
  SI::getXP(200);
  EXPECT_EQ(SI::level, 3);
  EXPECT_EQ(shell->popUpWindow, nullptr);
}

TEST_F(PopUpWindowTest, StatisticsAndThePlayerIdButton) {
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::totalGamesPlayed, kf::Value(12)));
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::gameCenterID, kf::Value("G:1234")));
  open(PopUp::STATS_WINDOW);
  kf::DisplayObject* rows = find("container");
  const std::string songs = std::to_string(SI::songData.size());
  EXPECT_EQ(textOf(rows, "label0"), std::to_string(SI::getAmountOfUnlockedSongs()) + "/" + songs);
  // Each song counts for five in the total, so ten songs would read 0/50.
  EXPECT_EQ(textOf(rows, "label1"), "0/" + std::to_string(5 * SI::songData.size()));
  EXPECT_EQ(textOf(rows, "label2"), "1/20");
  EXPECT_EQ(textOf(rows, "label3"), "12");
  EXPECT_EQ(text("levelLabel"), "1");
  // The button swaps its own label for the player's id and, unlike the share buttons, leaves the
  // window open.
  press(find("textBtn"));
  EXPECT_EQ(textOf(find("textBtn"), "label"), "ID: G:1234");
  EXPECT_EQ(kind(), PopUp::STATS_WINDOW);
}

TEST_F(PopUpWindowTest, ShareButtonsCloseTheWindowAndShareAPromotionOutsideTheGameOverScreen) {
  std::vector<std::string> lines;
  // The sink holds a reference to the local lines, so it must be reset before the test returns. An
  // ASSERT placed between here and the reset could return early and leave the sink pointing at a
  // dead vector.
  Log::setSink([&](std::string_view line) { lines.emplace_back(line); });
  open(PopUp::SHARE_WINDOW);
  press(find("ttBtn"));
  Log::setSink({});
  EXPECT_EQ(shell->popUpWindow, nullptr);
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) {
                           // Searching backwards from position 0 can match only at the start of
                           // the line, which makes this a prefix test: whatever follows the
                           // hashtag is left open.
                           return l.rfind("TWITTER: Play Keyfall - Starlane edition! #KeyfallStarlane", 0) ==
                                  0;
                         }),
            lines.end());
}

}  // namespace
}  // namespace popuptest
