#pragma once
// What every test that starts the shell does around it: the game's process-wide state back to a first
// start before, and the shell, its bars and windows taken down after.
#include <memory>

#include "keyfall/MMLManager.h"
#include "keyfall/Main.h"
#include "keyfall/SharedInterface.h"
#include "keyfall/TopBar.h"
#include "lumen/DateGetter.h"
#include "lumen/DynEvent.h"
#include "lumen/Memory.h"
#include "platform/Runtime.h"
#include "platform/render/Artwork.h"

namespace shelltest {

inline void resetGameState() {
  kf::Artwork::setAssetDir(KEYFALL_SOURCE_DIR "/assets");
  DynEvent::reset();
  MMLManager::reset();
  Memory::closeObject();
  SharedInterface::setFirstStartValues();
  SharedInterface::didInitialize = false;
  DateGetter::lastFetchedDate.reset();
  DateGetter::serviceUrl.clear();
}

inline void takeDown(std::shared_ptr<Main>& shell, std::unique_ptr<kf::Runtime>& runtime) {
  shell->disposePopUpWindow();
  shell->disposeCurrentScreen();
  if (shell->topBar) shell->topBar->destroy();
  DynEvent::stopAllEventListeners();
  shell->removeFromParent();
  shell.reset();
  runtime.reset();
  Memory::closeObject();
  DateGetter::lastFetchedDate.reset();
  DateGetter::serviceUrl.clear();
}

}  // namespace shelltest
