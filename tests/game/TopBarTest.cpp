// The top bar: the heart refill and the running date, the counters and the level fill, taps, and
// spending a heart to start a round.
#include <algorithm>
#include <string>
#include <vector>

#include "TopBarFixture.h"
#include "keyfall/music/Songs.h"
#include "keyfall/player/SharedInterfaceWritable.h"
#include "lumen/Log.h"

namespace topbartest {
namespace {

// In milliseconds, the unit of DateTime moments and plusMillis().
constexpr int64_t kMinute = 60'000;

class TopBarTest : public TopBarFixture {};

// Follows the refill from the unanswered date request to the end of the first span. With no
// earlier life date, the answer gives a heart at once and starts a five-minute span.
TEST_F(TopBarTest, FirstStartGivesAHeartAndAFiveMinuteCountdownOnceTheDateArrives) {
  reachHome();
  EXPECT_EQ(shell->dateStatus, Main::DATE_STATUS_UNCHECKED);
  EXPECT_EQ(SI::hearts, 20);
  EXPECT_FALSE(heartsTag()->visible);
  EXPECT_EQ(textOf(bar().heartsContainer, "label"), "20");

  frames(1);  // the device clock answers
  EXPECT_EQ(shell->dateStatus, Main::DATE_STATUS_RETRIEVED);
  EXPECT_EQ(SI::hearts, 21);
  EXPECT_EQ(textOf(bar().heartsContainer, "label"), "21");
  EXPECT_TRUE(heartsTag()->visible);
  // The span's first second is already taken off when the date arrives, so the tag never starts at
  // 05:00.
  EXPECT_EQ(heartsTagText(), "04:59");
  ASSERT_TRUE(SI::lastLifeDate && SI::lastDate);
  EXPECT_EQ(Memory::getProperty("lastLifeDate").asDate(), *SI::lastLifeDate);  // stored at once

  seconds(1);
  EXPECT_EQ(heartsTagText(), "04:58");
  // With the second above this makes 299, which brings 04:59 down to 00:00. The heart comes on the
  // tick after that, not on this one.
  seconds(298);
  EXPECT_EQ(heartsTagText(), "00:00");
  EXPECT_EQ(SI::hearts, 21);
  seconds(1);  // the span ends: a heart, and the next span starts at once
  EXPECT_EQ(SI::hearts, 22);
  EXPECT_EQ(heartsTagText(), "04:59");
}

TEST_F(TopBarTest, TheTickAdvancesTheStoredAndTheFetchedDateAsOneValue) {
  reachHome();
  frames(1);
  const kf::DateTime start = *SI::lastDate;
  EXPECT_EQ(DateGetter::state.lastFetchedDate, SI::lastDate);
  seconds(3);
  // Three ticks of 1000 milliseconds each, with no drift from the frames.
  EXPECT_EQ(SI::lastDate->unixMillis - start.unixMillis, 3000);
  EXPECT_EQ(DateGetter::state.lastFetchedDate, SI::lastDate);
  // Long enough to cross the end of a five-minute span, where the dates are most likely to part.
  seconds(300);  // through the tick that ends a span and the tick that starts the next
  EXPECT_EQ(DateGetter::state.lastFetchedDate, SI::lastDate);
  // The new span's stamp is the date of its start, so the countdown agrees with the running date.
  ASSERT_TRUE(bar().timeDifference);
  // The arguments 0 and 5 stand for the five-minute span, counted from the stored stamp. The bar's
  // own countdown value must be the same.
  EXPECT_EQ(SI::getTimeDifference(SI::lastLifeDate, 0, 5), bar().timeDifference);
}

// A date fetch after time away from the bars: a span that has not run out goes on, one that has gives
// exactly one heart and a fresh span.
TEST_F(TopBarTest, ADateFetchAfterTimeAwayGivesAtMostOneHeart) {
  struct Case {
    const char* what;
    int64_t awayMillis;  // from the start of the current span to the new date
    int32_t heartsBefore;
    int32_t heartsAfter;
    const char* tag;
  };
  // Two minutes away leaves 3:00 of the span, shown as 02:59 after the first tick. Exactly five
  // minutes counts as run out, and so does a date before the span's start. At 99 hearts none is
  // added, yet a fresh span still begins.
  const Case cases[] = {
      {"an hour away", 60 * kMinute, 21, 22, "04:59"},
      {"two minutes away", 2 * kMinute, 21, 21, "02:59"},
      {"exactly five minutes", 5 * kMinute, 21, 22, "04:59"},
      {"a clock set back", -kMinute, 21, 22, "04:59"},
      {"an hour away at 99 hearts", 60 * kMinute, 99, 99, "04:59"},
  };
  reachHome();
  frames(1);
  // The baseline for the timer check: a fetch that started a second countdown without stopping the
  // first would raise this count.
  const int timersAtHome = runtime->timers().active();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the running date left by the one before, so the time away is relative
    // and the cases do not depend on a fixed date.
    const kf::DateTime spanStart = *SI::lastDate;
    ASSERT_TRUE(SI::setSharedVariable(SI::Variable::lastLifeDate, kf::Value(spanStart)));
    ASSERT_TRUE(SI::setSharedVariable(SI::Variable::hearts, kf::Value(c.heartsBefore)));
    // The stamp and the hearts must be set before this call, which judges the span by them.
    dateArrives(spanStart.plusMillis(c.awayMillis));
    EXPECT_EQ(SI::hearts, c.heartsAfter);
    EXPECT_EQ(heartsTagText(), c.tag);
    EXPECT_NE(bar().myInterval, -1);
    EXPECT_EQ(runtime->timers().active(), timersAtHome)
        << "one countdown timer, however often the date arrives";
  }
}

TEST_F(TopBarTest, ARefusedTimeServiceLeavesTheRefillStopped) {
  // Set before the bar exists, because the bar asks for the date when it is created. The
  // connection is refused, so the request ends in an error instead of an answer from the device
  // clock.
  DateGetter::state.serviceUrl = "http://127.0.0.1:1/time/scripts/clock-8/time_request.php";
  reachHome();
  waitForDateAnswer();
  EXPECT_EQ(shell->dateStatus, Main::DATE_STATUS_ERROR);
  // Noted after the error. Ten seconds without a change show that neither the date nor the refill
  // is ticking.
  const std::optional<kf::DateTime> dateBefore = SI::lastDate;
  seconds(10);
  EXPECT_EQ(SI::hearts, 20);
  EXPECT_FALSE(heartsTag()->visible);
  EXPECT_EQ(SI::lastDate, dateBefore);
  // -1 means that no countdown timer is running.
  EXPECT_EQ(bar().myInterval, -1);
}

TEST_F(TopBarTest, CountersShowTheEconomyInKFormat) {
  reachHome();
  struct Case {
    int32_t notes;
    const char* shown;
  };
  // Five digits are still shown in full. From six on, the thousands are cut and not rounded, so
  // 999999 reads 999K and not 1000K.
  for (const Case& c : {Case{0, "0"}, Case{99999, "99999"}, Case{123456, "123K"}, Case{999999, "999K"}}) {
    // The reporting setter is used because the label is read straight after it, with no frame in
    // between.
    ASSERT_TRUE(SI::setSharedVariableAndReport(SI::Variable::notes, kf::Value(c.notes)));
    EXPECT_EQ(textOf(bar().notesContainer, "label"), c.shown);
  }
  SI::getItem(SI::Item::Diamonds, 7);
  EXPECT_EQ(textOf(bar().diamondsContainer, "label"), "7");
  SI::loseItem(SI::Item::Hearts, 5);
  // No frame has run since the bar appeared, so the first refill heart has not come yet and 20
  // less 5 gives 15.
  EXPECT_EQ(textOf(bar().heartsContainer, "label"), "15");
  // Text that is not a number is ignored, and the last good value stays on the label.
  bar().updateDisplay("notes", "not a number");
  EXPECT_EQ(textOf(bar().notesContainer, "label"), "999K");
}

// Raises the level by two at once and watches the bar frame by frame, since it must show level 2
// on the way instead of jumping from 1 to 3.
TEST_F(TopBarTest, TheLevelFillStepsThroughEveryLevelGained) {
  reachHome();
  kf::DisplayObject* filling = part(bar().levelContainer, "filling");
  kf::DisplayObject* icon = part(bar().levelContainer, "icon");
  ASSERT_TRUE(filling && icon);
  EXPECT_EQ(bar().shownLevel(), 1);
  EXPECT_EQ(textOf(icon, "label"), "1");

  SI::writable::level = 3;
  // The level has to be set first, as the need is that of the current level. Half of it should
  // leave the fill at 0.5.
  SI::writable::xp = SI::getXPToNextLevel() / 2;
  // The bar learns of the values written above only here.
  bar().updateDisplay("xp", std::to_string(SI::xp));
  std::vector<int> shown{bar().shownLevel()};
  // Starts at a full bar and keeps the smallest fill seen on a frame where the level rises, so 0
  // means it was emptied there.
  float lowestAfterStep = 1;
  for (int i = 0; i < 60; ++i) {
    frames(1);
    if (bar().shownLevel() != shown.back()) {
      shown.push_back(bar().shownLevel());
      EXPECT_FLOAT_EQ(icon->scaleX, 0.6f) << "the level pops as it rises";
      lowestAfterStep = std::min(lowestAfterStep, filling->scaleX);
    }
  }
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 3}));
  EXPECT_FLOAT_EQ(lowestAfterStep, 0) << "the fill empties after each level";
  EXPECT_EQ(textOf(icon, "label"), "3");
  EXPECT_NEAR(filling->scaleX, 0.5, 0.01);
  EXPECT_FLOAT_EQ(icon->scaleX, 1);

  // A level gained through the economy steps the same way.
  SI::getXP(SI::getXPToNextLevel());
  // Closes any window that the level gain has opened before the fill runs on.
  shell->disposePopUpWindow();
  seconds(1);
  EXPECT_EQ(bar().shownLevel(), 4);
}

TEST_F(TopBarTest, TappingACounterOpensItsWindowUnlessTapsAreOff) {
  reachHome();
  frames(1);
  struct Case {
    kf::DisplayObject* target;
    int kind;
  };
  // Different parts of a counter, such as its button, label and icon, lead to the same window. The
  // pointers stay good through the loop because the bar is not replaced.
  const Case cases[] = {
      {part(bar().levelContainer, "filling"), PopUp::LEVEL_INFO_WINDOW},
      {part(bar().levelContainer, "icon"), PopUp::LEVEL_INFO_WINDOW},
      {part(bar().heartsContainer, "plusBtn"), PopUp::HEARTS_WINDOW},
      {part(bar().heartsContainer, "label"), PopUp::HEARTS_WINDOW},
      {part(bar().heartsContainer, "icon"), PopUp::HEARTS_WINDOW},
      {part(bar().notesContainer, "plusBtn"), PopUp::COINS_WINDOW},
      {part(bar().diamondsContainer, "label"), PopUp::DIAMONDS_WINDOW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target ? c.target->parent()->name + "." + c.target->name : "missing part");
    tap(c.target);
    EXPECT_EQ(popUpKind(), c.kind);
    // Closed after each tap, so that the kind read next can only come from the next tap.
    shell->disposePopUpWindow();
  }

  // With taps off, the same button opens nothing and the kind reads 0. Turning them on again shows
  // that the switch made the difference.
  bar().setTaps(TopBar::Taps::Off);
  tap(part(bar().heartsContainer, "plusBtn"));
  EXPECT_EQ(popUpKind(), 0);
  bar().setTaps(TopBar::Taps::On);
  tap(part(bar().heartsContainer, "plusBtn"));
  EXPECT_EQ(popUpKind(), PopUp::HEARTS_WINDOW);
}

// Spending happens at once: the heart, the stored game count, the reported score and the start
// sound are all there before a frame runs. Only the change of scene waits for the falling heart.
TEST_F(TopBarTest, SpendingAHeartCountsTheGameAndStartsTheRoundWhenTheHeartHasFallen) {
  reachHome();
  frames(1);
  // One heart is the least that still starts a round.
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::hearts, kf::Value(1)));
  // Throws away the notes started so far, so that the list taken after the drop holds only the
  // start sequence.
  MMLManager::takeStartedNotes();
  std::vector<std::string> log;
  Log::setSink([&log](std::string_view line) { log.emplace_back(line); });

  bar().dropLifeAndStartSong();
  // Taken down before the local log can go out of scope, as the sink holds a reference to it.
  Log::setSink({});
  EXPECT_EQ(SI::hearts, 0);
  EXPECT_EQ(textOf(bar().heartsContainer, "label"), "0");
  EXPECT_EQ(SI::totalGamesPlayed, 1);
  EXPECT_EQ(Memory::getProperty("totalGamesPlayed").asInteger(), 1);
  EXPECT_NE(std::find(log.begin(), log.end(), "SCORE REPORTED: grp.KeyfallDuo.GamesPlayed,1"), log.end());
  const auto started = MMLManager::takeStartedNotes();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].text, Songs::START_GAME_SEQUENCE);
  EXPECT_TRUE(bar().dropIcon->visible);
  EXPECT_TRUE(DynEvent::records().empty()) << "nothing answers a touch while the heart falls";

  // The fall takes 0.6 seconds, which is 36 frames. After 34 the home scene still stands, and two
  // frames later the round has begun.
  frames(kFramesPerSecond * 6 / 10 - 2);
  EXPECT_EQ(shell->currentContext, Main::HOME_SCENE);
  frames(2);
  EXPECT_EQ(shell->currentContext, Main::GAME_SCENE);
  EXPECT_EQ(shell->topBar, nullptr);

  // In the round the current date stands still: no bar ticks it.
  const std::optional<kf::DateTime> date = SI::lastDate;
  seconds(2);
  EXPECT_EQ(SI::lastDate, date);
}

// The heart check comes before any spending, so an empty count opens the shop and leaves the
// hearts, the game count and the falling icon alone.
TEST_F(TopBarTest, WithoutAHeartTheHeartsShopOpensAndNothingIsSpent) {
  reachHome();
  frames(1);
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::hearts, kf::Value(0)));
  bar().dropLifeAndStartSong();
  EXPECT_EQ(popUpKind(), PopUp::HEARTS_WINDOW);
  EXPECT_EQ(SI::hearts, 0);
  EXPECT_EQ(SI::totalGamesPlayed, 0);
  EXPECT_FALSE(bar().dropIcon->visible);
  // Longer than the 0.6 seconds of the fall, so a round started by mistake would show here.
  seconds(1);
  EXPECT_EQ(shell->currentContext, Main::HOME_SCENE);
}

TEST_F(TopBarTest, TheBarLivesBesideTheMenuScenesAndGoesWithTheRound) {
  reachHome();
  frames(1);
  // A shared copy keeps the old bar alive after the shell lets go of it, so its parent and timer
  // can still be read.
  const std::shared_ptr<TopBar> first = shell->topBar;
  EXPECT_FLOAT_EQ(first->x, TopBar::iniX);
  EXPECT_FLOAT_EQ(first->y, shell->topY());
  EXPECT_LT(shell->topY(), 0) << "a tall screen: the bar stands above the design";
  EXPECT_NE(first->myInterval, -1);

  shell->switchScene(Main::GAME_SCENE);
  EXPECT_EQ(shell->topBar, nullptr);
  EXPECT_EQ(first->parent(), nullptr);
  EXPECT_EQ(first->myInterval, -1) << "the countdown stops with the bar";
  // Listeners are registered under a context, and none under the bar's may remain, or touches
  // would still be sent to a bar that is gone.
  EXPECT_EQ(std::count_if(DynEvent::records().begin(), DynEvent::records().end(),
                          [](const DynEventStruct& r) { return r.context == TopBar::topBarContext; }),
            0);

  shell->switchScene(Main::GAME_OVER_SCENE);
  ASSERT_NE(shell->topBar, nullptr);
  EXPECT_EQ(shell->dateStatus, Main::DATE_STATUS_UNCHECKED) << "each new bar asks for the date";
  // A plain pointer is enough, as it is only compared to see whether the next scene kept the same
  // bar.
  TopBar* second = shell->topBar.get();
  shell->switchScene(Main::HOME_SCENE);
  EXPECT_EQ(shell->topBar.get(), second) << "the same bar goes on between barred scenes";
}

}  // namespace
}  // namespace topbartest
