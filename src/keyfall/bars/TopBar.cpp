/*
 * Loads the status strip's artwork, fills its four counters from the player's state and keeps them
 * current. Being added to the stage triggers the counters' setup, which asks for the network date.
 * The shell answers through onTimeFetched, which starts a one-second timer for the hearts
 * countdown; a finished span refills a heart and loops back to onTimeFetched for the next one.
 * Level changes run as a chain of fill tweens, one level per link. Taps open windows through the
 * shell, and starting a round spends a heart and then silences all listeners until the scene
 * changes.
 */
#include "keyfall/bars/TopBar.h"

#include <algorithm>
#include <charconv>

#include "keyfall/bars/PopUp.h"
#include "keyfall/music/MMLManager.h"
#include "keyfall/music/Songs.h"
#include "keyfall/player/SharedInterfaceOperations.h"
#include "keyfall/shell/Shell.h"
#include "lumen/DynEvent.h"
#include "lumen/Log.h"
#include "lumen/StringUtils.h"
#include "native/Screen.h"
#include "platform/render/Artwork.h"

namespace SI = SharedInterface;

namespace {

constexpr float kFillSeconds = 0.2f;
constexpr float kLevelPopScale = 0.6f;
constexpr float kLevelPopSeconds = 0.4f;
constexpr float kAddOnRise = 40;
constexpr float kAddOnSeconds = 0.2f;
constexpr float kDropFall = 120;
constexpr float kDropSeconds = 0.6f;
// kDropSeconds in milliseconds, for the timer that replaces the fall when there is no dropIcon;
// change the two together.
constexpr int kDropMillis = 600;

// Same order as the `counters` array in the constructor, whose index fills addOnY_; addOnRestY
// reads the right slot only while both agree.
enum Counter : uint8_t { kLevel, kHearts, kNotes, kDiamonds };

// Despite the name of the call, a fraction is expected: 0.25 gives a quarter-wide fill. The clamp
// keeps scaleX between empty and full.
float xpFraction() {
  return static_cast<float>(std::clamp(SI::getXPPercentage(), 0.0, 1.0));
}

}  // namespace

void TopBar::fitScreen() {
  // iniY must still hold the old top here, since the shift is the difference: from a top of -40 to
  // one of -100 it is -60, and an unchanged top gives 0.
  Screen::shiftLaidOut(this, shell_.topY() - iniY);
  iniY = shell_.topY();
}

TopBar::TopBar(Shell& shell) : shell_(shell) {
  name = "topBar";
  // The artwork's root is the bar itself: its band becomes the bar's picture, its parts the bar's.
  if (auto art = kf::Artwork::loadInto(*this, "topBar"); !art) Log::debug(art.error().message);
  // A part the artwork lacks stays null, so the code below tests these pointers before using them.
  levelContainer = getChildByName("levelContainer");
  heartsContainer = getChildByName("heartsContainer");
  notesContainer = getChildByName("notesContainer");
  diamondsContainer = getChildByName("diamondsContainer");
  dropIcon = getChildByName("dropIcon");

  // The resting heights are read now, before displayAddOn ever moves a tag; a y read later could
  // be one from the middle of a rise.
  kf::DisplayObject* counters[] = {levelContainer, heartsContainer, notesContainer, diamondsContainer};
  for (size_t i = 0; i < std::size(counters); ++i) {
    if (kf::Clip* addOn = kf::childAs<kf::Clip>(counters[i], "addOn")) addOnY_[i] = addOn->y;
  }

  iniY = shell_.topY();
  x = iniX;
  y = iniY;
  if (dropIcon) dropIcon->visible = false;
  DynEvent::addEventListener(*this, kf::EventType::AddedToStage, kf::Listener::of<&TopBar::onAdded>(this),
                             topBarContext);
  DynEvent::addEventListener(*this, kf::EventType::Click, kf::Listener::of<&TopBar::onClick>(this),
                             topBarContext);
  shell_.cacheUISequences(true);
}

// The interval's callback holds `this`, so it must stop with the bar even if destroy was not
// called first.
TopBar::~TopBar() {
  kf::Runtime::clearTimer(myInterval);
}

void TopBar::onAdded(const kf::Event&) {
  DynEvent::removeEventListener(*this, kf::EventType::AddedToStage, kf::Listener::of<&TopBar::onAdded>(this),
                                topBarContext);
  setContainers();
}

// --- Counters ---

void TopBar::setContainers() {
  // A second setup would ask for the network date again and could undo a level display that is
  // still stepping up.
  if (containersSet_) return;
  containersSet_ = true;
  setAsProgressBar(levelContainer);
  // The second argument is the frame of the counter's icon; frame 1 belongs to the level and is
  // set in setAsProgressBar.
  setAsLabel(heartsContainer, 2, SI::hearts);
  setAsLabel(notesContainer, 3, SI::notes);
  setAsLabel(diamondsContainer, 4, SI::diamonds);
  // The reply goes to the shell even when this bar is gone by then (a round has begun).
  SI::getCurrentDate(
      [shell = shell_.handle()] {
        if (*shell) (*shell)->onDateGot();
      },
      [shell = shell_.handle()] {
        if (*shell) (*shell)->onDateError();
      });
}

void TopBar::setAsProgressBar(kf::DisplayObject* container) {
  // Set ahead of the null check, so shownLevel() is right even without a level counter in the
  // artwork.
  shownLevel_ = SI::level;
  if (!container) return;
  if (kf::Clip* icon = kf::childAs<kf::Clip>(container, "icon")) {
    icon->gotoAndStop(1);
    if (kf::TextField* label = kf::childAs<kf::TextField>(icon, "label"))
      label->setText(std::to_string(shownLevel_));
  }
  if (kf::DisplayObject* label = container->getChildByName("label")) label->visible = false;
  if (kf::DisplayObject* plus = container->getChildByName("plusBtn")) plus->visible = false;
  if (kf::DisplayObject* filling = container->getChildByName("filling")) filling->scaleX = xpFraction();
  if (kf::DisplayObject* addOn = container->getChildByName("addOn")) addOn->visible = false;
  // A tap anywhere on the level counter is a tap on the counter itself.
  container->mouseChildren = false;
}

void TopBar::setAsLabel(kf::DisplayObject* container, int iconFrame, int32_t value) {
  if (!container) return;
  if (kf::Clip* icon = kf::childAs<kf::Clip>(container, "icon")) {
    icon->gotoAndStop(iconFrame);
    // The icon counts as its counter: onClick finds the counter as the icon's parent.
    icon->mouseChildren = false;
  }
  if (kf::DisplayObject* filling = container->getChildByName("filling")) filling->visible = false;
  if (kf::TextField* label = kf::childAs<kf::TextField>(container, "label")) {
    label->setText(StringUtils::toKFormat(value));
    label->mouseEnabled = false;
  }
  if (kf::DisplayObject* addOn = container->getChildByName("addOn")) {
    addOn->visible = false;
    // With mouseChildren off the tag itself is the tap's target. onClick looks only at the target
    // and its direct parent, so a tap reported on the text inside the tag would find no counter.
    // The plus button below follows the same rule.
    addOn->mouseChildren = false;
  }
  if (kf::DisplayObject* plus = container->getChildByName("plusBtn")) plus->mouseChildren = false;
}

// Apart from "xp", the value must be a whole number that fits int32_t and fills the entire string.
// "12a", an empty string or a number too large leaves the old label standing, as does a counter
// name that containerNamed does not know.
void TopBar::updateDisplay(const std::string& counterName, const std::string& value) {
  if (counterName == "xp") {
    updateLevelLabel();
    return;
  }
  kf::TextField* label = kf::childAs<kf::TextField>(containerNamed(counterName), "label");
  if (!label) return;
  int32_t count = 0;
  const char* end = value.data() + value.size();
  const auto [ptr, ec] = std::from_chars(value.data(), end, count);
  if (ec != std::errc{} || ptr != end) return;
  label->setText(StringUtils::toKFormat(count));
}

// Forms a loop with onLevelLabelUpdated, one level per pass. With 3 shown and 5 reached, the fill
// runs to full and the callback shows 4, it runs to full again and the callback shows 5, and the
// third pass finds them equal and runs the fill to the real fraction.
void TopBar::updateLevelLabel() {
  if (!levelContainer) return;
  kf::DisplayObject* filling = levelContainer->getChildByName("filling");
  if (!filling) return;
  kf::Tweens& tweens = kf::Runtime::get().tweens();
  // Experience can arrive while a fill is still moving; the old tween goes first so that two do
  // not pull at the same scaleX.
  tweens.killTweensOf(*filling);
  if (shownLevel_ >= SI::level) {
    if (shownLevel_ > SI::level) {
      // A lower level (a restored save) shows at once; stepping up could never reach it.
      shownLevel_ = SI::level;
      if (kf::TextField* label =
              kf::childAs<kf::TextField>(kf::childAs<kf::Clip>(levelContainer, "icon"), "label"))
        label->setText(std::to_string(shownLevel_));
    }
    tweens.to(*filling, {{kf::TweenProperty::ScaleX, xpFraction()}}, kFillSeconds);
    return;
  }
  tweens.to(*filling, {{kf::TweenProperty::ScaleX, 1}}, kFillSeconds, kf::Ease::Linear,
            [this] { onLevelLabelUpdated(); });
}

void TopBar::onLevelLabelUpdated() {
  if (!levelContainer) return;
  if (kf::Clip* icon = kf::childAs<kf::Clip>(levelContainer, "icon")) {
    icon->scaleX = kLevelPopScale;
    icon->scaleY = kLevelPopScale;
    kf::Runtime::get().tweens().to(*icon, {{kf::TweenProperty::ScaleX, 1}, {kf::TweenProperty::ScaleY, 1}},
                                   kLevelPopSeconds, kf::Ease::SineOut);
    ++shownLevel_;
    if (kf::TextField* label = kf::childAs<kf::TextField>(icon, "label"))
      label->setText(std::to_string(shownLevel_));
  } else {
    // Counted even without an icon, because otherwise shownLevel_ would never catch up and the
    // fill would repeat without end.
    ++shownLevel_;
  }
  // Emptied at once, so that the next pass fills from zero for the new level.
  if (kf::DisplayObject* filling = levelContainer->getChildByName("filling")) filling->scaleX = 0;
  updateLevelLabel();
}

// --- Tags ---

void TopBar::displayAddOn(kf::DisplayObject* container, const std::string& text) {
  kf::Clip* addOn = kf::childAs<kf::Clip>(container, "addOn");
  if (!addOn) return;
  const float restY = addOnRestY(container);
  // The frame is chosen before the label is looked up, so the text lands on the frame being shown.
  // Without a text, onTick writes the label.
  addOn->gotoAndStop(text.empty() ? 1 : 2);
  if (!text.empty()) {
    if (kf::TextField* label = kf::childAs<kf::TextField>(addOn, "label")) label->setText(text);
  }
  addOn->visible = true;
  addOn->alpha = 0;
  // Starts 40 below its rest and transparent: a tag resting at 30 rises from 70 to 30.
  addOn->y = restY + kAddOnRise;
  kf::Runtime::get().tweens().to(*addOn, {{kf::TweenProperty::Y, restY}, {kf::TweenProperty::Alpha, 1}},
                                 kAddOnSeconds);
}

void TopBar::hideAllAddOns() {
  // The hearts tag is left out because it carries the running countdown.
  for (kf::DisplayObject* container : {levelContainer, notesContainer, diamondsContainer}) {
    if (kf::Clip* addOn = kf::childAs<kf::Clip>(container, "addOn"))
      kf::Runtime::get().tweens().to(*addOn, {{kf::TweenProperty::Alpha, 0}}, kAddOnSeconds);
  }
}

// --- Heart refill ---

void TopBar::onTimeFetched() {
  // This runs again for every new date and every new span; a second interval left running would
  // advance the clock twice a second.
  kf::Runtime::clearTimer(myInterval);
  timeDifference = SI::getTimeDifference(SI::lastLifeDate, 0, REFILL_MINUTES);
  if (!timeDifference) {
    // An empty difference leaves nothing to count, so the span is closed here and onTimeCompleted
    // may begin the next one, calling back into this method.
    SI::endHeartCountdown();
    onTimeCompleted();
  } else {
    // The timer first: a tick that completes the span stops it and starts the next span's own.
    myInterval = kf::Runtime::get().timers().setInterval(1000, [this] { onTick(); });
    onTick();
  }
  kf::Clip* heartsTag = kf::childAs<kf::Clip>(heartsContainer, "addOn");
  // When onTimeCompleted has called back into this method, the inner call has already started the
  // tag rising; the outer one must not start it over.
  if (heartsTag && !kf::Runtime::get().tweens().isTweening(*heartsTag)) displayAddOn(heartsContainer);
}

void TopBar::onTick() {
  if (!timeDifference) return;
  // First, so that the date and the countdown agree even in the tick that completes a span.
  SI::advanceClock();
  if (SI::tickObject(*timeDifference)) {
    // Emptied before onTimeCompleted, which can store a fresh span here through onTimeFetched; a
    // reset afterwards would wipe that one.
    timeDifference.reset();
    SI::endHeartCountdown();
    onTimeCompleted();
    return;
  }
  if (kf::TextField* label =
          kf::childAs<kf::TextField>(kf::childAs<kf::Clip>(heartsContainer, "addOn"), "label")) {
    label->setText(StringUtils::insertZeroes(timeDifference->minutes) + ":" +
                   StringUtils::insertZeroes(timeDifference->seconds));
  }
}

void TopBar::onTimeCompleted() {
  // A heart is refilled only when no span is open any more, which is why both callers end the
  // countdown first.
  if (SI::lastLifeDate) return;
  kf::Runtime::clearTimer(myInterval);
  // From 99 hearts on the span starts again without a heart: nothing to show either way.
  (void)SI::refillHeart();
  // With no date to measure from, the countdown stays stopped until the shell reports one through
  // onTimeFetched.
  if (!SI::currentDate()) return;
  // Without this test, onTimeFetched could meet the same empty difference and call straight back
  // here, over and over.
  if (!SI::getTimeDifference(SI::lastLifeDate, 0, REFILL_MINUTES)) {
    // The stored date and the countdowns' moment disagree: a span begun now would be over at once.
    Log::debug("TOP BAR: NO CURRENT DATE TO COUNT THE HEARTS FROM");
    return;
  }
  onTimeFetched();
}

// --- Taps and the round ---

void TopBar::onClick(const kf::Event& e) {
  if (taps_ == Taps::Off || spending_ || !e.target) return;
  kf::DisplayObject* counter = nullptr;
  if (StringUtils::contains(e.target->name, "Container")) {
    counter = e.target;
  } else if (e.target->parent() && StringUtils::contains(e.target->parent()->name, "Container")) {
    counter = e.target->parent();
  }
  if (!counter) return;
  int kind = 0;
  if (counter == levelContainer) kind = PopUp::LEVEL_INFO_WINDOW;
  if (counter == heartsContainer) kind = PopUp::HEARTS_WINDOW;
  if (counter == notesContainer) kind = PopUp::COINS_WINDOW;
  if (counter == diamondsContainer) kind = PopUp::DIAMONDS_WINDOW;
  // A name containing "Container" is not enough: the object must also be one of the four counters.
  if (kind == 0) return;
  shell_.showPopUpWindow(kind);
  MMLManager::playCachedSongNote();
}

void TopBar::dropLifeAndStartSong() {
  if (spending_) return;
  // A heart not stored is still spent: the round goes ahead.
  if (SI::spendHeartForRound() == SI::Outcome::NotEnough) {
    MMLManager::playCachedSongNote();
    shell_.showPopUpWindow(PopUp::HEARTS_WINDOW);
    return;
  }
  // Set before the fall begins, so that a second call during it cannot spend another heart.
  spending_ = true;
  if (dropIcon) {
    dropIcon->visible = true;
    dropIcon->alpha = 1;
  }
  MMLManager::playCachedSequence(Songs::UI_CUE_START_GAME);
  shell_.reportToLeaderboard(Shell::LEADERBOARD_GAMES_PLAYED, SI::totalGamesPlayed);
  // The round starts when the heart has fallen, whether or not this bar is still there to see it.
  auto startRound = [shell = shell_.handle()] {
    if (*shell) (*shell)->switchScene(Shell::GAME_SCENE);
  };
  if (dropIcon) {
    kf::Runtime::get().tweens().to(
        *dropIcon, {{kf::TweenProperty::Y, dropIcon->y + kDropFall}, {kf::TweenProperty::Alpha, 0}},
        kDropSeconds, kf::Ease::Linear, startRound);
  } else {
    kf::Runtime::get().timers().setTimeout(kDropMillis, startRound);
  }
  // Nothing answers a touch while the heart falls.
  DynEvent::stopAllEventListeners();
}

void TopBar::destroy() {
  kf::Runtime::clearTimer(myInterval);
  DynEvent::stopAllContextEventListeners(topBarContext);
  // The level fill's completion holds `this`, so tweens on the bar's parts go too. The check
  // covers a shutdown in which the runtime went first.
  if (kf::Runtime::exists()) kf::Runtime::get().tweens().killChildTweensOf(*this);
}

// --- Parts ---

kf::DisplayObject* TopBar::containerNamed(std::string_view counterName) const {
  if (counterName == "level") return levelContainer;
  if (counterName == SI::ITEM_HEARTS) return heartsContainer;
  if (counterName == SI::ITEM_COINS) return notesContainer;
  if (counterName == SI::ITEM_DIAMONDS) return diamondsContainer;
  return nullptr;
}

// Compares pointers, so it takes the counter itself and not its tag; anything else gives 0.
float TopBar::addOnRestY(const kf::DisplayObject* container) const {
  if (container == levelContainer) return addOnY_[kLevel];
  if (container == heartsContainer) return addOnY_[kHearts];
  if (container == notesContainer) return addOnY_[kNotes];
  if (container == diamondsContainer) return addOnY_[kDiamonds];
  return 0;
}
