#pragma once
// What every test that starts the shell does around it: the game's process-wide state back to a first
// start before (testsupport::resetGameState), and the shell, its bars and windows taken down after.
#include <memory>

#include "keyfall/bars/TopBar.h"
#include "keyfall/main/Main.h"
#include "lumen/DynEvent.h"
#include "platform/Runtime.h"
#include "support/GameState.h"

namespace shelltest {

inline void takeDown(std::shared_ptr<Main>& shell, std::unique_ptr<kf::Runtime>& runtime) {
  shell->disposePopUpWindow();
  shell->disposeCurrentScreen();
  if (shell->topBar) shell->topBar->destroy();
  DynEvent::stopAllEventListeners();
  shell->removeFromParent();
  shell.reset();
  runtime.reset();
  testsupport::resetGameState();
}

}  // namespace shelltest
