#include "keyfall/bars/BottomBar.h"

#include "keyfall/music/MMLManager.h"
#include "keyfall/player/Backendless.h"
#include "keyfall/player/SharedInterfaceOperations.h"
#include "keyfall/shell/Shell.h"
#include "lumen/DynEvent.h"
#include "lumen/Log.h"
#include "native/AdManager.h"
#include "platform/TextField.h"
#include "platform/render/Artwork.h"

namespace {

// The label colours: white on the selected tab, the palette's darkest (its black) on the others.
uint32_t paletteColor(std::string_view name, uint32_t fallback) {
  auto rgb = kf::Artwork::color(name);
  return rgb ? rgb.value() : fallback;
}

kf::TextField* labelOf(kf::Clip* tab) {
  return kf::childAs<kf::TextField>(tab, "label");
}

// A mark shows and plays, or hides and stops.
void showMark(kf::Clip* tab, bool on) {
  auto* mark = kf::childAs<kf::Clip>(tab, "alert");
  if (!mark) return;
  mark->visible = on;
  if (on) {
    mark->play();
  } else {
    mark->stop();
  }
}

}  // namespace

BottomBar::BottomBar(Shell& shell) : shell_(shell) {
  name = "bottomBar";
  // The artwork's root is the bar itself: its dock becomes the bar's picture, its tabs the bar's.
  if (auto art = kf::Artwork::loadInto(*this, "bottomBar"); !art) Log::debug(art.error().message);
  homeButton = kf::childAs<kf::Clip>(this, "homeButton");
  musicButton = kf::childAs<kf::Clip>(this, "musicButton");
  bonusButton = kf::childAs<kf::Clip>(this, "bonusButton");
  settingsButton = kf::childAs<kf::Clip>(this, "settingsButton");
  setMenu();
}

BottomBar::~BottomBar() {
  kf::Runtime::clearTimer(myInterval);
}

void BottomBar::setMenu() {
  x = iniX;
  y = iniY;
  tabs = {homeButton, musicButton, bonusButton, settingsButton};
  // The bar is made as the home scene is entered: its tab shows selected and the cues stop, but no scene
  // opens from inside the switch that made the bar. Another scene gets its own tab.
  const std::optional<SceneName> scene = shell_.currentScene();
  kf::Clip* current = homeButton;
  if (scene == Shell::SONGS_SCENE) current = musicButton;
  if (scene == Shell::BONUS_SCENE) current = bonusButton;
  if (scene == Shell::OPTIONS_SCENE) current = settingsButton;
  MMLManager::onDriverSequenceOff(MMLManager::CUE_TRACK);
  showSelected(current);
  // A tap anywhere on a tab is a tap on the tab.
  for (kf::Clip* tab : tabs) {
    if (tab) tab->mouseChildren = false;
  }
  setNotification();
  myInterval = kf::Runtime::get().timers().setInterval(MARK_REFRESH_MILLIS, [this] { setNotification(); });
  DynEvent::addEventListener(*this, kf::EventType::PointerDown, kf::Listener::of<&BottomBar::onPress>(this),
                             bottomBarContext);
}

void BottomBar::onPress(const kf::Event& e) {
  if (alpha <= TAPPABLE_ALPHA || !e.target) return;
  for (kf::Clip* tab : tabs) {
    if (tab && tab == e.target) {
      selectTab(tab);
      return;
    }
  }
}

void BottomBar::selectTab(kf::Clip* tab, SceneOpening opening) {
  if (!tab || tab->currentFrame() != FRAME_IDLE) return;
  showSelected(tab);
  // Cues and feedback notes play on the cue track: the next scene starts in silence.
  MMLManager::onDriverSequenceOff(MMLManager::CUE_TRACK);
  if (tab == homeButton) {
    shell_.switchScene(Shell::HOME_SCENE, opening);
  } else if (tab == musicButton) {
    shell_.switchScene(Shell::SONGS_SCENE, opening);
  } else if (tab == bonusButton) {
    showMark(bonusButton, false);
    shell_.switchScene(Shell::BONUS_SCENE, opening);
  } else if (tab == settingsButton) {
    shell_.switchScene(Shell::OPTIONS_SCENE, opening);
  }
}

void BottomBar::showSelected(const kf::Clip* chosen) {
  static const uint32_t selectedColor = paletteColor("white", 0xFFFFFF);
  static const uint32_t idleColor = paletteColor("night0", 0x0B0A2E);
  for (kf::Clip* tab : tabs) {
    if (!tab) continue;
    const bool selected = tab == chosen;
    tab->gotoAndStop(selected ? FRAME_SELECTED : FRAME_IDLE);
    if (kf::TextField* label = labelOf(tab)) label->style.color = selected ? selectedColor : idleColor;
  }
}

void BottomBar::setNotification() {
  AdManager* ads = shell_.adService();
  const bool spinWaits = shell_.dateRetrieved() && shell_.currentScene() != Shell::BONUS_SCENE &&
                         (SharedInterface::wheelSpinDue(true) ||
                          SharedInterface::extraSpinOffered(ads && ads->checkRewardedVideo(false)));
  showMark(bonusButton, spinWaits);
  showMark(settingsButton, Backendless::state.isGameNotUpdated);
}

void BottomBar::destroy() {
  kf::Runtime::clearTimer(myInterval);
  DynEvent::removeEventListener(*this, kf::EventType::PointerDown,
                                kf::Listener::of<&BottomBar::onPress>(this), bottomBarContext);
}
