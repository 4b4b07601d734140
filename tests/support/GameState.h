#pragma once
// The game's process-wide state back to what a new program start sees: the artwork folder, no listener,
// the note player unused, the store closed, every player variable at its first-start value, no date
// fetched, the screen at its start size, no round result, the cloud client unconfigured. A module whose
// state is one object gets a new one. Tests that run the game (with or without the shell) call it
// before and after.
#include "keyfall/music/MMLManager.h"
#include "keyfall/player/Backendless.h"
#include "keyfall/player/SharedInterface.h"
#include "keyfall/player/SharedInterfaceWritable.h"
#include "keyfall/round/Game.h"
#include "lumen/DateGetter.h"
#include "lumen/DynEvent.h"
#include "lumen/Memory.h"
#include "native/Screen.h"
#include "platform/render/Artwork.h"

namespace testsupport {

inline void resetGameState() {
  kf::Artwork::setAssetDir(KEYFALL_SOURCE_DIR "/assets");
  DynEvent::reset();
  MMLManager::reset();
  Memory::closeObject();
  SharedInterface::setHooks({});
  SharedInterface::writable::state = {};
  SharedInterface::setFirstStartValues();
  DateGetter::state = {};
  Screen::state = {};
  Game::lastGamePlayedMeta.reset();
  Backendless::reset();
}

}  // namespace testsupport
