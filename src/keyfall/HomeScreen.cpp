/*
 * Builds the home scene in two steps: the constructor lays out background, song title and play
 * button, and buildScene then connects the button and may play a note. A click on the button goes
 * to the top bar, which takes the life and starts the song.
 */
#include "keyfall/HomeScreen.h"

#include "keyfall/MMLManager.h"
#include "keyfall/Main.h"
#include "keyfall/SharedInterface.h"
#include "keyfall/Songs.h"
#include "keyfall/TopBar.h"
#include "lumen/DynEvent.h"
#include "platform/Picture.h"

namespace {

// `r` is in the object's own coordinates, so a rectangle centred on 0,0 puts x and y at the middle
// of the box.
std::shared_ptr<kf::DisplayObject> box(const char* partName, kf::Rect r, uint32_t argb, float radius) {
  auto o = std::make_shared<kf::DisplayObject>();
  o->name = partName;
  o->picture = kf::Picture::box(r, argb, radius);
  return o;
}

}  // namespace

HomeScreen::HomeScreen(bool playSound) : playSound_(playSound) {
  name = Main::HOME_SCENE;
  // Night-sky background reaching into the extra height of tall screens.
  addChild(box("background", {0, -1024, 768, 2048}, 0xFF1B1240, 0));

  auto label = std::make_shared<kf::TextField>();
  label->name = "label";
  label->style.font = "Comfortaa";
  label->style.bold = true;
  label->style.size = 44;
  label->style.align = kf::TextAlign::Center;
  label->fieldWidth = 680;
  label->x = 44;
  label->y = 360;
  const int index = SharedInterface::lastSelectedIndex;
  // With no valid selection the label stays empty; index 0 shows as "1. " and the title.
  if (index >= 0 && index < static_cast<int>(Songs::songInfo.size())) {
    label->setText(std::to_string(index + 1) + ". " +
                   std::string(Songs::songInfo[static_cast<size_t>(index)].title));
  }
  songLabel = static_cast<kf::TextField*>(addChild(label));

  // A radius of half the side makes the square a circle.
  auto button = box("playBtn", {-120, -120, 240, 240}, 0xFFFFC857, 120);
  button->x = 384;
  button->y = 620;
  auto triangle = std::make_shared<kf::DisplayObject>();
  triangle->picture = kf::Picture::svg(
      "<svg xmlns='http://www.w3.org/2000/svg' viewBox='-50 -60 110 120'>"
      "<path d='M-35,-55 L55,0 L-35,55 Z' fill='#1B1240'/></svg>",
      {-50, -60, 110, 120});
  // Keeps the triangle from taking the click meant for the button under it.
  triangle->mouseEnabled = false;
  button->addChild(triangle);
  playBtn = addChild(button);
}

// Needs Main::mainObject to be set, as the listener is registered under its current context.
void HomeScreen::buildScene() {
  DynEvent::addEventListener(*playBtn, kf::EventType::Click, kf::Listener::of<&HomeScreen::onPlay>(this),
                             Main::mainObject->currentContext);
  if (playSound_) MMLManager::playCachedSongNote();
}

void HomeScreen::destroyScene() {}

void HomeScreen::onPlay(const kf::Event&) {
  if (Main::mainObject && Main::mainObject->topBar) Main::mainObject->topBar->dropLifeAndStartSong();
}
