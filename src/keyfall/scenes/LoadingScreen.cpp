/*
 * Spreads the parsing of the later scenes' artwork over the frames in which the bar fills, then
 * moves on to the home scene. The constructor loads and places the scene's own parts, and
 * buildScene and destroyScene switch the frame listener on and off. That listener drives
 * everything through fillSteps_, which is both the index of the next artwork to load and the bar's
 * progress. If a part is absent its pointer stays null and the count still runs to the end.
 */
#include "keyfall/scenes/LoadingScreen.h"

#include <iterator>

#include "keyfall/player/SharedInterface.h"
#include "keyfall/shell/Shell.h"
#include "lumen/DynEvent.h"
#include "lumen/Log.h"
#include "native/AdManager.h"
#include "native/Screen.h"
#include "platform/Runtime.h"
#include "platform/render/Artwork.h"

namespace {
constexpr int kFullSteps = 101;  // the load completes once the bar is at 1.01 of its width

// The artwork of every later scene, parsed one symbol a frame while the bar fills, so that the first
// frame shows at once and no later scene or window waits for its file.
constexpr const char* kArtwork[] = {"topBar",      "bottomBar",   "homeScene",     "songsScene",
                                    "popUpWindow", "gameScene",   "tile",          "tileHighlight",
                                    "middleTile",  "scoreDigit",  "gameOverScene", "houseAd",
                                    "bonusScene",  "optionsScene"};

}  // namespace

LoadingScreen::LoadingScreen(Shell& shell) : shell_(shell) {
  name = sceneText(Shell::LOADING_SCENE);
  auto art = kf::Artwork::load("loadingScene");
  if (!art) {
    Log::debug(art.error().message);
  } else {
    addChild(art.value());
    disco = dynamic_cast<kf::Clip*>(findByName("disco"));
    loadingBar = findByName("loadingBar");
    filling = loadingBar ? loadingBar->findByName("filling") : nullptr;
  }
  laidOutFor_ = Screen::getAdditionalHeight();
  const float lift = laidOutFor_ / 2;
  if (filling) filling->scaleX = 0;
  if (disco) {
    disco->y -= lift;
    disco->gotoAndStop(kf::Runtime::get().random().next() < 0.5 ? 1 : 2);
  }
  if (loadingBar) loadingBar->y -= lift;
  DynEvent::addEventListener(*this, kf::EventType::AddedToStage,
                             kf::Listener::of<&LoadingScreen::onAdded>(this), shell_.sceneContext());
}

void LoadingScreen::fitScreen(float additionalHeight) {
  // Only the change since the last layout is applied, halved as in the constructor: going from 100
  // to 160 moves both parts up by 30 more.
  const float lift = (additionalHeight - laidOutFor_) / 2;
  laidOutFor_ = additionalHeight;
  Screen::shiftLaidOut(disco, -lift);
  Screen::shiftLaidOut(loadingBar, -lift);
}

void LoadingScreen::onAdded(const kf::Event&) {
  // Removed on its first call, so adding the scene to the stage again does not begin the load a
  // second time.
  DynEvent::removeEventListener(*this, kf::EventType::AddedToStage,
                                kf::Listener::of<&LoadingScreen::onAdded>(this), shell_.sceneContext());
  shell_.onLoadBegin();
  if (AdManager* ads = shell_.adService()) ads->checkRewardedVideo();
}

void LoadingScreen::buildScene() {
  DynEvent::addEventListener(*this, kf::EventType::EnterFrame,
                             kf::Listener::of<&LoadingScreen::onUpdate>(this), shell_.sceneContext());
}

void LoadingScreen::destroyScene() {
  DynEvent::removeEventListener(*this, kf::EventType::EnterFrame,
                                kf::Listener::of<&LoadingScreen::onUpdate>(this), shell_.sceneContext());
}

void LoadingScreen::onUpdate(const kf::Event&) {
  if (disco) disco->rotation += 6;
  // Steps 0 to 13 load one name each, and the remaining frames only fill the bar. A failed load is
  // logged and does not hold up the count.
  if (fillSteps_ < static_cast<int>(std::size(kArtwork))) {
    if (auto art = kf::Artwork::load(kArtwork[fillSteps_]); !art) Log::debug(art.error().message);
  }
  ++fillSteps_;
  // Scaled after the increment, so the first frame shows 0.01 and frame 101 shows 1.01.
  if (filling) filling->scaleX = static_cast<float>(fillSteps_) / 100.0f;
  if (fillSteps_ >= kFullSteps) onLoadComplete();
}

void LoadingScreen::onLoadComplete() {
  // The player state has to be there before the home scene is asked for; the flag keeps it from
  // being initialized twice.
  if (!SharedInterface::didInitialize) SharedInterface::init();
  shell_.switchScene(Shell::HOME_SCENE);
}
