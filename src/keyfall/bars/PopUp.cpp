/*
 * Runs a modal window from entrance to answer. The constructor loads the artwork and slides it in,
 * then setContainer turns the container to the frame of the wanted kind, fills its parts from the
 * player's state and attaches the pointer listeners. A press picks a button out of
 * selectableObjects, and a release over that same button leads to onButton, which closes, answers,
 * shares or buys. The shop's free offer is held in updateableButton, which the countdown methods
 * repaint each second. Closing may destroy the object, so the code that runs after it touches no
 * member.
 */
#include "keyfall/bars/PopUp.h"

#include <algorithm>
#include <cctype>

#include "keyfall/music/MMLManager.h"
#include "keyfall/music/Songs.h"
#include "keyfall/player/SharedInterfaceOperations.h"
#include "keyfall/shell/Shell.h"
#include "lumen/DynEvent.h"
#include "lumen/Log.h"
#include "lumen/StringUtils.h"
#include "native/AdManager.h"
#include "native/Screen.h"
#include "platform/render/Artwork.h"

namespace SI = SharedInterface;

namespace {

constexpr float kSlideDistance = 800;
constexpr float kSlideSeconds = 0.2f;
constexpr float kPressedScale = 0.8f;
// setLevelUpContainer takes this off the text's x and onContainerPlaced adds it back, so both must
// use the same value for the text to end at its artwork place.
constexpr float kLevelUpTextShift = 60;
constexpr float kLevelUpTextSeconds = 0.3f;
// The free offer's label holds "GET IT!" or the countdown beside the gift: smaller than a price.
constexpr float kFreeLabelSize = 24;
// The disabled look's faded symbol.
constexpr float kDisabledIconAlpha = 0.45f;

// Frames of a buy button.
constexpr int kBuyPriced = 1;
constexpr int kBuyVideoReady = 2;
constexpr int kBuyNoVideo = 3;
// Also read back by onBuyBtn, as the sign that the network date was not known when the button was
// filled.
constexpr int kBuyOffline = 4;

// Item icon frames.
constexpr int kIconNote = 3;
constexpr int kIconDiamond = 4;
constexpr int kIconSong = 6;

void feedbackNote() {
  MMLManager::playCachedSongNote();
}

// Works byte by byte. The cast to unsigned char is needed because toupper is undefined for
// negative char values.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Climbs the parents from `node`; a null `node` gives false.
bool isDescendantOrSelf(const kf::DisplayObject* node, const kf::DisplayObject* ancestor) {
  for (; node; node = node->parent())
    if (node == ancestor) return true;
  return false;
}

}  // namespace

// --- Construction ---

PopUp::PopUp(Shell& shell) : shell_(shell) {
  name = "popUpWindow";
  auto art = kf::Artwork::load("popUpWindow");
  if (!art) {
    // Without its artwork the window still answers: any release closes it.
    Log::debug(art.error().message);
    artworkMissing_ = true;
    return;
  }
  addChild(art.value());
  bg = findByName("bg");
  // Null both when no such part exists and when it is not a clip; either way the window falls back
  // to closing on any release.
  container = dynamic_cast<kf::Clip*>(findByName("container"));
  const float extra = Screen::getAdditionalHeight();
  // Kept so that fitScreen can move the container by the change in height alone.
  laidOutFor_ = extra;
  coverScreen(extra);
  if (!container) {
    Log::debug("popUpWindow: the artwork has no clip named \"container\"");
    artworkMissing_ = true;
    return;
  }
  // The frames are the window kinds, so the clip must not play through them; setContainer chooses
  // one.
  container->stop();
  container->y -= extra / 2;
  // The resting place is noted before the container is pushed down. With an artwork y of 500 and
  // 100 of extra height it rests at 450, starts at 1250 and slides back to 450.
  const float placedY = container->y;
  container->y += kSlideDistance;
  // onContainerPlaced reads the container's frame, so setContainer has to have run before the
  // slide ends.
  kf::Runtime::get().tweens().to(*container, {{kf::TweenProperty::Y, placedY}}, kSlideSeconds,
                                 kf::Ease::SineOut, [this] { onContainerPlaced(); });
}

// The top rises by as much as the height grows, so the lower edge stays at originalY: with 100
// extra, the backing runs from -100 down to originalY.
void PopUp::coverScreen(float additionalHeight) {
  if (!bg) return;
  bg->y = -additionalHeight;
  bg->setHeight(static_cast<float>(Screen::originalY) + additionalHeight);
}

// The container keeps to the middle by moving half the change: laid out for 100 and now given 160,
// it shifts by -30, that is 30 up. laidOutFor_ is updated last because the shift needs the old
// value.
void PopUp::fitScreen(float additionalHeight) {
  coverScreen(additionalHeight);
  Screen::shiftLaidOut(container, (laidOutFor_ - additionalHeight) / 2);
  laidOutFor_ = additionalHeight;
}

// The timer and the slide call back into this object, so both are stopped before it goes. The
// runtime may already be gone at this point, hence the check before its tweens are reached.
PopUp::~PopUp() {
  kf::Runtime::clearTimer(myInterval);
  if (kf::Runtime::exists()) {
    kf::Runtime::get().tweens().killChildTweensOf(*this);
  }
}

void PopUp::setContainer(int kind, const std::string& title, const std::string& message, int icon,
                         TwoWayChoice choice) {
  // Stored even when there is no container, as snapshot falls back on these values.
  kind_ = kind;
  choice_ = std::move(choice);
  title_ = title;
  message_ = message;
  icon_ = icon;
  if (container) {
    // The frame comes first, since the methods below look up their parts by name in the container.
    container->gotoAndStop(kind);
    switch (kind) {
      case LEVEL_INFO_WINDOW:
        setLevelContainer();
        break;
      case HEARTS_WINDOW:
      case COINS_WINDOW:
      case DIAMONDS_WINDOW:
        setShopContainer(kind);
        break;
      case ALERT_WINDOW:
      case TWO_WAY_CHOICE_WINDOW:
      case MESSAGE_WINDOW:
        setMessageContainer(title, message, icon);
        break;
      case LEVEL_UP_WINDOW:
        setLevelUpContainer();
        break;
      case STATS_WINDOW:
        setStatsInfoWindow();
        break;
      // Nothing to fill here: its buttons are picked up by seekButtons below.
      case SHARE_WINDOW:
        break;
      default:
        Log::debug("POPUP: NO WINDOW OF KIND " + std::to_string(kind));
    }
    // Comes after the filling, which sets updateableButton; in a window with no free offer the
    // call returns at once.
    if (shell_.dateRetrieved()) onTimeFetched();
    seekButtons();
  }
  // Outside the container check, because a window without artwork still needs its release listener
  // in order to close.
  activate();
}

// Second half of the level-up show, and the cue of a message window, both held back until the
// slide has ended. At level 5 the label reads 4 on the way in and turns to 5 here.
void PopUp::onContainerPlaced() {
  if (!container) return;
  if (container->currentFrame() == LEVEL_UP_WINDOW) {
    if (auto* label = kf::childAs<kf::TextField>(container, "levelLabel"))
      label->setText(std::to_string(SI::level));
    if (auto* bright = kf::childAs<kf::Clip>(container, "bright")) {
      bright->visible = true;
      bright->play();
    }
    if (kf::DisplayObject* text = part("levelUpText")) {
      text->visible = true;
      kf::Runtime::get().tweens().to(*text, {{kf::TweenProperty::X, text->x + kLevelUpTextShift}},
                                     kLevelUpTextSeconds, kf::Ease::SineOut);
    }
  } else if (container->currentFrame() == MESSAGE_WINDOW) {
    MMLManager::playCachedSequence(Songs::UI_CUE_EARN);
  }
}

// Lists the container's buttons by name, in any letter case and position: "okBtn" and "btnBuy"
// both match. Needs a container. With mouseChildren off the button itself is the event target, not
// its label or icon, and the search keeps a button from being listed twice.
void PopUp::seekButtons() {
  container->forEachChild([this](kf::DisplayObject& child) {
    if (upper(child.name).find("BTN") == std::string::npos) return;
    child.mouseChildren = false;
    if (std::find(selectableObjects.begin(), selectableObjects.end(), &child) == selectableObjects.end())
      selectableObjects.push_back(&child);
  });
}

// --- Listeners ---

void PopUp::activate() {
  DynEvent::addEventListener(*this, kf::EventType::PointerDown, kf::Listener::of<&PopUp::onPress>(this),
                             popUpContext);
  DynEvent::addEventListener(*this, kf::EventType::PointerUp, kf::Listener::of<&PopUp::onRelease>(this),
                             popUpContext);
  DynEvent::addEventListener(*this, kf::EventType::PointerOut, kf::Listener::of<&PopUp::onPointerOut>(this),
                             popUpContext);
}

// Must mirror activate: the same events, methods and context. The countdown stops too, so it does
// not go on ticking for a closed window.
void PopUp::deactivate() {
  DynEvent::removeEventListener(*this, kf::EventType::PointerDown, kf::Listener::of<&PopUp::onPress>(this),
                                popUpContext);
  DynEvent::removeEventListener(*this, kf::EventType::PointerUp, kf::Listener::of<&PopUp::onRelease>(this),
                                popUpContext);
  DynEvent::removeEventListener(*this, kf::EventType::PointerOut,
                                kf::Listener::of<&PopUp::onPointerOut>(this), popUpContext);
  kf::Runtime::clearTimer(myInterval);
}

// When the shell shows this window, the shell disposes of it, and the object may be gone on
// return, so nothing may follow that call. A window the shell does not show detaches itself.
void PopUp::onDestroy() {
  kf::Runtime::clearTimer(myInterval);
  if (shell_.shownPopUpWindow() == this) {
    shell_.disposePopUpWindow();
    return;
  }
  deactivate();
  removeFromParent();
}

// --- Buttons ---

bool PopUp::pressCloseButton() {
  // Closes the window as a tap would and tells whether it did. A visible okBtn is preferred to
  // noBtn, and going through onButton means the "no" action of a choice still runs. False when the
  // window offers neither button.
  if (artworkMissing_) {
    onDestroy();
    return true;
  }
  for (const char* closer : {"okBtn", "noBtn"}) {
    auto it = std::find_if(selectableObjects.begin(), selectableObjects.end(),
                           [closer](const kf::DisplayObject* b) { return b->name == closer && b->visible; });
    if (it == selectableObjects.end()) continue;
    // A button held down is let go first, since onButton may take the window away with it.
    if (selectedObject) releaseSelected();
    onButton(**it);
    return true;
  }
  return false;
}

// An okBtn visible on stage wins wherever it stands in the list; otherwise the first visible
// button is returned, or null when there is none.
kf::DisplayObject* PopUp::mainButton() const {
  kf::DisplayObject* first = nullptr;
  for (kf::DisplayObject* b : selectableObjects) {
    if (!b->visibleOnStage()) continue;
    if (b->name == "okBtn") return b;
    if (!first) first = b;
  }
  return first;
}

void PopUp::onPress(const kf::Event& e) {
  // One button at a time: further presses are ignored until the held one is released.
  if (selectedObject) return;
  kf::DisplayObject* button = kf::nearestAmong(e.target, this, selectableObjects);
  if (!button) return;
  selectedObject = button;
  button->scaleX = kPressedScale;
  button->scaleY = kPressedScale;
}

// Needs a selected button; the callers check. The scale returns to 1, not to a remembered value,
// so buttons are expected to rest at scale 1.
void PopUp::releaseSelected() {
  selectedObject->scaleX = 1;
  selectedObject->scaleY = 1;
  selectedObject = nullptr;
}

void PopUp::onRelease(const kf::Event& e) {
  if (artworkMissing_) {
    onDestroy();
    return;
  }
  if (!selectedObject) return;
  // Kept in a local and deselected before onButton, which may destroy the window. A release away
  // from the button only restores its size.
  kf::DisplayObject* button = selectedObject;
  releaseSelected();
  if (isDescendantOrSelf(e.target, button)) onButton(*button);
}

// Leaving cancels the press: the release that follows finds nothing selected.
void PopUp::onPointerOut(const kf::Event&) {
  if (selectedObject) releaseSelected();
}

void PopUp::onButton(kf::DisplayObject& button) {
  // A reference into the button, which may go with the window: no branch may read it after
  // onDestroy.
  const std::string& id = button.name;
  if (id == "okBtn") {
    feedbackNote();
    onDestroy();
  } else if (id == "noBtn") {
    // Taken before the window goes with it; what it does may open the next window.
    const std::function<void()> no = std::move(choice_.no);
    feedbackNote();
    onDestroy();
    if (no) no();
  } else if (id == "yesBtn") {
    // A copy: what it does may replace this window, and with it the choice.
    if (const std::function<void()> yes = choice_.yes) yes();
  } else if (id == "btnBuy") {
    // onBuyBtn reads this button's frame. Buy buttons share one name, so the parent's name, such
    // as "item2", tells which offer was pressed.
    lastClickedBtn = dynamic_cast<kf::Clip*>(&button);
    if (button.parent()) onBuyBtn(button.parent()->name);
  } else if (id == "fbBtn" || id == "ttBtn" || id == "igBtn") {
    // The window goes first: the share pictures the screen beneath it.
    // The window is gone after onDestroy: the shell is held by a reference of its own.
    Shell& main = shell_;
    // Copied because `id` lives in the button that onDestroy may take away.
    const std::string which = id;
    onDestroy();
    // True in every scene but the game-over one.
    const bool promotion = main.currentScene() != Shell::GAME_OVER_SCENE;
    if (which == "fbBtn") main.shareOnFacebook(promotion);
    if (which == "ttBtn") main.shareOnTwitter(promotion);
    if (which == "igBtn") main.shareOnInstagram(promotion);
  } else if (id == "textBtn") {
    if (auto* label = kf::childAs<kf::TextField>(&button, "label")) label->setText("ID: " + SI::gameCenterID);
  }
}

// --- Shops ---

void PopUp::setShopContainer(int shopKind) {
  // Relies on the hearts, coins and diamonds kinds being consecutive and on shopInfoData keeping
  // its rows in that order: row 0 is hearts, 1 coins, 2 diamonds.
  const auto row = static_cast<size_t>(shopKind - HEARTS_WINDOW);
  data.offers = SI::shopInfoData[row];
  product = row == 0 ? SI::ITEM_HEARTS : row == 1 ? SI::ITEM_COINS : SI::ITEM_DIAMONDS;
  if (auto* amount = kf::childAs<kf::TextField>(container, "amount"))
    amount->setText(StringUtils::toKFormat(productCount()));
  // The artwork is filled for three places; those without an offer are hidden, so two offers leave
  // item2 invisible.
  for (int i = 0; i < 3; ++i) {
    if (i < static_cast<int>(data.offers.size())) {
      const SI::ShopOffer& offer = data.offers[static_cast<size_t>(i)];
      // The window's kind doubles as the icon frame, so the shop kinds and the icon artwork must
      // keep matching numbers.
      setContainerItem(i, shopKind, "x " + std::to_string(offer.amount), offer.type, offer.price);
    } else if (kf::DisplayObject* item = part("item" + std::to_string(i))) {
      item->visible = false;
    }
  }
}

void PopUp::setContainerItem(int index, int iconFrame, const std::string& text,
                             const std::string& pricingType, int32_t price) {
  kf::DisplayObject* item = part("item" + std::to_string(index));
  if (!item) return;
  if (auto* icon = kf::childAs<kf::Clip>(item, "icon")) icon->gotoAndStop(iconFrame);
  if (auto* label = kf::childAs<kf::TextField>(item, "label")) label->setText(text);
  // With no pricing type the item is only an icon and a text, and its button is left alone.
  if (pricingType.empty()) return;
  auto* button = kf::childAs<kf::Clip>(item, "btnBuy");
  if (!button) return;
  if (pricingType == SI::PRICING_TYPE_VIDEO) {
    button->gotoAndStop(kBuyVideoReady);
    AdManager* ads = shell_.adService();
    // No ad service counts as no video. The button stays pressable in either look, and the press
    // goes to the shell's onDiamondOffer.
    const bool ready = ads && ads->checkRewardedVideo(true);
    if (!ready) button->gotoAndStop(kBuyNoVideo);
  } else {
    button->gotoAndStop(kBuyPriced);
    if (auto* icon = kf::childAs<kf::Clip>(button, "icon"))
      icon->gotoAndStop(SI::getPricingIconFrame(pricingType));
    if (pricingType == SI::PRICING_TYPE_FREE) {
      if (auto* label = kf::childAs<kf::TextField>(button, "label")) {
        label->style.size = kFreeLabelSize;
        // The normal colour is remembered here so that showCooldown can restore it after the wait.
        freeLabelColor_ = label->style.color;
      }
      // From here on the countdown methods have a button to paint; without it they return early.
      updateableButton = button;
      if (!shell_.dateRetrieved()) button->gotoAndStop(kBuyOffline);
    } else if (auto* label = kf::childAs<kf::TextField>(button, "label")) {
      label->setText("x " + std::to_string(price));
    }
  }
  // The button sits inside its item, not directly in the container, so it is made selectable here.
  button->mouseChildren = false;
  if (std::find(selectableObjects.begin(), selectableObjects.end(), button) == selectableObjects.end())
    selectableObjects.push_back(button);
}

// Coins are counted in SI::notes. An unknown product counts as 0.
int32_t PopUp::productCount() const {
  if (product == SI::ITEM_HEARTS) return SI::hearts;
  if (product == SI::ITEM_COINS) return SI::notes;
  if (product == SI::ITEM_DIAMONDS) return SI::diamonds;
  return 0;
}

// The number ending the item's name is the index into data.offers: "item2" buys the third offer.
// An index outside the list is ignored.
void PopUp::onBuyBtn(std::string_view itemName) {
  const int32_t index = StringUtils::getNumericSuffix(itemName);
  if (index < 0 || index >= static_cast<int32_t>(data.offers.size())) return;
  // A copy, independent of `data`, which may go if a call below replaces this window.
  const SI::ShopOffer offer = data.offers[static_cast<size_t>(index)];
  if (offer.type == SI::PRICING_TYPE_NOTES || offer.type == SI::PRICING_TYPE_DIAMONDS) {
    const std::optional<SI::Item> item = SI::itemFromName(product);
    const SI::Outcome bought = item ? SI::buyShopOffer(*item, offer) : SI::Outcome::Refused;
    if (bought == SI::Outcome::NotEnough) {
      // Too few notes leads to the coins shop, too few diamonds to the diamonds shop. This window
      // may be replaced by the call, so no member is used after it.
      shell_.showPopUpWindow(offer.type == SI::PRICING_TYPE_NOTES ? COINS_WINDOW : DIAMONDS_WINDOW);
      feedbackNote();
    } else if (SI::granted(bought)) {
      onProductBought();
    } else {
      feedbackNote();  // a product the economy refuses (hearts from 99 on) is not paid for
    }
  } else if (offer.type == SI::PRICING_TYPE_VIDEO) {
    shell_.onDiamondOffer();
  } else if (offer.type == SI::PRICING_TYPE_FREE) {
    // The button's look serves as the state: the offline frame means the offer was filled without
    // a network date.
    if (lastClickedBtn && lastClickedBtn->currentFrame() == kBuyOffline) {
      feedbackNote();
      shell_.showPopUpWindow(ALERT_WINDOW, "NOT AVAILABLE!",
                             "It looks like you're not connected to the internet.");
    } else if (!SI::lastDiamondBonusDate) {
      // No bonus date means no wait is running, so the diamonds can be taken.
      MMLManager::playCachedSequence(Songs::UI_CUE_EARN);
      onTimeAwarded();
    } else {
      feedbackNote();
      shell_.showPopUpWindow(ALERT_WINDOW, "OOPS!",
                             "You can only have this item once every one hour.\n Try again later.");
    }
  }
}

void PopUp::onProductBought() {
  MMLManager::playCachedSequence(Songs::UI_CUE_EARN);
  if (auto* label = kf::childAs<kf::TextField>(container, "amount"))
    label->setText(std::to_string(productCount()));
}

// --- Free diamonds ---

void PopUp::onTimeAwarded() {
  // Stored or not, the diamonds are the player's for this run: the window shows them.
  (void)SI::takeFreeDiamonds();
  if (auto* label = kf::childAs<kf::TextField>(container, "amount"))
    label->setText(std::to_string(SI::diamonds));
  // Starts the countdown from the bonus date as it now stands, or leaves the offer open when no
  // time is left.
  onTimeFetched();
}

void PopUp::onTimeFetched() {
  if (!updateableButton) return;
  // This method can run more than once in a window's life; clearing first keeps two intervals from
  // ticking the same countdown.
  kf::Runtime::clearTimer(myInterval);
  timeDifference = SI::getTimeDifference(SI::lastDiamondBonusDate, 1, 0);
  if (!timeDifference) {
    // Ended before onTimeCompleted, which does nothing while a bonus date is set.
    if (SI::lastDiamondBonusDate) SI::endFreeDiamondsCountdown();
    onTimeCompleted();
    return;
  }
  // The first tick runs at once so the label does not wait a second. It may also finish the
  // countdown and empty timeDifference, hence the test before the interval is started.
  onTick();
  if (timeDifference) myInterval = kf::Runtime::get().timers().setInterval(1000, [this] { onTick(); });
}

void PopUp::onTick() {
  if (!timeDifference || !updateableButton) return;
  // True means the time has run out. The step is taken before the label is written, so the label
  // shows what remains after it.
  if (SI::tickObject(*timeDifference)) {
    timeDifference.reset();
    SI::endFreeDiamondsCountdown();
    onTimeCompleted();
    return;
  }
  if (auto* label = kf::childAs<kf::TextField>(updateableButton, "label")) {
    label->setText(StringUtils::insertZeroes(timeDifference->minutes) + ":" +
                   StringUtils::insertZeroes(timeDifference->seconds));
  }
  showCooldown(true);
}

// While the free offer counts down, its button wears the disabled look every inert control shares:
// the quiet pill beneath the gift and the time, the gift faded, the time in mist.
void PopUp::showCooldown(bool waiting) {
  if (!updateableButton) return;
  if (kf::DisplayObject* look = updateableButton->getChildByName("disabledLook")) look->visible = waiting;
  if (kf::DisplayObject* icon = updateableButton->getChildByName("icon"))
    icon->alpha = waiting ? kDisabledIconAlpha : 1;
  if (auto* label = kf::childAs<kf::TextField>(updateableButton, "label")) {
    auto mist = kf::Artwork::color("mist");
    // If the artwork has no "mist" colour, the normal one stays during the wait as well.
    label->style.color = waiting && mist ? mist.value() : freeLabelColor_;
  }
}

// Reopens the offer, but not while a bonus date still stands. The callers have already checked
// updateableButton.
void PopUp::onTimeCompleted() {
  if (SI::lastDiamondBonusDate) return;
  kf::Runtime::clearTimer(myInterval);
  if (auto* label = kf::childAs<kf::TextField>(updateableButton, "label")) label->setText("GET IT!");
  showCooldown(false);
}

// --- Level, level-up, statistics, messages ---

void PopUp::setLevelContainer() {
  if (auto* label = kf::childAs<kf::TextField>(container, "levelLabel"))
    label->setText(std::to_string(SI::level));
  if (kf::DisplayObject* bar = part("progressBar")) {
    // The artwork's width stands for a full level: a share of 0.25 leaves a quarter of it. The
    // present scale is multiplied, so this must be applied once to a bar; the clamp keeps it from
    // growing past its frame.
    bar->scaleX *= static_cast<float>(std::clamp(SI::getXPPercentage(), 0.0, 1.0));
  }
  if (auto* label = kf::childAs<kf::TextField>(container, "xpLabel"))
    label->setText(std::to_string(SI::xp) + "/" + std::to_string(SI::getXPToNextLevel()));
  setLevelInfoItems();
}

void PopUp::setLevelInfoItems() {
  // Rewards the shell holds for a level just gained come first; otherwise they are fetched. Both
  // level windows are filled this way.
  const std::optional<LevelRewards> given = shell_.takeLevelUpRewards();
  data.rewards = given ? *given : SI::fetchLevelUpRewardsInfo();
  const int song = data.rewards.songID;
  // A song number outside the list means no song to show, so its place is hidden.
  if (song < 0 || song >= static_cast<int>(Songs::songInfo.size())) {
    if (kf::DisplayObject* item = part("item0")) item->visible = false;
  } else {
    setContainerItem(0, kIconSong, std::string(Songs::songInfo[static_cast<size_t>(song)].title));
  }
  setContainerItem(1, kIconNote, "x " + std::to_string(data.rewards.coins));
  setContainerItem(2, kIconDiamond, "x " + std::to_string(data.rewards.diamonds));
}

// Sets the opening state that onContainerPlaced completes: the previous level on the label, the
// text hidden and 60 to the left, the shine hidden at its first frame.
void PopUp::setLevelUpContainer() {
  if (auto* label = kf::childAs<kf::TextField>(container, "levelLabel"))
    label->setText(std::to_string(SI::level - 1));
  if (kf::DisplayObject* text = part("levelUpText")) {
    text->visible = false;
    text->x -= kLevelUpTextShift;
  }
  if (auto* bright = kf::childAs<kf::Clip>(container, "bright")) {
    bright->gotoAndStop(1);
    bright->visible = false;
  }
  setLevelInfoItems();
  MMLManager::playCachedSequence(Songs::UI_CUE_LEVEL_UP);
}

void PopUp::setStatsInfoWindow() {
  const std::string songs = std::to_string(SI::songData.size());
  // The four figures sit in an inner part also named "container", while levelLabel belongs to the
  // outer one.
  kf::DisplayObject* inner = part("container");
  auto show = [&](const char* labelName, const std::string& text) {
    if (auto* label = kf::childAs<kf::TextField>(inner, labelName)) label->setText(text);
  };
  show("label0", std::to_string(SI::getAmountOfUnlockedSongs()) + "/" + songs);
  // Five stars to a song: 30 songs make a total of 150.
  show("label1",
       std::to_string(SI::getAmountOfUnlockedStars()) + "/" + std::to_string(5 * SI::songData.size()));
  show("label2", std::to_string(SI::getAmountOfUnlockedInstruments()) + "/" +
                     std::to_string(Songs::instruments.size()));
  show("label3", std::to_string(SI::totalGamesPlayed));
  if (auto* label = kf::childAs<kf::TextField>(container, "levelLabel"))
    label->setText(std::to_string(SI::level));
}

void PopUp::setMessageContainer(const std::string& title, const std::string& message, int icon) {
  if (auto* label = kf::childAs<kf::TextField>(container, "title")) label->setText(title);
  // Only the message is read as rich text, so tags work there and not in the title.
  if (auto* label = kf::childAs<kf::TextField>(container, "msg")) label->setRichText(message);
  if (auto* clip = kf::childAs<kf::Clip>(container, "icon")) {
    // Frames count from 1, so an icon of 0 shows the first.
    clip->gotoAndStop(std::max(icon, 1));
    if (kf::DisplayObject* igs = clip->getChildByName("igs")) igs->visible = false;
  }
}

// --- Parts ---

kf::DisplayObject* PopUp::part(std::string_view partName) const {
  // Null without a container as well as for an unknown name, so one test by the caller covers
  // both.
  return container ? container->getChildByName(partName) : nullptr;
}

// --- Snapshot and texts ---

nlohmann::json PopUp::snapshot() const {
  nlohmann::json j;
  j["kind"] = kind_;
  const auto* title =
      container ? dynamic_cast<const kf::TextField*>(container->getChildByName("title")) : nullptr;
  const auto* msg =
      container ? dynamic_cast<const kf::TextField*>(container->getChildByName("msg")) : nullptr;
  // The text on the shown field is preferred; the stored argument stands in where the window has
  // no such field.
  j["title"] = title ? title->text() : title_;
  j["message"] = msg ? msg->text() : message_;
  const bool hasIcon = kind_ == ALERT_WINDOW || kind_ == TWO_WAY_CHOICE_WINDOW || kind_ == MESSAGE_WINDOW;
  // Reports the frame setMessageContainer really shows: 0 becomes 1 for the three message kinds,
  // while other kinds give the number as passed.
  j["icon"] = hasIcon ? std::max(icon_, 1) : icon_;
  return j;
}

// Upper-cases the text but leaves tags as written, since their names and attributes may depend on
// case: "<b>hi</b>" becomes "<b>HI</b>", and "a < b" becomes "A < B".
std::string PopUp::toDisplayCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool inTag = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A '<' with no '>' after it is a plain character, as the rich text shows it.
    if (c == '<' && text.find('>', i) != std::string_view::npos) inTag = true;
    if (!inTag) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Cleared after the case step, so the character following '>' is the first to be raised again.
    if (c == '>') inTag = false;
    out += c;
  }
  return out;
}
