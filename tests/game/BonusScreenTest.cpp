// The bonus wheel: its prizes, the spin and the slot it stops at, the grant, the hourly countdown against
// the network date, the extra spin and the wheel's reminder.
#include <algorithm>
#include <cmath>
#include <memory>

#include "TopBarFixture.h"
#include "keyfall/bars/BottomBar.h"
#include "keyfall/music/Songs.h"
#include "keyfall/scenes/BonusScreen.h"
#include "lumen/InGameScore.h"
#include "native/AdManager.h"
#include "native/Adapter.h"
#include "native/NotificationManager.h"
#include "native/RecordingNotificationService.h"
#include "support/CountingAllocator.h"

namespace topbartest {
namespace {

using Prize = BonusScreen::Prize;
constexpr int kHearts = BonusScreen::WHEEL_ICON_FRAME_HEARTS;
constexpr int kCoins = BonusScreen::WHEEL_ICON_FRAME_COINS;
constexpr int kDiamonds = BonusScreen::WHEEL_ICON_FRAME_DIAMONDS;
constexpr int kXp = BonusScreen::WHEEL_ICON_FRAME_XP;
constexpr int kSong = BonusScreen::WHEEL_ICON_FRAME_SONG;
constexpr int kInstrument = BonusScreen::WHEEL_ICON_FRAME_INSTRUMENT;

TEST(BonusPrizes, FollowTheLevelAndOneRandomNumber) {
  struct Case {
    int32_t xpToNextLevel, song, instrument;
    double r;
    Prize slot2, slot4, slot6, slot8;
  };
  const Case cases[] = {
      {100, 3, 4, 0.1, {kXp, 12}, {kSong, 0}, {kXp, 16}, {kDiamonds, 5}},  // level 1
      {100, 3, 4, 0.5, {kXp, 12}, {kSong, 0}, {kXp, 16}, {kInstrument, 0}},
      {100, 3, 4, 0.9, {kXp, 12}, {kDiamonds, 3}, {kXp, 16}, {kInstrument, 0}},
      {100, -1, -1, 0.5, {kXp, 12}, {kDiamonds, 3}, {kXp, 16}, {kDiamonds, 5}},  // nothing left to unlock
      {11999, 3, 4, 0.5, {kXp, 1499}, {kSong, 0}, {kXp, 1999}, {kInstrument, 0}},
      {12000, 3, 4, 0.5, {kXp, 1500}, {kSong, 0}, {kXp, 1800}, {kInstrument, 0}},  // an eighth reaches 1500
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.xpToNextLevel << " " << c.song << " " << c.instrument << " " << c.r);
    const BonusScreen::Prizes p = BonusScreen::prizeTable(c.xpToNextLevel, c.song, c.instrument, c.r);
    const BonusScreen::Prizes expected = {
        {{kCoins, 500}, c.slot2, {kHearts, 3}, c.slot4, {kCoins, 900}, c.slot6, {kHearts, 5}, c.slot8}};
    EXPECT_EQ(p, expected);
  }
}

class BonusScreenTest : public TopBarFixture {
 protected:
  void SetUp() override {
    TopBarFixture::SetUp();
    auto recorder = std::make_unique<RecordingNotificationService>();
    reminders_ = recorder.get();
    NotificationManager::getInstance()->setService(std::move(recorder));
    reachHome();
    frames(1);  // the device clock answers for the network date
    ASSERT_TRUE(shell->dateRetrieved());
  }
  void TearDown() override {
    NotificationManager::getInstance()->setService(nullptr);
    TopBarFixture::TearDown();
  }

  static kf::DateTime at(int h, int m, int s) {
    return kf::DateTime::fromLocal({2026, 3, 5, h, m, s, 0}, 60);
  }

  BonusScreen* open() {
    tap(shell->bottomBar->bonusButton);
    return wheel();
  }
  BonusScreen* wheel() { return dynamic_cast<BonusScreen*>(shell->currentScreen.get()); }
  void goHome() { tap(shell->bottomBar->homeButton); }
  std::string label() { return textOf(wheel()->message, "label"); }

  // A tap on the disc's centre, without a frame after it.
  void tapWheel() {
    const kf::Point p = wheel()->roulette->localToGlobal({0, 0});
    runtime->stage().touchDown(p, 0);
    runtime->stage().touchUp(p, 0);
  }

  kf::DisplayObject* pinBox() { return wheel()->pin->getChildByName("collider"); }
  kf::DisplayObject* slotBox(int slot) {
    return wheel()->options[static_cast<size_t>(slot - 1)]->getChildByName("collider");
  }
  // Only the given slots can meet the pin, wherever the disc stops: the pin's box covers the whole
  // disc, and every other slot's box is moved far off.
  void onlyReachable(std::initializer_list<int> slots) {
    kf::DisplayObject* box = pinBox();
    const kf::Rect r = box->contentBounds();
    constexpr float k = 1000;  // grown about its centre
    box->x += (1 - k) * box->scaleX * (r.x + r.width / 2);
    box->y += (1 - k) * box->scaleY * (r.y + r.height / 2);
    box->scaleX *= k;
    box->scaleY *= k;
    for (int s = 1; s <= BonusScreen::SLOT_COUNT; ++s) {
      if (std::find(slots.begin(), slots.end(), s) == slots.end()) slotBox(s)->x += 1e6f;
    }
  }
  void spinToPrize() {
    tapWheel();
    for (int i = 0; i < 2000 && wheel()->currentState != BonusScreen::SCREEN_STATE_GOT_BONUS; ++i) frames(1);
    ASSERT_EQ(wheel()->currentState, BonusScreen::SCREEN_STATE_GOT_BONUS);
  }

  void videosReady(bool ready) {
    for (int id = 0; id < AdManager::NETWORK_COUNT; ++id) {
      if (Adapter* network = shell->ads->network(id)) network->hasCachedRewardedVideo = ready;
    }
  }

  // The extra spin offered, taken, and its video watched to its end (no advert is left over the wheel).
  void watchExtraSpinVideo() {
    shell->onDiamondOffer();
    ASSERT_NE(shell->popUpWindow, nullptr);
    kf::DisplayObject* yes = shell->popUpWindow->container->getChildByName("yesBtn");
    videosReady(false);  // the video plays nowhere: only its end is reported
    frames(15);
    tap(yes);
    videosReady(true);
    shell->onVideoRewarded();
  }

  std::vector<RecordingNotificationService::Pending> pendingWithId(int id) const {
    std::vector<RecordingNotificationService::Pending> v;
    for (const auto& p : reminders_->pending()) {
      if (p.notification.id == id) v.push_back(p);
    }
    return v;
  }

  RecordingNotificationService* reminders_ = nullptr;
};

TEST_F(BonusScreenTest, AtLevelOneTheSlotsShowTheirPrizes) {
  BonusScreen* w = open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->currentState, BonusScreen::SCREEN_STATE_READY_TO_SPIN);
  EXPECT_EQ(w->message->currentFrame(), BonusScreen::MESSAGE_READY);
  EXPECT_EQ(w->prizes[1], (Prize{kXp, 12}));
  EXPECT_EQ(w->prizes[5], (Prize{kXp, 16}));
  for (size_t i = 0; i < w->options.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const Prize& p = w->prizes[i];
    EXPECT_EQ(w->options[i]->currentFrame(), p.kind);
    EXPECT_FLOAT_EQ(w->options[i]->alpha, 1);
    const bool unlock = p.kind == kSong || p.kind == kInstrument;
    EXPECT_EQ(w->amounts[i]->visible, !unlock);
    if (!unlock) {
      EXPECT_EQ(w->amounts[i]->score, p.amount);
    }
    EXPECT_EQ(w->options[i]->getChildByName("icon")->visible, p.kind == kInstrument);
  }
  EXPECT_FALSE(w->extraBtn->visible);
}

// From a start speed S the disc turns S(S+1)/20 degrees before the first search; with no slot at the pin
// it creeps backwards, at most a degree a frame, until one meets it.
TEST_F(BonusScreenTest, TheSpinSlowsByATenthOfADegreeAFrameThenCreepsBackToASlot) {
  BonusScreen* w = open();
  pinBox()->x += 1e6f;
  const auto spinDate = SI::lastDate;
  tapWheel();
  const int s = w->randSpeed;
  EXPECT_GE(s, BonusScreen::MIN_SPEED);
  EXPECT_LT(s, BonusScreen::MIN_SPEED + BonusScreen::SPEED_RANGE);
  EXPECT_EQ(w->currentState, BonusScreen::SCREEN_STATE_SPINNING);
  EXPECT_FLOAT_EQ(shell->bottomBar->alpha, BonusScreen::SPINNING_BAR_ALPHA);
  EXPECT_EQ(SI::lastBonusDate, spinDate);
  EXPECT_TRUE(SI::hasExtraSpin);
  const auto reminder = pendingWithId(BonusScreen::REMINDER_ID);
  ASSERT_EQ(reminder.size(), 1u);
  EXPECT_EQ(reminder[0].notification.title, "Your wheel bonus is ready! Come get it!");
  EXPECT_EQ(reminder[0].notification.tickerText, "Starlane");
  EXPECT_EQ(reminder[0].notification.delay, 3600);

  const float start = w->wheel->rotation;
  bool ticked = false;
  for (int i = 0; i < s; ++i) {
    frames(1);
    ticked = ticked || w->pin->rotation != 0;
  }
  EXPECT_EQ(w->randSpeed, 0);
  EXPECT_NEAR(w->wheel->rotation - start, s * (s + 1) / 20.0, 0.05);
  EXPECT_TRUE(ticked) << "the pin ticks while the disc is fast";

  frames(20);
  EXPECT_EQ(w->randSpeed, BonusScreen::CREEP_SPEED);
  const float crept = w->wheel->rotation;
  frames(1);
  EXPECT_NEAR(w->wheel->rotation - crept, -1, 1e-3);
  EXPECT_EQ(w->currentState, BonusScreen::SCREEN_STATE_SPINNING);

  pinBox()->x -= 1e6f;
  for (int i = 0; i < 400 && w->currentState == BonusScreen::SCREEN_STATE_SPINNING; ++i) frames(1);
  ASSERT_EQ(w->currentState, BonusScreen::SCREEN_STATE_GOT_BONUS);
  // The winner stands under the pin: slot k sits (k - 1) eighths of a turn clockwise from the top.
  const double angle = std::remainder((w->wonSlot - 1) * 45.0 + w->wheel->rotation, 360.0);
  EXPECT_LE(std::abs(angle), 30) << "slot " << w->wonSlot;
  EXPECT_FLOAT_EQ(shell->bottomBar->alpha, 1);
}

TEST_F(BonusScreenTest, OfTwoSlotsAtThePinTheLaterWins) {
  open();
  onlyReachable({3, 6});
  spinToPrize();
  EXPECT_EQ(wheel()->wonSlot, 6);
}

TEST_F(BonusScreenTest, EachPrizeIsGrantedOnceAndAnnounced) {
  struct Case {
    int slot;
    int32_t heartsBefore;
    const char* text;  // plain text of the label
  };
  const Case cases[] = {{1, 20, "YAY! YOU HAVE GOT 500 COINS!"},
                        {2, 20, "YAY! YOU HAVE GOT 12 XP!"},
                        {3, 99, "YAY! YOU HAVE GOT 3 HEARTS!"},  // nothing added from 99 on
                        {7, 20, "YAY! YOU HAVE GOT 5 HEARTS!"},
                        {4, 20, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    (void)SI::setSharedVariable("lastBonusDate", kf::Value(nullptr));
    (void)SI::setSharedVariable("hearts", kf::Value(c.heartsBefore));
    shell->switchScene(Main::BONUS_SCENE, {.playSound = false}, Shell::Reopen::Yes);
    BonusScreen* w = wheel();
    onlyReachable({c.slot});
    const int32_t notes = SI::notes, xp = SI::xp;
    const Prize prize = w->prizes[static_cast<size_t>(c.slot - 1)];
    const int32_t song = w->randSong;
    spinToPrize();
    EXPECT_EQ(w->wonSlot, c.slot);
    EXPECT_EQ(w->message->currentFrame(), BonusScreen::MESSAGE_PRIZE);
    EXPECT_EQ(dynamic_cast<kf::Clip*>(w->message->getChildByName("icon"))->currentFrame(), prize.kind);
    if (c.text) {
      EXPECT_EQ(label(), c.text);
    }
    EXPECT_EQ(SI::notes - notes, prize.kind == kCoins ? prize.amount : 0);
    EXPECT_EQ(SI::xp - xp, prize.kind == kXp ? prize.amount : 0);
    const int32_t heartsGained = prize.kind == kHearts && c.heartsBefore < 99 ? prize.amount : 0;
    EXPECT_EQ(SI::hearts, c.heartsBefore + heartsGained);
    if (prize.kind == kSong) {
      ASSERT_GE(song, 0);
      const auto* field = dynamic_cast<kf::TextField*>(w->message->getChildByName("label"));
      ASSERT_TRUE(field && field->isRich());
      EXPECT_EQ(field->markup(), "YAY! YOU HAVE UNLOCKED: <font color =\"#006600\">" +
                                     PopUp::toDisplayCase(Songs::songInfo[static_cast<size_t>(song)].title) +
                                     "</font>!");
      EXPECT_TRUE(SI::songData[static_cast<size_t>(song)].hasAcquired);
      EXPECT_TRUE(w->hasUnlockedItem);
    }
    frames(120);  // nothing is granted again while the prize shows
    EXPECT_EQ(SI::notes - notes, prize.kind == kCoins ? prize.amount : 0);
    EXPECT_EQ(SI::hearts, c.heartsBefore + heartsGained);
  }
}

// A spin at 10:00 on the network clock; at 10:15 the wheel waits 45 minutes and counts them down; leaving
// stops the count, coming back starts it again from the stored spin; at 11:00 the wheel is ready again.
TEST_F(BonusScreenTest, TheHourRunsFromTheSpinOnTheNetworkClock) {
  open();
  dateArrives(at(10, 0, 0));  // the top bar's clock takes its first second at once
  const auto spinAt = SI::lastDate;
  spinToPrize();
  EXPECT_EQ(SI::lastBonusDate, spinAt);
  EXPECT_EQ(spinAt, at(10, 0, 1));
  goHome();
  EXPECT_FALSE(shell->bottomBar->bonusButton->getChildByName("alert")->visible);

  dateArrives(at(10, 15, 0));
  const int timersAtHome = runtime->timers().active();
  BonusScreen* w = open();
  EXPECT_EQ(w->currentState, BonusScreen::SCREEN_STATE_WAITING);
  EXPECT_EQ(w->message->currentFrame(), BonusScreen::MESSAGE_WAITING);
  EXPECT_FLOAT_EQ(w->roulette->alpha, BonusScreen::WAITING_ALPHA);
  EXPECT_FLOAT_EQ(w->options[0]->alpha, 0);
  EXPECT_EQ(label(), "00:44:59") << "45:00 left, and the first second taken at once";
  seconds(1);
  EXPECT_EQ(label(), "00:44:58");
  EXPECT_EQ(w->timeDifference, (Countdown{0, 44, 58}));
  tapWheel();
  frames(1);
  EXPECT_EQ(w->currentState, BonusScreen::SCREEN_STATE_WAITING) << "no spin while the hour runs";

  goHome();
  EXPECT_EQ(runtime->timers().active(), timersAtHome) << "the countdown stops with the scene";
  dateArrives(at(10, 59, 57));
  w = open();
  EXPECT_EQ(label(), "00:00:02");
  seconds(3);
  EXPECT_EQ(w->currentState, BonusScreen::SCREEN_STATE_READY_TO_SPIN);
  EXPECT_EQ(w->message->currentFrame(), BonusScreen::MESSAGE_READY);
  EXPECT_EQ(SI::lastBonusDate, std::nullopt);
  EXPECT_FLOAT_EQ(w->options[0]->alpha, 1);
  EXPECT_EQ(runtime->timers().active(), timersAtHome);
}

TEST_F(BonusScreenTest, WithoutTheNetworkDateTheWheelCannotSpin) {
  shell->dateStatus = Main::DATE_STATUS_UNCHECKED;
  BonusScreen* w = open();
  EXPECT_EQ(w->currentState, BonusScreen::SCREEN_STATE_WAITING);
  EXPECT_EQ(w->message->currentFrame(), BonusScreen::MESSAGE_NO_DATE);
  tapWheel();
  frames(1);
  EXPECT_EQ(w->currentState, BonusScreen::SCREEN_STATE_WAITING);
  EXPECT_EQ(SI::lastBonusDate, std::nullopt);
}

TEST_F(BonusScreenTest, AWaitingWheelIsDimmedOverAnUndimmedBaseThatFollowsIt) {
  // The dimmed group reads through to its base, not to the sky, at every screen and after a resize.
  shell->dateStatus = Main::DATE_STATUS_UNCHECKED;
  struct Case {
    int width, height, resizedHeight;
  };
  for (const Case& c : {Case{768, 1024, 1136}, Case{640, 1136, 1024}, Case{1242, 2688, 1920}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    runtime->device().screenWidth = c.width;
    runtime->device().screenHeight = c.height;
    BonusScreen* w = open();
    ASSERT_EQ(w->currentState, BonusScreen::SCREEN_STATE_WAITING);
    ASSERT_NE(w->wheelBase, nullptr);
    EXPECT_FLOAT_EQ(w->roulette->alpha, BonusScreen::WAITING_ALPHA);
    EXPECT_FLOAT_EQ(w->wheelBase->alpha, 1);
    EXPECT_TRUE(w->wheelBase->visible);
    EXPECT_EQ(w->wheelBase->parent(), w->roulette->parent());
    EXPECT_LT(w->childIndex(w->wheelBase), w->childIndex(w->roulette));
    for (const int height : {c.height, c.resizedHeight}) {
      runtime->device().screenHeight = height;
      w->fitScreen(Screen::getAdditionalHeight());
      const kf::Rect base = w->wheelBase->bounds(nullptr);
      const kf::Point centre = w->roulette->localToGlobal({0, 0});
      EXPECT_NEAR(base.x + base.width / 2, centre.x, 0.5) << height;
      EXPECT_NEAR(w->wheelBase->y, w->roulette->y, 0.01) << height;
      EXPECT_FLOAT_EQ(w->wheelBase->scaleX, w->roulette->scaleX) << height;
    }
    goHome();
  }
}

// The flag turns at every spin, regular or extra: the extra spin is offered after the first, third, …
// spin while a video is ready; each spin schedules the reminder afresh under the same id.
TEST_F(BonusScreenTest, TheExtraSpinIsOfferedAfterEveryOtherSpin) {
  videosReady(true);
  open();
  spinToPrize();
  EXPECT_TRUE(SI::hasExtraSpin);
  ASSERT_TRUE(wheel()->extraBtn->visible);
  const kf::DateTime firstReminder = pendingWithId(BonusScreen::REMINDER_ID).at(0).scheduledAt;

  seconds(1);  // the button has popped up
  tap(wheel()->extraBtn);
  EXPECT_FALSE(wheel()->extraBtn->visible);
  ASSERT_NE(shell->popUpWindow, nullptr);
  EXPECT_EQ(shell->popUpWindow->snapshot()["title"], "EXTRA SPIN!");
  shell->disposePopUpWindow();

  const bool offered[] = {false, true, false};
  for (bool offer : offered) {
    SCOPED_TRACE(offer);
    seconds(2);
    watchExtraSpinVideo();
    shell->disposePopUpWindow();
    EXPECT_EQ(wheel()->currentState, BonusScreen::SCREEN_STATE_READY_TO_SPIN);
    spinToPrize();
    EXPECT_EQ(SI::hasExtraSpin, offer);
    EXPECT_EQ(wheel()->extraBtn->visible, offer);
  }
  const auto reminder = pendingWithId(BonusScreen::REMINDER_ID);
  ASSERT_EQ(reminder.size(), 1u);
  EXPECT_GT(reminder[0].scheduledAt.unixMillis, firstReminder.unixMillis);
  EXPECT_EQ(reminder[0].notification.delay, 3600);
}

// The frames of a turning disc and of the countdown allocate nothing, the pin's ticks and the top bar's
// clock included (after a first second, in which the tweens and texts take their room).
TEST_F(BonusScreenTest, TheTurningDiscAndTheCountdownAllocateNothing) {
  BonusScreen* w = open();
  pinBox()->x += 1e6f;  // no slot meets the pin: the disc turns, then creeps, until the box comes back
  tapWheel();
  seconds(1);
  long used = 0;
  int counted = 0;
  for (; counted < 300; ++counted) {
    testsupport::CountAllocations scope;
    frames(1);
    used += scope.count();
  }
  EXPECT_EQ(w->currentState, BonusScreen::SCREEN_STATE_SPINNING);
  EXPECT_EQ(used, 0) << "over " << counted << " frames";

  pinBox()->x -= 1e6f;
  for (int i = 0; i < 400 && w->currentState == BonusScreen::SCREEN_STATE_SPINNING; ++i) frames(1);
  goHome();
  w = open();
  seconds(2);
  ASSERT_EQ(w->currentState, BonusScreen::SCREEN_STATE_WAITING);
  const std::string before = label();
  {
    testsupport::CountAllocations scope;
    seconds(5);
    EXPECT_EQ(scope.count(), 0);
  }
  EXPECT_NE(label(), before) << "the countdown ran";
}

}  // namespace
}  // namespace topbartest
