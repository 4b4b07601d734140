/*
 * Runs two lists side by side, the settings and the instruments, and slides one out as the other
 * comes in. Both work on pooled views: a fill notes in boxKinds_ or entryIndices_ what a pool slot
 * shows, and a tap climbs from the touched part to its slot to read that back. instrumentsInView_
 * says which list is meant to be in view; it changes as a slide starts, and the slide's end checks
 * it before that list takes presses. Choosing or buying changes the player state first and then
 * refills the views, which read their look from that state. destroyScene stores both positions and
 * stops the timer, the scene's listeners and the lists.
 */
#include "keyfall/scenes/SettingsScreen.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "keyfall/bars/PopUp.h"
#include "keyfall/music/MMLManager.h"
#include "keyfall/music/Songs.h"
#include "keyfall/player/Backendless.h"
#include "keyfall/player/SharedInterfaceOperations.h"
#include "keyfall/scenes/PriceLook.h"
#include "keyfall/shell/Shell.h"
#include "lumen/DynAnimation.h"
#include "lumen/DynEvent.h"
#include "lumen/Log.h"
#include "native/Screen.h"
#include "native/Sharer.h"
#include "platform/TextField.h"
#include "platform/render/Artwork.h"

namespace SI = SharedInterface;

namespace {

constexpr int kInstrumentCount = static_cast<int>(Songs::instruments.size());

void setText(kf::TextField* field, std::string_view text) {
  if (field) field->setText(text);
}

// Rich text is parsed when set, so it is set only when it changes: refilling a box allocates nothing.
void setRichText(kf::TextField* field, const std::string& markup) {
  // A field that is still plain is set even when the markup is equal, since it has not been parsed
  // as rich text yet.
  if (field && (!field->isRich() || field->markup() != markup)) field->setRichText(markup);
}

size_t longestInstrumentName() {
  size_t longest = 0;
  for (const InstrumentRecord& instrument : Songs::instruments)
    longest = std::max(longest, instrument.name.size());
  return longest;
}

// A price in a buffer of its own: the text field copies it.
constexpr size_t kPriceRoom = 16;
constexpr size_t kButtonRoom = 16;  // the longest button text is "SYNC NOW!"
std::string_view priceText(int32_t price) {
  // The next call overwrites the text, so it must be handed to a field at once. A 32-bit number
  // takes at most 11 of the 16 characters.
  static std::array<char, kPriceRoom> buffer;
  const char* end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), price).ptr;
  return {buffer.data(), static_cast<size_t>(end - buffer.data())};
}

int selectedInstrument() {
  // An index outside the catalogue falls back to the first instrument, so callers can use the
  // result as an index without a check.
  const int32_t index = SI::selectedInstrumentIndex;
  return index >= 0 && index < kInstrumentCount ? index : 0;
}

bool owns(int index) {
  // The player's record may be shorter than the catalogue; an instrument beyond its end counts as
  // not owned.
  return index >= 0 && static_cast<size_t>(index) < SI::instrumentData.size() &&
         SI::instrumentData[static_cast<size_t>(index)];
}

}  // namespace

SettingsScreen::SettingsScreen(Shell& shell, const SceneOpening& opening)
    : shell_(shell), openInstruments_(opening.openInstruments) {
  name = sceneText(Shell::OPTIONS_SCENE);
  // Without the artwork both lists and the back button stay null, and the methods below pass over
  // them.
  if (auto art = kf::Artwork::loadInto(*this, "optionsScene"); !art) {
    Log::debug("ARTWORK: " + art.error().message);
    return;
  }
  const auto lift = static_cast<float>(Screen::getAdditionalHeight());
  laidOutFor_ = lift;
  // The band above the lists stands where they begin.
  if (kf::DisplayObject* frameTop = getChildByName("frameTop")) {
    frameTop->y -= lift;
    title = kf::childAs<kf::Clip>(frameTop, "title");
  }
  // The settings list has no records behind it: its indices are the box kinds themselves, with
  // DATA_BOX as the last.
  placeList(
      menu, "menu", DATA_BOX, SETTINGS_LIST_MARGIN,
      [this](kf::DisplayObject& box, int kind) { setItem(box, kind); },
      [this](kf::DisplayObject& element) { handleItemSelection(element); },
      SI::settingsScreenScrollerPosition);
  placeList(
      instrumentMenu, "instrumentMenu", kInstrumentCount - 1, INSTRUMENT_LIST_MARGIN,
      [this](kf::DisplayObject& entry, int index) { setInstrumentItem(entry, index); },
      [this](kf::DisplayObject& element) { handleInstrumentSelection(element); },
      SI::instrumentScreenScrollerPosition);
  reserveTexts();
  // The resting places are taken before any slide. Each slide aims at a place worked out from them
  // and not from where a list happens to be, so an interrupted slide leaves no lasting offset.
  if (menu) menuX_ = menu->x;
  if (instrumentMenu) instrumentsX_ = instrumentMenu->x;
  backBtn = getChildByName("backBtn");
  if (backBtn) {
    backBtn->mouseChildren = false;
    // Keeps the place the button has while the instruments are in view, then puts the button
    // BACK_BUTTON_RISE above it. With y at 60 and a lift of 40 the kept place is 20.
    backShownY_ = backBtn->y - lift;
    backBtn->y = backShownY_ - BACK_BUTTON_RISE;
  }
}

void SettingsScreen::fitScreen(float additionalHeight) {
  // Applies only the change since the last layout. The window heights, in contrast, are worked out
  // anew from the full height.
  const float lift = additionalHeight - laidOutFor_;
  laidOutFor_ = additionalHeight;
  Screen::shiftLaidOut(getChildByName("frameTop"), -lift);
  const int screenHeight = Screen::originalY + static_cast<int>(additionalHeight);
  if (menu) menu->fitWindow(-lift, screenHeight - SETTINGS_LIST_MARGIN);
  if (instrumentMenu) instrumentMenu->fitWindow(-lift, screenHeight - INSTRUMENT_LIST_MARGIN);
  // The kept place moves along with the button, otherwise the next slide would bring it to where
  // it belonged at the old height.
  backShownY_ -= lift;
  Screen::shiftLaidOut(backBtn, -lift);
}

// A placed list becomes a DynScroller lifted to the top of the screen and opened where it was left. The
// list is in `slot` before its first fill, which finds the entries in it.
void SettingsScreen::placeList(DynScroller*& slot, std::string_view partName, int lastIndex, int margin,
                               DynScroller::ItemSetFunc setFunc, DynScroller::ItemSelectFunc selectFunc,
                               int32_t remembered) {
  kf::DisplayObject* placed = getChildByName(partName);
  // A part missing from the artwork leaves the slot null, and that list is then left out
  // everywhere.
  slot = placed ? DynScroller::standIn(*placed) : nullptr;
  DynScroller* list = slot;
  if (!list) return;
  const auto lift = static_cast<float>(Screen::getAdditionalHeight());
  list->y -= lift;
  list->init(lastIndex, Screen::originalY + static_cast<int>(lift) - margin, std::move(setFunc),
             std::move(selectFunc));
  // Here too -1 stands for no remembered position.
  if (remembered != -1) list->setCustomInitialY(static_cast<float>(remembered));
  // A window or an advert above the lists takes the touches: none of them is a list's.
  list->takesPresses = [this] { return !shell_.sceneCovered(); };
}

// Room for every text a fill may write, so that filling a view while a list moves never grows a text.
void SettingsScreen::reserveTexts() {
  const size_t nameRoom = longestInstrumentName();
  if (menu) {
    for (kf::DisplayObject* box : menu->itens) {
      auto* clip = dynamic_cast<kf::Clip*>(box);
      // Any pooled box may come to show any kind, so the texts on all its faces get their room
      // now. Frames count from 1 and kinds from INFO_BOX, hence the kind + 1 here and in setItem.
      for (int kind = INFO_BOX; clip && kind <= DATA_BOX; ++kind) {
        kf::DisplayObject* face = clip->frameContent(kind + 1);
        if (auto* label = kf::childAs<kf::TextField>(face, "label")) label->reserveText(nameRoom);
        if (auto* label =
                kf::childAs<kf::TextField>(face ? face->getChildByName("button") : nullptr, "label"))
          label->reserveText(kButtonRoom);
      }
    }
  }
  if (!instrumentMenu) return;
  for (kf::DisplayObject* entry : instrumentMenu->itens) {
    if (auto* label = kf::childAs<kf::TextField>(entry, "label")) label->reserveText(nameRoom);
    const auto* button = kf::childAs<kf::Clip>(entry, "button");
    // The text is fetched from the price picture itself, as the button may be showing another
    // frame at this time.
    if (auto* price = kf::childAs<kf::TextField>(button ? button->frameContent(FRAME_PRICE) : nullptr, "lbl"))
      price->reserveText(kPriceRoom);
  }
}

SettingsScreen::~SettingsScreen() {
  // The pending start calls back into this scene and must not outlive it.
  kf::Runtime::clearTimer(myInterval);
}

void SettingsScreen::buildScene() {
  // Building again replaces a start that is still pending, so onStart runs once for the last
  // build.
  kf::Runtime::clearTimer(myInterval);
  const int wait = openInstruments_ ? START_WITH_INSTRUMENTS_MILLIS : START_MILLIS;
  myInterval = kf::Runtime::get().timers().setTimeout(wait, [this] { onStart(); });
  // Registered in the scene's context, which lets destroyScene remove it together with the other
  // listeners of that context.
  if (backBtn)
    DynEvent::addEventListener(*backBtn, kf::EventType::Click,
                               kf::Listener::of<&SettingsScreen::onBackTap>(this), shell_.sceneContext());
}

void SettingsScreen::onStart() {
  myInterval = -1;
  if (menu) menu->activateHorizontalScroll();
  MMLManager::playCachedSongNote();
  // The settings list has just been activated, and showInstrumentMenu deactivates it again as it
  // slides away. Clearing the flag keeps a later build from opening the instruments by itself.
  if (openInstruments_) {
    showInstrumentMenu();
    openInstruments_ = false;
  }
}

void SettingsScreen::destroyScene() {
  kf::Runtime::clearTimer(myInterval);
  // Both positions are stored, whichever list is in view, and before the lists are stopped. Only y
  // is kept, so the sideways slide does not matter.
  if (menu) SI::rememberSettingsListPosition(static_cast<int32_t>(std::lround(menu->y)));
  if (instrumentMenu)
    SI::rememberInstrumentListPosition(static_cast<int32_t>(std::lround(instrumentMenu->y)));
  DynEvent::stopAllContextEventListeners(shell_.sceneContext());
  if (menu) menu->deactivate();
  if (instrumentMenu) instrumentMenu->deactivate();
}

const DynScroller* SettingsScreen::listInView() const {
  // Follows the flag and not the slide, so the arriving list is named while it is still moving.
  return instrumentsInView_ ? instrumentMenu : menu;
}

int SettingsScreen::poolPosition(const DynScroller* list, const kf::DisplayObject& part) {
  if (!list) return -1;
  // Climbs from the part until a node is one of the pool's views: a button inside the third view
  // gives 2. The result also indexes boxKinds_ and entryIndices_; -1 means that the part belongs
  // to no view of this list.
  for (const kf::DisplayObject* node = &part; node; node = node->parent()) {
    const auto it = std::find(list->itens.begin(), list->itens.end(), node);
    if (it != list->itens.end()) return static_cast<int>(it - list->itens.begin());
  }
  return -1;
}

int SettingsScreen::kindOf(const kf::DisplayObject& box) const {
  const int position = poolPosition(menu, box);
  return position < 0 ? -1 : boxKinds_[static_cast<size_t>(position)];
}

int SettingsScreen::indexOf(const kf::DisplayObject& entry) const {
  const int position = poolPosition(instrumentMenu, entry);
  return position < 0 ? -1 : entryIndices_[static_cast<size_t>(position)];
}

// --- The settings list ---

void SettingsScreen::setItem(kf::DisplayObject& box, int kind) {
  static const std::string versionText = "VERSION " + SI::VERSION;
  const int position = poolPosition(menu, box);
  auto* clip = dynamic_cast<kf::Clip*>(&box);
  // Only a view of this pool with a known kind is filled; otherwise it is hidden and its slot
  // keeps what it held.
  if (position < 0 || !clip || kind < INFO_BOX || kind > DATA_BOX) {
    box.visible = false;
    return;
  }
  // Noted before the face is looked up, since handleItemSelection learns the kind of a tapped box
  // from this slot.
  boxKinds_[static_cast<size_t>(position)] = kind;
  clip->gotoAndStop(kind + 1);
  kf::DisplayObject* face = clip->frameContent(kind + 1);
  if (!face) return;
  // The data box depends on the cloud state and uses rich text, so it has a fill of its own.
  if (kind == DATA_BOX) {
    setDataBox(*face);
    return;
  }
  auto* button = face->getChildByName("button");
  // With its children out of the way a tap reaches the button itself, which is the element the
  // handlers expect.
  if (button) button->mouseChildren = false;
  auto* buttonLabel = kf::childAs<kf::TextField>(button, "label");
  auto* label = kf::childAs<kf::TextField>(face, "label");
  auto* icon = kf::childAs<kf::Clip>(face, "icon");
  int iconFrame = 1;
  switch (kind) {
    case INFO_BOX:
      setText(buttonLabel, "");
      setText(label, versionText);
      break;
    case INSTRUMENT_BOX:
      setText(buttonLabel, "CHANGE");
      setText(label, Songs::instruments[static_cast<size_t>(selectedInstrument())].name);
      // The icon's frames follow the catalogue from 1: instrument index 2 shows frame 3. Kinds
      // that set no frame keep 1.
      iconFrame = selectedInstrument() + 1;
      break;
    case SOUND_BOX:
      setText(buttonLabel, SI::hasSound ? "TURN OFF" : "TURN ON");
      setText(label, "");
      iconFrame = SI::hasSound ? ICON_SOUND_ON : ICON_SOUND_OFF;
      break;
    case SHARE_BOX:
      setText(buttonLabel, "SHARE");
      setText(label, "");
      break;
    case RATE_BOX:
      setText(buttonLabel, "RATE NOW!");
      setText(label, "");
      break;
    default:  // FOLLOW_BOX
      setText(buttonLabel, "FOLLOW");
      setText(label, "");
      break;
  }
  if (icon) icon->gotoAndStop(iconFrame);
}

// The cloud data box, by the first state that holds: nobody signed in to the game service (on iOS), newer
// progress in the cloud, the network date fetched, no connection.
void SettingsScreen::setDataBox(kf::DisplayObject& face) {
  static const std::string notConnected = "Not connected to Game Center!";
  static const std::string download = "Download your progress!";
  static const std::string updated = "Status: <font color = '#003300'>Updated</font>";
  static const std::string noConnection = "Status: <font color = '#990000'>No Connection</font>";
  kf::DisplayObject* button = face.getChildByName("button");
  if (button) {
    button->mouseChildren = false;
    // The box may have been filled before in the state that hides the button, so it is shown again
    // first. The icon likewise starts hidden and stopped, and the download state alone shows and
    // plays it.
    button->visible = true;
  }
  auto* buttonLabel = kf::childAs<kf::TextField>(button, "label");
  auto* label = kf::childAs<kf::TextField>(&face, "label");
  auto* icon = kf::childAs<kf::Clip>(&face, "icon");
  if (icon) {
    icon->visible = false;
    icon->gotoAndStop(1);
  }
  // This test applies only off Android. There an empty user id goes on to the next states, so the
  // box can still report the download or the connection.
  if (Backendless::state.userObjectID.empty() && !shell_.isAndroid()) {
    setText(buttonLabel, SYNC_TEXT);
    if (button) button->visible = false;
    setRichText(label, notConnected);
  } else if (Backendless::state.isGameNotUpdated) {
    // The button's text is more than a label: handleItemSelection compares it with SEE_TEXT to
    // decide between the statistics window and a download.
    setText(buttonLabel, SYNC_TEXT);
    setRichText(label, download);
    if (icon) {
      icon->visible = true;
      icon->gotoAndPlay(1);
    }
  } else if (shell_.dateRetrieved()) {
    setText(buttonLabel, SEE_TEXT);
    setRichText(label, updated);
  } else {
    setText(buttonLabel, SEE_TEXT);
    setRichText(label, noConnection);
  }
}

void SettingsScreen::handleItemSelection(kf::DisplayObject& element) {
  // A negative kind also covers a missing menu, so the cases below can use menu without testing
  // it.
  const int kind = kindOf(element);
  if (kind < 0) return;
  Shell& shell = shell_;  // held apart from the scene, which a download replaces
  switch (kind) {
    case INSTRUMENT_BOX:
      MMLManager::playCachedSongNote();
      showInstrumentMenu();
      break;
    case SOUND_BOX:
      // Switching plays the next feedback note, heard only when the sound is now on.
      SI::switchHasSound();
      // The tapped element is a part of the box, while setItem wants the pooled view itself, so
      // the view is fetched through its slot. The refill turns the button's text and the icon to
      // the new state.
      setItem(*menu->itens[static_cast<size_t>(poolPosition(menu, element))], SOUND_BOX);
      break;
    case SHARE_BOX:
      MMLManager::playCachedSongNote();
      shell.showPopUpWindow(PopUp::SHARE_WINDOW);
      break;
    case RATE_BOX:
      if (Sharer* sharer = shell.sharerService()) sharer->openStoreUrl(false);
      break;
    case FOLLOW_BOX:
      if (shell.twitterAccount().empty()) {
        Log::debug("FOLLOW: no account is set (accounts.twitter)");
      } else if (Sharer* sharer = shell.sharerService()) {
        sharer->openTwitterProfilePage(shell.twitterAccount());
      }
      break;
    case DATA_BOX: {
      MMLManager::playCachedSongNote();
      // Acts on what the button said when it was tapped, even if the cloud state has changed since
      // the box was filled.
      const auto* label = kf::childAs<kf::TextField>(&element, "label");
      if (label && label->text() == SEE_TEXT) {
        shell.showPopUpWindow(PopUp::STATS_WINDOW);
      } else if (Backendless::state.isGameNotUpdated) {
        // Asked for only if newer progress is still waiting at the time of the tap. Nothing after
        // this call touches the scene's members.
        Backendless::loadPlayerData();
      }
      break;
    }
    default:  // INFO_BOX
      break;
  }
}

void SettingsScreen::refillInstrumentBox() {
  if (!menu) return;
  for (size_t i = 0; i < menu->itens.size(); ++i) {
    // A hidden box keeps the kind it last showed, so the kind alone is not enough; visibility is
    // tested too, as a refill is only of use to a box on show.
    if (boxKinds_[i] == INSTRUMENT_BOX && menu->itens[i]->visible) setItem(*menu->itens[i], INSTRUMENT_BOX);
  }
}

// --- The instrument list ---

void SettingsScreen::setInstrumentItem(kf::DisplayObject& entry, int index) {
  const int position = poolPosition(instrumentMenu, entry);
  // A view outside the pool or an index outside the catalogue hides the entry and leaves its slot
  // untouched.
  if (position < 0 || index < 0 || index >= kInstrumentCount) {
    entry.visible = false;
    return;
  }
  entryIndices_[static_cast<size_t>(position)] = index;
  // The view may be coming over from another instrument, whose animation must not carry on here.
  DynAnimation::stopAllAnimations(entry);
  const InstrumentRecord& instrument = Songs::instruments[static_cast<size_t>(index)];
  if (auto* icon = kf::childAs<kf::Clip>(&entry, "icon")) icon->gotoAndStop(index + 1);
  setText(kf::childAs<kf::TextField>(&entry, "label"), instrument.name);
  auto* button = kf::childAs<kf::Clip>(&entry, "button");
  if (!button) return;
  button->mouseChildren = false;
  // The chosen look below switches the button off, so a reused view has to be switched on again
  // first.
  button->mouseEnabled = true;
  // Ownership is tested before the selection, so an instrument that is not owned shows its price
  // even if it is the selected index. The three looks exclude each other, and the frame set here
  // is what a later tap acts on.
  if (!owns(index)) {
    button->gotoAndStop(FRAME_PRICE);
    auto* price = kf::childAs<kf::TextField>(button->frameContent(FRAME_PRICE), "lbl");
    setText(price, priceText(instrument.price));
    // Notes equal to the price are enough: 200 notes show a price of 200 as affordable.
    PriceLook::show(button->frameContent(FRAME_PRICE), price, SI::notes >= instrument.price);
  } else if (index == selectedInstrument()) {
    button->gotoAndStop(FRAME_CHOSEN);
    button->mouseEnabled = false;
  } else {
    button->gotoAndStop(FRAME_CHOOSE);
  }
}

void SettingsScreen::handleInstrumentSelection(kf::DisplayObject& element) {
  const int index = indexOf(element);
  auto* button = dynamic_cast<kf::Clip*>(&element);
  // Takes the button alone; a tap on the icon or the label of an entry does nothing.
  if (index < 0 || !button || button->name != "button") return;
  if (button->currentFrame() == FRAME_CHOOSE) {
    choose(index);
  } else if (button->currentFrame() == FRAME_PRICE) {
    // An index of 0 or more was read through a valid slot, so looking the slot up again gives a
    // valid position.
    buy(*instrumentMenu->itens[static_cast<size_t>(poolPosition(instrumentMenu, element))], index);
  }
}

void SettingsScreen::choose(int index) {
  // Must come before the refills, as these compare each index with the selected one.
  SI::selectInstrument(static_cast<int32_t>(index));
  if (instrumentMenu) {
    // Every visible entry is refilled because two of them change: the one chosen before gets its
    // choose look back, and the new one gets the chosen look.
    for (size_t i = 0; i < instrumentMenu->itens.size(); ++i) {
      if (instrumentMenu->itens[i]->visible) setInstrumentItem(*instrumentMenu->itens[i], entryIndices_[i]);
    }
  }
  // The settings list is out of view at this point; its box is brought up to date now so that it
  // is right when the list slides back.
  refillInstrumentBox();
  // The voice changes before the cue starts: the cue is the first thing heard in it.
  MMLManager::updateInstrument();
  MMLManager::playCachedSequence(Songs::UI_CUE_SELECT);
}

// Buying does not choose: the entry shows the choose look afterwards.
void SettingsScreen::buy(kf::DisplayObject& entry, int index) {
  // The purchase itself decides, whatever look the price had. When it is not granted, the shop
  // window opens and the entry stays as it was.
  if (!SI::granted(SI::buyInstrument(static_cast<int32_t>(index)))) {
    shell_.showPopUpWindow(PopUp::COINS_WINDOW);
    MMLManager::playCachedSongNote();
    return;
  }
  MMLManager::playCachedSequence(Songs::UI_CUE_EARN);
  // Now owned but not selected, the entry is refilled with the choose look.
  setInstrumentItem(entry, index);
  // The second tap of a double tap on the price must not choose the instrument just bought.
  if (instrumentMenu) instrumentMenu->lookChanged(entry);
}

// --- The slides ---

void SettingsScreen::slide(kf::DisplayObject& part, kf::TweenProperty axis, float to, float seconds,
                           std::function<void()> arrived) {
  kf::Tweens& tweens = kf::Runtime::get().tweens();
  // A part has one slide at a time: without this, turning back halfway would leave two tweens
  // pulling it to different places.
  tweens.killTweensOf(part);
  tweens.to(part, {{axis, to}}, seconds, kf::Ease::SineOut, std::move(arrived));
}

void SettingsScreen::showInstrumentMenu() {
  // Does nothing when the instruments are already in view or a list is missing, so both lists can
  // be used freely below.
  if (instrumentsInView_ || !menu || !instrumentMenu) return;
  instrumentsInView_ = true;
  if (title) title->gotoAndStop(TITLE_INSTRUMENTS);
  // The leaving list stops at once and the arriving one starts only at the end of its slide, so
  // neither takes presses while they cross.
  menu->deactivate();
  // Both lists move left by the same distance. With a shift of 600, a settings list resting at 20
  // goes to -580 while an instrument list resting at 620 arrives at 20.
  slide(*menu, kf::TweenProperty::X, menuX_ - LIST_SHIFT, LEAVING_SECONDS);
  slide(*instrumentMenu, kf::TweenProperty::X, instrumentsX_ - LIST_SHIFT, ARRIVING_SECONDS, [this] {
    // The flag is read at arrival: if the player has turned back in the meantime, this list must
    // stay inactive.
    if (instrumentsInView_) instrumentMenu->activateHorizontalScroll();
  });
  if (backBtn) slide(*backBtn, kf::TweenProperty::Y, backShownY_, ARRIVING_SECONDS);
}

void SettingsScreen::hideInstrumentMenu() {
  if (!instrumentsInView_ || !menu || !instrumentMenu) return;
  // Set before the slides, so the arrival below and that of an earlier slide both see the new
  // direction.
  instrumentsInView_ = false;
  if (title) title->gotoAndStop(TITLE_SETTINGS);
  instrumentMenu->deactivate();
  // Both lists return to the resting places taken in the constructor, which undoes the shift
  // exactly.
  slide(*instrumentMenu, kf::TweenProperty::X, instrumentsX_, LEAVING_SECONDS);
  slide(*menu, kf::TweenProperty::X, menuX_, ARRIVING_SECONDS, [this] {
    if (!instrumentsInView_) menu->activateHorizontalScroll();
  });
  if (backBtn) slide(*backBtn, kf::TweenProperty::Y, backShownY_ - BACK_BUTTON_RISE, ARRIVING_SECONDS);
  // Reached only when the lists really change places, so a call that the first test turns away
  // makes no sound.
  MMLManager::playCachedSongNote();
}

// A tap while the button still moves is ignored: the slide it started (or the one before) runs on.
void SettingsScreen::onBackTap(const kf::Event&) {
  // The back button moves with every change of lists, so its tween tells whether a change is still
  // under way.
  if (!backBtn || kf::Runtime::get().tweens().isTweening(*backBtn)) return;
  hideInstrumentMenu();
}
