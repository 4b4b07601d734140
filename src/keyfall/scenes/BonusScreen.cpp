/*
 * Runs the prize wheel as a small state machine driven by taps, frame events and a one-second
 * timer. Showing the scene draws the prizes and picks waiting or ready; a tap when ready starts a
 * spin, and frame events slow the disc until a slot's box meets the pin. That slot's number then
 * looks up the prize drawn earlier, so the disc's final angle decides the win, not a second draw.
 * Event listeners hang on the shell's scene context and are dropped together on leaving; the timer
 * and the button's tweens are stopped separately.
 */
#include "keyfall/scenes/BonusScreen.h"

#include <algorithm>
#include <cstdio>

#include "keyfall/bars/BottomBar.h"
#include "keyfall/bars/PopUp.h"
#include "keyfall/bars/TopBar.h"
#include "keyfall/music/MMLManager.h"
#include "keyfall/music/Songs.h"
#include "keyfall/player/Backendless.h"
#include "keyfall/player/SharedInterfaceOperations.h"
#include "keyfall/round/RoundArt.h"
#include "keyfall/shell/Shell.h"
#include "lumen/DynEvent.h"
#include "lumen/InGameScore.h"
#include "lumen/Log.h"
#include "native/AdManager.h"
#include "native/NotificationManager.h"
#include "native/Screen.h"
#include "platform/render/Artwork.h"

namespace SI = SharedInterface;

namespace {

// A slot's picture names its prize; any picture past the song's is the instrument.
SI::WheelPrize wheelPrize(int kind) {
  switch (kind) {
    case BonusScreen::WHEEL_ICON_FRAME_HEARTS:
      return SI::WheelPrize::Hearts;
    case BonusScreen::WHEEL_ICON_FRAME_COINS:
      return SI::WheelPrize::Notes;
    case BonusScreen::WHEEL_ICON_FRAME_DIAMONDS:
      return SI::WheelPrize::Diamonds;
    case BonusScreen::WHEEL_ICON_FRAME_XP:
      return SI::WheelPrize::Xp;
    case BonusScreen::WHEEL_ICON_FRAME_SONG:
      return SI::WheelPrize::Song;
    default:
      return SI::WheelPrize::Instrument;
  }
}

constexpr float kFullScaleProportion = 1.75f;
constexpr float kMaxScale = 1.35f;
constexpr float kExtraButtonBelowTopBar = 200;
constexpr float kMessageRise = 180;  // a message frame rises into place from this far down
constexpr float kMessageSeconds = 0.25f;
constexpr float kMessageAway = 300;  // the panel leaves this far down while the wheel turns
constexpr float kMessageAwaySeconds = 0.5f;
constexpr float kPinKick = -30;
constexpr float kPinSeconds = 0.5f;
constexpr int kPinKickSpeed = 30;  // the pin ticks only while the disc is faster than this
constexpr float kButtonPopSeconds = 0.2f;
constexpr float kThrobScale = 0.9f;
constexpr float kThrobSeconds = 0.2f;
constexpr const char* kReminder = "Your wheel bonus is ready! Come get it!";
constexpr const char* kTicker = "Starlane";
constexpr const char* kUnlockedColour = "<font color =\"#006600\">";

// The word a prize is announced with, by kind.
const char* prizeWord(int kind) {
  switch (kind) {
    case BonusScreen::WHEEL_ICON_FRAME_HEARTS:
      return "HEARTS";
    case BonusScreen::WHEEL_ICON_FRAME_COINS:
      return "COINS";
    case BonusScreen::WHEEL_ICON_FRAME_DIAMONDS:
      return "DIAMONDS";
    case BonusScreen::WHEEL_ICON_FRAME_XP:
      return "XP";
    case BonusScreen::WHEEL_ICON_FRAME_SONG:
      return "SONG";
    default:
      return "INSTRUMENT";
  }
}

bool isUnlock(int kind) {
  return kind == BonusScreen::WHEEL_ICON_FRAME_SONG || kind == BonusScreen::WHEEL_ICON_FRAME_INSTRUMENT;
}

kf::TextField* labelOf(const kf::DisplayObject* parent) {
  return kf::childAs<kf::TextField>(parent, "label");
}

// An instrument medallion shows its instrument, or hides for any other prize.
void showInstrument(kf::DisplayObject* owner, int kind, int32_t instrument) {
  auto* icon = kf::childAs<kf::Clip>(owner, "icon");
  if (!icon) return;
  icon->visible = kind == BonusScreen::WHEEL_ICON_FRAME_INSTRUMENT;
  // Instruments count from 0 and frames from 1, so instrument 3 shows frame 4.
  if (icon->visible) icon->gotoAndStop(instrument + 1);
}

}  // namespace

// --- Class-wide answers ---

bool BonusScreen::isBonusReady() const {
  return SI::wheelSpinDue(shell_.dateRetrieved());
}

bool BonusScreen::hasExtraSpinAvailable() const {
  AdManager* ads = shell_.adService();
  // With no ad service the answer passed on is false, and no video is asked about.
  return SI::extraSpinOffered(ads && ads->checkRewardedVideo(false));
}

BonusScreen::Prizes BonusScreen::prizeTable(int32_t xpToNextLevel, int32_t song, int32_t instrument,
                                            double r) {
  constexpr int32_t kXpCap = 1500;
  constexpr int32_t kBigXpCap = 1800;
  // This one quotient decides both XP slots: 8000 to the next level gives 1000 and 1333, while
  // 12000 reaches the cap and gives 1500 and 1800.
  const int32_t eighth = xpToNextLevel / 8;
  const bool capped = eighth >= kXpCap;
  // The two tests on r overlap, so when both a song and an instrument are on offer the wheel holds
  // at least one of them: r of 0.1 gives the song and 5 diamonds, 0.5 gives both, 0.9 gives 3
  // diamonds and the instrument. An id of -1 turns its slot into diamonds whatever r is.
  const Prize songOrDiamonds =
      song != -1 && r < 0.8 ? Prize{WHEEL_ICON_FRAME_SONG, 0} : Prize{WHEEL_ICON_FRAME_DIAMONDS, 3};
  const Prize instrumentOrDiamonds = instrument != -1 && r > 0.2 ? Prize{WHEEL_ICON_FRAME_INSTRUMENT, 0}
                                                                 : Prize{WHEEL_ICON_FRAME_DIAMONDS, 5};
  // The order here is the order of the slots on the disc: entry 0 is drawn on p1 and won as slot
  // 1.
  return {{{WHEEL_ICON_FRAME_COINS, 500},
           {WHEEL_ICON_FRAME_XP, capped ? kXpCap : eighth},
           {WHEEL_ICON_FRAME_HEARTS, 3},
           songOrDiamonds,
           {WHEEL_ICON_FRAME_COINS, 900},
           {WHEEL_ICON_FRAME_XP, capped ? kBigXpCap : xpToNextLevel / 6},
           {WHEEL_ICON_FRAME_HEARTS, 5},
           instrumentOrDiamonds}};
}

// --- Construction ---

BonusScreen::BonusScreen(Shell& shell) : shell_(shell) {
  name = sceneText(Shell::BONUS_SCENE);
  // The artwork's root is the scene itself: its sky becomes the scene's picture, its parts the scene's.
  if (auto art = kf::Artwork::loadInto(*this, "bonusScene"); !art) Log::debug(art.error().message);

  // The lookups need the artwork loaded above. A part that is not found leaves a null pointer,
  // which is why the methods below test a part before they read it.
  roulette = getChildByName("roulette");
  wheelBase = getChildByName("wheelBase");
  wheel = roulette ? roulette->getChildByName("wheel") : nullptr;
  pin = roulette ? roulette->getChildByName("pin") : nullptr;
  message = kf::childAs<kf::Clip>(this, "message");
  extraBtn = getChildByName("extraBtn");
  for (int i = 0; i < SLOT_COUNT; ++i) {
    // 'p' as a char, not a one-letter string: GCC 12 at -O3 falsely warns (-Wrestrict) on the latter.
    options[static_cast<size_t>(i)] = kf::childAs<kf::Clip>(wheel, 'p' + std::to_string(i + 1));
  }
  // Needs the slots found above, as each slot's digits become its child.
  makeDigits();
  layOut();
}

BonusScreen::~BonusScreen() {
  // The timer's callback holds this object's address, so it must not outlive the scene.
  kf::Runtime::clearTimer(myInterval);
}

void BonusScreen::layOut() {
  const float additional = Screen::getAdditionalHeight();
  // Kept as the base for fitScreen, which moves the parts by the change in height alone.
  laidOutFor_ = additional;
  if (roulette) {
    scaleRoulette();
    roulette->y -= additional / 3;
    keepBaseUnderWheel();
  }
  // The starting angle and the speed drawn in spin together settle which slot ends under the pin.
  if (wheel) wheel->rotation = static_cast<float>(kf::Runtime::get().random().next() * 360);
  if (message) {
    message->y -= additional / 6;
    // The resting place is stored apart from the panel's own y, which the tweens keep changing.
    messageY_ = message->y;
  }
  if (extraBtn) {
    const TopBar* bar = shell_.shownTopBar();
    extraBtn->y = (bar ? bar->y : shell_.topY()) + kExtraButtonBelowTopBar;
    // A tap on the button's inner parts then counts as a tap on the button.
    extraBtn->mouseChildren = false;
    extraBtn->visible = false;
  }
}

// The wheel grows with the screen's proportion, up to its largest size.
void BonusScreen::scaleRoulette() {
  // A proportion of 1.5 gives about 1.16; from 1.75 up the scale stays at 1.35, and below about
  // 1.3 it stays at 1. The result is set, not multiplied in, so repeated calls do not add up.
  const float s = std::clamp(Screen::getProportion() / kFullScaleProportion * kMaxScale, 1.0f, kMaxScale);
  roulette->scaleX = s;
  roulette->scaleY = s;
}

void BonusScreen::keepBaseUnderWheel() {
  if (!wheelBase) return;
  // The wheel group is read unchecked here, as in scaleRoulette: callers test it first, and call
  // this after moving or scaling it.
  wheelBase->x = roulette->x;
  wheelBase->y = roulette->y;
  wheelBase->scaleX = roulette->scaleX;
  wheelBase->scaleY = roulette->scaleY;
}

// The wheel, the message and the extra-spin button move as layOut placed them; a spin goes on.
void BonusScreen::fitScreen(float additionalHeight) {
  // Going from an additional height of 90 to 150 gives a lift of 60: the wheel moves up 20, the
  // message 10 and the button the full 60.
  const float lift = additionalHeight - laidOutFor_;
  laidOutFor_ = additionalHeight;
  if (roulette) {
    scaleRoulette();
    Screen::shiftLaidOut(roulette, -lift / 3);
    keepBaseUnderWheel();
  }
  Screen::shiftLaidOut(message, -lift / 6);
  // The resting place moves with the panel, or the next showMessage would bring it back to the old
  // height.
  messageY_ -= lift / 6;
  Screen::shiftLaidOut(extraBtn, -lift);
}

// Each slot's digits stand where its igs mark is, at the mark's scale.
void BonusScreen::makeDigits() {
  // Makes the first digit and is also handed to the score, which can then make further digits of
  // the same artwork.
  auto makeDigit = [] { return RoundArt::loadClip("scoreDigit", 10); };
  for (size_t i = 0; i < options.size(); ++i) {
    kf::Clip* slot = options[i];
    if (!slot) continue;
    auto digits = std::make_shared<InGameScore>(makeDigit(), makeDigit, DIGIT_SPACING, InGameScore::CENTER);
    digits->name = "igs";
    digits->mouseChildren = false;
    // Without a mark the digits go on top of the slot's other children, at the slot's origin.
    int index = slot->numChildren();
    if (kf::DisplayObject* mark = slot->getChildByName("igs")) {
      digits->x = mark->x;
      digits->y = mark->y;
      digits->scaleX = mark->scaleX;
      digits->scaleY = mark->scaleY;
      digits->rotation = mark->rotation;
      // The mark's index is read before the mark is removed, so the digits take its exact depth
      // among the slot's children.
      index = slot->childIndex(mark);
      slot->removeChild(mark);
    }
    // The slot owns the digits from here on; the array only points at them.
    amounts[i] = static_cast<InGameScore*>(slot->addChildAt(std::move(digits), index));
  }
}

// --- Showing ---

std::string_view BonusScreen::stateText(State s) {
  switch (s) {
    case State::None:
      return "";
    case State::Waiting:
      return "screenStateWaiting";
    case State::ReadyToSpin:
      return "screenStateReadyToSpin";
    case State::Spinning:
      return "screenStateSpinning";
    case State::GotBonus:
      return "screenStateGotBonus";
  }
  return "";
}

void BonusScreen::buildScene() {
  // The scene object can be shown again, so whatever the last visit left behind is cleared before
  // the state is chosen.
  randSong = -1;
  randInstrument = -1;
  randSpeed = 0;
  currentState = State::None;
  hasUnlockedItem = false;
  wonSlot = 0;
  // The state comes before the countdown: it turns the panel to the waiting frame, whose label the
  // countdown's first tick writes at once.
  setState();
  if (shell_.dateRetrieved()) startCountdown();
  MMLManager::playCachedSongNote();
}

void BonusScreen::destroyScene() {
  DynEvent::stopAllContextEventListeners(shell_.sceneContext());
  kf::Runtime::clearTimer(myInterval);
  // The throb starts itself again from each tween's end, so it would go on after the scene is
  // left.
  if (extraBtn) kf::Runtime::get().tweens().killTweensOf(*extraBtn);
  // A spin cut short must not leave the tabs inert.
  setBarAlpha(1);
}

void BonusScreen::setState() {
  // This runs at each showing and again when the countdown ends, so the prizes are drawn anew both
  // times.
  drawPrizes();
  float slotAlpha = 0;
  if (isBonusReady()) {
    showMessage(MESSAGE_READY, kMessageRise, kMessageSeconds);
    currentState = SCREEN_STATE_READY_TO_SPIN;
    slotAlpha = 1;
    if (roulette) roulette->alpha = 1;
    // The free spin is what a tap gives now: no offer of an extra one stands beside it.
    hideExtraButton();
  } else {
    if (shell_.dateRetrieved()) {
      showMessage(MESSAGE_WAITING, kMessageRise, kMessageSeconds);
      if (hasExtraSpinAvailable()) showExtraButton();
    } else {
      showMessage(MESSAGE_NO_DATE, kMessageRise, kMessageSeconds);
    }
    if (roulette) roulette->alpha = WAITING_ALPHA;
    currentState = SCREEN_STATE_WAITING;
  }
  // While waiting, the prize pictures are fully hidden on a dimmed wheel; they appear when a spin
  // is due.
  for (kf::Clip* slot : options) {
    if (slot) slot->alpha = slotAlpha;
  }
  DynEvent::addEventListener(*this, kf::EventType::Click, kf::Listener::of<&BonusScreen::onTap>(this),
                             shell_.sceneContext());
}

void BonusScreen::drawPrizes() {
  randSong = SI::getRandomSongForRoullete();
  randInstrument = SI::getRandomInstrumentForRoullete();
  // One number decides both random slots.
  const double r = kf::Runtime::get().random().next();
  prizes = prizeTable(SI::getXPToNextLevel(), randSong, randInstrument, r);
  for (int i = 0; i < SLOT_COUNT; ++i) setSlot(i);
}

void BonusScreen::setSlot(int i) {
  const auto n = static_cast<size_t>(i);
  const Prize& prize = prizes[n];
  kf::Clip* slot = options[n];
  if (!slot) return;
  // A prize kind doubles as the frame number, so changing a kind's value also changes the picture
  // shown.
  slot->gotoAndStop(prize.kind);
  if (InGameScore* digits = amounts[n]) {
    // A song or an instrument carries an amount of 0, which would otherwise be drawn as a digit.
    digits->visible = !isUnlock(prize.kind);
    if (digits->visible) digits->display(prize.amount);
  }
  showInstrument(slot, prize.kind, randInstrument);
}

void BonusScreen::showMessage(int frame, float rise, float seconds) {
  if (!message) return;
  message->gotoAndStop(frame);
  kf::Tweens& tweens = kf::Runtime::get().tweens();
  // An earlier move may still be running, and two tweens would pull the same y and alpha apart.
  tweens.killTweensOf(*message);
  message->alpha = 0;
  // The start is measured from the resting place, not from where the panel happens to be, so an
  // interrupted move causes no drift. Resting at 900 with a rise of 180, it starts at 1080.
  message->y = messageY_ + rise;
  tweens.to(*message, {{kf::TweenProperty::Y, messageY_}, {kf::TweenProperty::Alpha, 1}}, seconds,
            kf::Ease::SineOut);
}

// --- Taps and the spin ---

void BonusScreen::onTap(const kf::Event& e) {
  if (currentState == SCREEN_STATE_READY_TO_SPIN) {
    spin();
    return;
  }
  // Outside the ready state only a tap on the visible extra button counts; taps during a spin end
  // here.
  if (!extraBtn || !extraBtn->visible || !kf::nearestAmong(e.target, this, {extraBtn})) return;
  // Hidden before the offer opens, so a second tap cannot ask for it again.
  hideExtraButton();
  shell_.onDiamondOffer();
}

void BonusScreen::spin() {
  // Stored or not, the spin goes ahead: the stamp holds for this run.
  (void)SI::stampWheelSpin();
  setBarAlpha(SPINNING_BAR_ALPHA);
  // The cast drops the fraction: a draw of 0.5 gives 150, which turns the disc 15 degrees in the
  // first frame.
  randSpeed = static_cast<int>(MIN_SPEED + SPEED_RANGE * kf::Runtime::get().random().next());
  if (message) {
    kf::Tweens& tweens = kf::Runtime::get().tweens();
    tweens.killTweensOf(*message);
    tweens.to(*message, {{kf::TweenProperty::Y, messageY_ + kMessageAway}, {kf::TweenProperty::Alpha, 0}},
              kMessageAwaySeconds, kf::Ease::SineOut);
  }
  // From here a further tap no longer reaches spin, so one stamp goes with one turn of the wheel.
  currentState = SCREEN_STATE_SPINNING;
  MMLManager::playCachedSequence(Songs::UI_CUE_PING);
  NotificationManager::getInstance()->displayNotification(kReminder, kTicker, REMINDER_ID,
                                                          REMINDER_DELAY_SECONDS);
  DynEvent::addEventListener(*this, kf::EventType::EnterFrame, kf::Listener::of<&BonusScreen::onSpin>(this),
                             shell_.sceneContext());
}

void BonusScreen::onSpin(const kf::Event&) {
  if (wheel) wheel->rotation += static_cast<float>(randSpeed) / 10;
  // Starting from 150, the disc reaches speed 0 after 150 frames and 1132.5 degrees, a little over
  // three turns. Past 0 the same step makes it creep backwards, up to one degree a frame at -10.
  if (randSpeed > CREEP_SPEED) --randSpeed;
  // The exact test against 0 holds back the next kick until the tween has returned the pin to
  // rest, so ticks come at least half a second apart however fast the disc is.
  if (pin && pin->rotation == 0 && randSpeed > kPinKickSpeed) {
    pin->rotation = kPinKick;
    kf::Runtime::get().tweens().to(*pin, {{kf::TweenProperty::Rotation, 0}}, kPinSeconds);
  }
  // The search starts on the frame that reaches 0 and repeats each frame; if a slot meets the pin
  // at once, the disc never turns back.
  if (randSpeed <= 0) seekWinner();
}

// The last slot, in order, whose box meets the pin's; none means the disc creeps on backwards.
void BonusScreen::seekWinner() {
  const kf::DisplayObject* tip = pin ? pin->getChildByName("collider") : nullptr;
  if (!tip) return;
  int winner = 0;
  for (int i = 0; i < SLOT_COUNT; ++i) {
    const kf::Clip* slot = options[static_cast<size_t>(i)];
    const kf::DisplayObject* box = slot ? slot->getChildByName("collider") : nullptr;
    // Counting from 1 leaves 0 free to mean no slot. If the pin touches both slot 3 and slot 4,
    // slot 4 wins; between 8 and 1, slot 8 does.
    if (box && box->hitTestObject(*tip)) winner = i + 1;
  }
  if (winner == 0) return;
  // Must go before the award: left in place, the listener would search again on the next frame and
  // grant the prize a second time.
  DynEvent::removeEventListener(*this, kf::EventType::EnterFrame,
                                kf::Listener::of<&BonusScreen::onSpin>(this), shell_.sceneContext());
  award(winner);
}

void BonusScreen::award(int slot) {
  const Prize prize = prizes[static_cast<size_t>(slot - 1)];
  currentState = SCREEN_STATE_GOT_BONUS;
  wonSlot = slot;
  if (message) {
    // Back up from where the spin sent it.
    showMessage(MESSAGE_PRIZE, kMessageAway, kMessageAwaySeconds);
    if (auto* icon = kf::childAs<kf::Clip>(message, "icon")) {
      icon->gotoAndStop(prize.kind);
      // The label below spells out the amount, so the icon's own digits are not needed.
      if (kf::DisplayObject* digits = icon->getChildByName("igs")) digits->visible = false;
      showInstrument(icon, prize.kind, randInstrument);
    }
  }
  // Lifts the bar back above the level at which its tabs react, ending the lock set by spin.
  setBarAlpha(1);

  hasUnlockedItem = isUnlock(prize.kind);
  // Fetched after showMessage has turned the panel to the prize frame, so the text goes to that
  // frame's label.
  kf::TextField* label = labelOf(message);
  // Nothing from 99 hearts on (refused), yet the message still says the prize: whatever the outcome,
  // the screen shows the same.
  (void)SI::grantWheelPrize(wheelPrize(prize.kind), prize.amount,
                            prize.kind == WHEEL_ICON_FRAME_SONG ? randSong : randInstrument);
  if (label) {
    // The offered index is checked against the catalogue before the title is read from it.
    if (prize.kind == WHEEL_ICON_FRAME_SONG && randSong >= 0 &&
        randSong < static_cast<int32_t>(Songs::songInfo.size())) {
      label->setRichText("YAY! YOU HAVE UNLOCKED: " + std::string(kUnlockedColour) +
                         PopUp::toDisplayCase(Songs::songInfo[static_cast<size_t>(randSong)].title) +
                         "</font>!");
    } else if (prize.kind == WHEEL_ICON_FRAME_INSTRUMENT && randInstrument >= 0 &&
               randInstrument < static_cast<int32_t>(Songs::instruments.size())) {
      label->setRichText("YAY! YOU HAVE UNLOCKED A NEW INSTRUMENT: " + std::string(kUnlockedColour) +
                         PopUp::toDisplayCase(Songs::instruments[static_cast<size_t>(randInstrument)].name) +
                         "</font>!");
    } else {
      label->setText("YAY! YOU HAVE GOT " + std::to_string(prize.amount) + " " + prizeWord(prize.kind) + "!");
    }
  }
  // Comes after the grant, so that the synced data can include the prize.
  Backendless::syncPlayerData();
  MMLManager::playCachedSequence(Songs::UI_CUE_EARN);
  if (hasExtraSpinAvailable()) showExtraButton();
}

// --- The countdown to the next free spin ---

void BonusScreen::startCountdown() {
  // A countdown from an earlier call is stopped first, or two timers would take seconds off the
  // same time difference.
  kf::Runtime::clearTimer(myInterval);
  timeDifference = SI::getTimeDifference(SI::lastBonusDate, SI::WHEEL_SPIN_HOURS, 0);
  if (!timeDifference) {
    SI::endWheelCountdown();
    return;
  }
  // The timer is set before the first tick, so a wait that ends on that tick can still clear it.
  // Calling the tick directly fills the label at once instead of a second later.
  myInterval = kf::Runtime::get().timers().setInterval(1000, [this] { onTick(); });
  onTick();
}

void BonusScreen::onTick() {
  if (!timeDifference) return;
  if (SI::tickObject(*timeDifference)) {
    timeDifference.reset();
    SI::endWheelCountdown();
    kf::Runtime::clearTimer(myInterval);
    // A screen already ready to spin is left alone, as setState would replace the prizes the
    // player is looking at.
    if (currentState != SCREEN_STATE_READY_TO_SPIN) setState();
    return;
  }
  // The wait is at most an hour: the hours always read 00. Written in place, as it changes every second.
  if (kf::TextField* label = labelOf(message)) {
    // Even two extreme ints need only 26 characters and the terminator, so the text is never cut
    // and n is its true length. A wait of 7 minutes 5 seconds reads 00:07:05; a failed format
    // gives an empty label.
    std::array<char, 32> text{};
    const int n = std::snprintf(text.data(), text.size(), "00:%02d:%02d", timeDifference->minutes,
                                timeDifference->seconds);
    label->setText(std::string_view(text.data(), static_cast<size_t>(std::max(n, 0))));
  }
}

// --- The extra-spin button ---

void BonusScreen::showExtraButton() {
  if (!extraBtn) return;
  kf::Tweens& tweens = kf::Runtime::get().tweens();
  // Ends a throb still running, which would fight the pop over the same scale.
  tweens.killTweensOf(*extraBtn);
  extraBtn->visible = true;
  extraBtn->scaleX = 0;
  extraBtn->scaleY = 0;
  // The pop grows the button from nothing to full size, and its end starts the throb.
  tweens.to(*extraBtn, {{kf::TweenProperty::ScaleX, 1}, {kf::TweenProperty::ScaleY, 1}}, kButtonPopSeconds,
            kf::Ease::Linear, [this] { throb(kThrobScale); });
}

// Shrinks and grows back, without end, until hidden.
void BonusScreen::throb(float toScale) {
  if (!extraBtn) return;
  // The targets alternate: a tween to 0.9 is followed by one to 1, and that by one to 0.9.
  const float next = toScale < 1 ? 1 : kThrobScale;
  kf::Runtime::get().tweens().to(*extraBtn,
                                 {{kf::TweenProperty::ScaleX, toScale}, {kf::TweenProperty::ScaleY, toScale}},
                                 kThrobSeconds, kf::Ease::Linear, [this, next] { throb(next); });
}

void BonusScreen::hideExtraButton() {
  if (!extraBtn) return;
  extraBtn->visible = false;
  // Killing the current tween breaks the chain, as the next one starts only from its completion.
  kf::Runtime::get().tweens().killTweensOf(*extraBtn);
}

void BonusScreen::setBarAlpha(float barAlpha) {
  // The bar may not be on show, in which case there is nothing to dim or restore.
  if (BottomBar* bar = shell_.shownBottomBar()) bar->alpha = barAlpha;
}
