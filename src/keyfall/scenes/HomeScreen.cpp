#include "keyfall/scenes/HomeScreen.h"

#include <algorithm>
#include <cmath>

#include "keyfall/bars/BottomBar.h"
#include "keyfall/bars/PopUp.h"
#include "keyfall/bars/TopBar.h"
#include "keyfall/music/MMLManager.h"
#include "keyfall/music/Songs.h"
#include "keyfall/player/SharedInterfaceOperations.h"
#include "keyfall/shell/Shell.h"
#include "lumen/DynEvent.h"
#include "lumen/Log.h"
#include "lumen/Waiter.h"
#include "native/AdManager.h"
#include "native/Leaderboards.h"
#include "native/Screen.h"
#include "platform/Runtime.h"
#include "platform/render/Artwork.h"

namespace SI = SharedInterface;

namespace {

// Walks from the node up through its parents. A null node gives false, so an event without a
// target matches nothing.
bool isDescendantOrSelf(const kf::DisplayObject* node, const kf::DisplayObject* ancestor) {
  for (const kf::DisplayObject* n = node; n; n = n->parent()) {
    if (n == ancestor) return true;
  }
  return false;
}

// The remembered index is not trusted to fit the table: a negative one, or one at or past its end,
// gives null and the callers show nothing new.
const SongRecord* songAt(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(Songs::songInfo.size())) return nullptr;
  return &Songs::songInfo[static_cast<size_t>(index)];
}

}  // namespace

HomeScreen::HomeScreen(Shell& shell, bool playSound) : shouldPlaySound(playSound), shell_(shell) {
  name = sceneText(Shell::HOME_SCENE);
  // The artwork's root is the scene itself: the sky becomes the scene's picture, its parts the scene's.
  if (auto art = kf::Artwork::loadInto(*this, "homeScene"); !art) {
    Log::debug(art.error().message);
    return;
  }
  placeStrip();
  if (!container) return;

  disco = kf::childAs<kf::Clip>(container, "disco");
  songLabel = container->getChildByName("songLabel");
  playButton = container->getChildByName("playButton");
  envelope = container->getChildByName("envelope");
  for (size_t d = 0; d < items.size(); ++d)
    items[d] = kf::childAs<kf::Clip>(container, "item" + std::to_string(d));
  if (playButton) playButton->mouseChildren = false;
  scrollHint = container->getChildByName("scrollHint");
  backHint = container->getChildByName("backHint");
  if (const kf::DisplayObject* wordmark = container->getChildByName("wordmark"))
    wordmarkPlacedY_ = wordmark->y;
  if (envelope) envelopePlacedY_ = envelope->y;
  stripPlacedY_ = container->y;
  laidOutFor_ = Screen::getAdditionalHeight();
  spreadForTallScreens(laidOutFor_);

  container->y -= laidOutFor_;
  containerIniY = static_cast<int>(container->y);
  containerMiddleY = containerIniY - STRIP_PUSH;
  // Rest exactly at the resting position, so that the first frame shows the record still.
  container->y = static_cast<float>(containerIniY);
  if (SI::homeScreenScrollerPosition != -1) container->y = static_cast<float>(SI::homeScreenScrollerPosition);
}

// The options view is laid out for a 768 by 1024 screen; a taller one shows more below the options.
// There the name of the game goes down by part of the extra height and its planet fills the rest of
// the new foot, and the envelope keeps the middle between the boxes and the name. Nothing ends under
// the bottom bar's band: in the options view the name stands above it, and at the top position an
// envelope the band would cut is lifted into full view (one wholly behind the band stays there).
void HomeScreen::spreadForTallScreens(float additionalHeight) {
  const float extra = std::max(0.0f, additionalHeight);
  // The band's top in the strip's own units, with the strip at the top position.
  const float bandTop = BottomBar::BAND_TOP + additionalHeight;
  float nameLift = 0;
  if (kf::DisplayObject* wordmark = container->getChildByName("wordmark")) {
    wordmark->y = wordmarkPlacedY_ + WORDMARK_SPREAD * extra;
    nameLift = std::max(0.0f, wordmark->y - WORDMARK_NAME_FOOT - (bandTop + STRIP_PUSH - EDGE_MARGIN));
    wordmark->y -= nameLift;
  }
  if (!envelope) return;
  envelope->y = envelopePlacedY_ + WORDMARK_SPREAD * extra / 2 - nameLift / 2;
  const kf::Rect box = envelope->bounds(container);
  if (box.y < BottomBar::BAND_OPAQUE + additionalHeight && box.bottom() > bandTop - EDGE_MARGIN)
    envelope->y -= box.bottom() - (bandTop - EDGE_MARGIN);
}

// The strip keeps its place relative to its resting position: at rest, pushed up to the options, or
// anywhere between under a finger.
void HomeScreen::fitScreen(float additionalHeight) {
  laidOutFor_ = additionalHeight;
  if (!container) return;
  spreadForTallScreens(additionalHeight);
  const int iniY = static_cast<int>(stripPlacedY_ - additionalHeight);
  Screen::shiftLaidOut(container, static_cast<float>(iniY - containerIniY));
  containerIniY = iniY;
  containerMiddleY = containerIniY - STRIP_PUSH;
  container->initialY = static_cast<int>(shell_.topY()) + TOP_MARGIN;
  container->fixedHeight = static_cast<int>(container->height());
  container->canFitOn = container->finalY - container->initialY > container->fixedHeight;
  onUpdate(kf::Event{});
}

HomeScreen::~HomeScreen() {
  // Covers a scene that goes away without destroyScene having run.
  if (snapWaiter_) snapWaiter_->breakApart();
}

// The strip is drawn as a plain group; it becomes a Scroller in the same place, with the same content.
void HomeScreen::placeStrip() {
  // Copies the group's placement, then moves its children over from the front one at a time, which
  // keeps their stacking order. Without a placed group container stays null, and the constructor
  // stops there.
  kf::DisplayObject* placed = getChildByName("container");
  if (!placed) return;
  auto strip = std::make_shared<Scroller>();
  strip->name = placed->name;
  strip->x = placed->x;
  strip->y = placed->y;
  strip->scaleX = placed->scaleX;
  strip->scaleY = placed->scaleY;
  strip->rotation = placed->rotation;
  strip->alpha = placed->alpha;
  strip->visible = placed->visible;
  strip->picture = placed->picture;
  while (placed->numChildren() > 0) strip->addChild(placed->removeChildAt(0));
  // The index must be read while the group is still a child. The strip then goes in at the same
  // index, so what lay in front of the group or behind it still does.
  const int index = childIndex(placed);
  removeChild(placed);
  container = static_cast<Scroller*>(addChildAt(strip, index));
}

void HomeScreen::buildScene() {
  if (!container) return;
  showSong();
  selectableObjects.clear();
  for (int d = 0; d < static_cast<int>(items.size()); ++d) setOption(d);

  container->activateHorizontalScroll(static_cast<int>(shell_.topY()) + TOP_MARGIN, BOTTOM_EDGE, "btn");
  container->isBottomAdjustLocked = true;

  const std::string& ctx = shell_.sceneContext();
  DynEvent::addEventListener(*this, kf::EventType::EnterFrame, kf::Listener::of<&HomeScreen::onUpdate>(this),
                             ctx);
  DynEvent::addEventListener(*this, kf::EventType::Click, kf::Listener::of<&HomeScreen::onTap>(this), ctx);
  DynEvent::addEventListener(kf::Runtime::get().stage(), kf::EventType::PointerUp,
                             kf::Listener::of<&HomeScreen::onStageRelease>(this), ctx);
  DynEvent::addEventListener(*this, kf::EventType::PointerDown, kf::Listener::of<&HomeScreen::onPress>(this),
                             ctx);
  DynEvent::addEventListener(*this, kf::EventType::PointerUp, kf::Listener::of<&HomeScreen::onRelease>(this),
                             ctx);
  DynEvent::addEventListener(*this, kf::EventType::PointerOut,
                             kf::Listener::of<&HomeScreen::onPointerOut>(this), ctx);
  DynEvent::addEventListener(kf::Runtime::get().stage(), kf::EventType::Wheel,
                             kf::Listener::of<&HomeScreen::onWheel>(this), ctx);

  checkMessages();
  if (envelope) selectableObjects.push_back(envelope);
  onUpdate(kf::Event{});
  if (shouldPlaySound) MMLManager::playCachedSongNote();
}

// The record's frame is chosen by the artist's name, and the number counts from 1, so index 0
// reads "1. " and the title. An index outside the table leaves the artwork as it is.
void HomeScreen::showSong() {
  const SongRecord* song = songAt(SI::lastSelectedIndex);
  if (!song) return;
  if (disco) disco->gotoAndStop(song->artist);
  if (auto* txt = dynamic_cast<kf::TextField*>(songLabel ? songLabel->getChildByName("txt") : nullptr))
    txt->setText(std::to_string(SI::lastSelectedIndex + 1) + ". " + std::string(song->title));
}

void HomeScreen::destroyScene() {
  // A snap still waiting would start a tween and overwrite the remembered position after the scene
  // has been left.
  if (snapWaiter_) snapWaiter_->breakApart();
  snapWaiter_.reset();
  stopListening();
}

void HomeScreen::stopListening() {
  DynEvent::stopAllContextEventListeners(shell_.sceneContext());
  DynEvent::stopAllContextEventListeners(Scroller::context);
}

void HomeScreen::setOption(int box) {
  const auto d = static_cast<size_t>(box);
  kf::Clip* item = items[d];
  optionButtons[d] = nullptr;
  if (!item) return;
  auto option = static_cast<Option>(box);
  if (option == FREE_DIAMOND) {
    AdManager* ads = shell_.adService();
    const bool videoReady = ads && ads->checkRewardedVideo(false);
    if (!videoReady) option = INSTRUMENT;
  }
  options[d] = option;
  item->gotoAndStop(option + 1);
  auto* button = kf::childAs<kf::Clip>(item, "optionBtn");
  if (button) {
    button->gotoAndStop(option + 1);
    button->mouseChildren = false;
    optionButtons[d] = button;
    selectableObjects.push_back(button);
  }
  if (option != INSTRUMENT) return;
  const int32_t instrument = SI::selectedInstrumentIndex;
  if (instrument < 0 || instrument >= static_cast<int32_t>(Songs::instruments.size())) return;
  if (auto* label = kf::childAs<kf::TextField>(item, "label"))
    label->setText(std::string(Songs::instruments[static_cast<size_t>(instrument)].name));
  if (auto* icon = kf::childAs<kf::Clip>(item, "icon")) icon->gotoAndStop(instrument + 1);
}

// With resting positions -100 and -806, a strip at -453 gives (-806 + 453) / -706 = 0.5. Dragged
// past the top to -30 it gives about 1.1, so callers that need a fraction clamp it. Without a
// strip, or with equal positions, it returns 1 and avoids dividing by zero.
float HomeScreen::rate() const {
  if (!container || containerMiddleY == containerIniY) return 1;
  return (static_cast<float>(containerMiddleY) - container->y) /
         static_cast<float>(containerMiddleY - containerIniY);
}

void HomeScreen::onUpdate(const kf::Event&) {
  if (const kf::Stage& stage = kf::Runtime::get().stage(); stage.isTouchDown(0))
    noteFingerTravel(stage.pointerPosition(0));
  const float r = std::clamp(rate(), 0.0f, 1.0f);
  const float away = 1 - r;
  if (disco) {
    disco->rotation = 90 * away;
    disco->alpha = r;
    disco->scaleX = 1 + away;
    disco->scaleY = 1 + away;
  }
  if (playButton) {
    playButton->y = 637 - 30 * away;
    playButton->alpha = r;
  }
  if (songLabel) {
    songLabel->y = 533 - 30 * away;
    songLabel->alpha = r;
  }
  if (scrollHint) scrollHint->alpha = r;
  if (backHint) backHint->alpha = 1 - r;
}

// --- The strip's snap ---

void HomeScreen::onStageRelease(const kf::Event&) {
  if (!container) return;
  container->isScrolling = false;
  // A second release within the frame replaces the waiting snap, so at most one is pending. The
  // callback holds the scene weakly: if the scene has gone by then, nothing runs.
  if (snapWaiter_) snapWaiter_->breakApart();
  const std::weak_ptr<kf::DisplayObject> self = weak_from_this();
  snapWaiter_ = Waiter::start(1, [self] {
    if (auto screen = std::static_pointer_cast<HomeScreen>(self.lock())) screen->snap();
  });
}

void HomeScreen::snap() {
  snapWaiter_.reset();
  snapTo(rate() > 0.5f ? containerIniY : containerMiddleY);
}

// The wheel turns the strip to the options or back to the record, whichever way it turns: a notch
// moves the strip too little for the nearer place to be anything but where it was.
void HomeScreen::onWheel(const kf::Event& e) {
  if (!container || container->isScrolling || container->selectedObject || e.wheelY == 0) return;
  snapTo(e.wheelY < 0 ? containerMiddleY : containerIniY);
}

void HomeScreen::snapTo(int target) {
  if (!container) return;
  kf::Tweens& tweens = kf::Runtime::get().tweens();
  tweens.killTweensOf(*container);
  tweens.to(*container, {{kf::TweenProperty::Y, static_cast<float>(target)}}, SNAP_SECONDS,
            kf::Ease::SineOut);
  SI::rememberHomeListPosition(target);
}

// --- Play ---

void HomeScreen::onTap(const kf::Event& e) {
  if (!playButton || !container || !isDescendantOrSelf(e.target, playButton)) return;
  // The opacity equals the clamped rate, so the button answers only within a tenth of the push,
  // about 70 units, of the top position.
  if (playButton->alpha < PLAYABLE_ALPHA) return;
  // A press that dragged the strip along is a scroll, not a tap, even when it ends over the button.
  // The finger tells, not the strip: the strip may still be easing back from an earlier drag.
  noteFingerTravel({e.stageX, e.stageY});
  if (fingerTravel_ > static_cast<float>(Scroller::DEAD_ZONE)) return;
  play();
}

void HomeScreen::noteFingerTravel(kf::Point finger) {
  // Keeps the largest distance, not the last: a press at 500 that goes to 440 and ends at 498
  // counts as 60. Sideways movement is ignored.
  fingerTravel_ = std::max(fingerTravel_, std::fabs(finger.y - pressPoint_.y));
}

void HomeScreen::play() {
  if (SI::hearts < 1) {
    MMLManager::playCachedSongNote();
    shell_.showPopUpWindow(PopUp::HEARTS_WINDOW);
    return;
  }
  stopListening();
  mouseEnabled = false;
  mouseChildren = false;
  if (TopBar* bar = shell_.shownTopBar()) bar->dropLifeAndStartSong();
}

// --- Option buttons and the envelope ---

void HomeScreen::onPress(const kf::Event& e) {
  if (!container) return;
  // The press point is renewed even when another element is still held or nothing selectable was
  // hit, because onTap measures the play button's taps from it too.
  pressPoint_ = {e.stageX, e.stageY};
  fingerTravel_ = 0;
  if (container->selectedObject) return;
  kf::DisplayObject* element = kf::nearestAmong(e.target, this, selectableObjects);
  if (!element) return;
  container->selectedObject = element;
  element->scaleX = PRESSED_SCALE;
  element->scaleY = PRESSED_SCALE;
}

// Cancels the press: with the selection cleared, the release that follows finds nothing to run.
void HomeScreen::onPointerOut(const kf::Event&) {
  if (!container || !container->selectedObject) return;
  container->selectedObject->scaleX = 1;
  container->selectedObject->scaleY = 1;
  container->selectedObject = nullptr;
}

void HomeScreen::onRelease(const kf::Event&) {
  if (!container || !container->selectedObject) return;
  kf::DisplayObject* element = container->selectedObject;
  element->scaleX = 1;
  element->scaleY = 1;
  container->selectedObject = nullptr;
  // The action may rebuild this scene (sharing returns to the top): nothing of it is touched after.
  runAction(*element);
}

void HomeScreen::runAction(kf::DisplayObject& element) {
  Shell& shell = shell_;  // held apart from the scene, which an action may replace
  if (&element == envelope) {
    shell.onMessageButton();
    return;
  }
  const auto it = std::find(optionButtons.begin(), optionButtons.end(), &element);
  if (it == optionButtons.end()) return;
  switch (options[static_cast<size_t>(it - optionButtons.begin())]) {
    case FREE_DIAMOND:
      shell.onDiamondOffer();
      break;
    case INSTRUMENT:
      // The instruments are the settings scene's: its tab opens it, straight into the instrument list.
      if (BottomBar* bar = shell.shownBottomBar())
        bar->selectTab(bar->settingsButton, {.openInstruments = true});
      break;
    case SHARE:
      shell.shareOnTwitter(true);
      break;
    case LEADERBOARDS:
      if (!shell.isAndroid()) {
        shell.updateAllLeaderboards();
        if (Leaderboards* boards = shell.leaderboardService()) boards->show();
      } else {
        shell.showPopUpWindow(PopUp::ALERT_WINDOW, "NOT AVAILABLE!", "Leaderboards are not available yet!",
                              1);
      }
      break;
    case RANDOM_SONG:
      SI::pickRandomSong();
      // Without a heart the round waits: the strip shows the song that play would start.
      showSong();
      play();
      break;
  }
}

// --- The envelope ---

void HomeScreen::checkMessages() {
  // Sets both looks in full, so it can be called again whenever the inbox changes. An empty inbox
  // only dims the envelope; buildScene makes it selectable either way.
  if (!envelope) return;
  envelope->mouseChildren = false;
  kf::DisplayObject* alert = envelope->getChildByName("alert");
  if (SI::messages.empty()) {
    if (alert) alert->visible = false;
    envelope->alpha = EMPTY_INBOX_ALPHA;
  } else {
    if (alert) alert->visible = true;
    envelope->alpha = 1;
  }
}
