#pragma once
// Shared set-up for the window tests: a phone-shaped runtime on a fresh data folder, the artwork, the
// shell started (loading scene, first-start player state), and the presses a player makes on a window.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/ShellTestKit.h"
#include "keyfall/bars/PopUp.h"
#include "keyfall/main/Main.h"
#include "keyfall/music/MMLManager.h"
#include "keyfall/player/SharedInterface.h"
#include "keyfall/player/SharedInterfaceWritable.h"
#include "lumen/DateGetter.h"
#include "lumen/DynEvent.h"
#include "lumen/Memory.h"
#include "native/Screen.h"
#include "platform/Runtime.h"
#include "platform/render/Artwork.h"
#include "support/TempFolder.h"

namespace popuptest {

namespace SI = SharedInterface;

// 2015-03-05 10:20:30 at UTC+1, a date the time service could have given.
inline const kf::DateTime kServiceDate{1425547230000, 60};

class PopUpFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::resetGameState();
    kf::Runtime::Options o;
    o.seed = 5;
    o.device.dataDir = folder_.path().string();
    o.device.osDescription = "Linux 6.1 x86_64";
    o.device.screenWidth = 640;
    o.device.screenHeight = 1136;
    runtime = std::make_unique<kf::Runtime>(o);
    shell = std::make_shared<Main>();
    runtime->stage().addChild(shell);
    shell->start();  // the loading scene initialises the player state
    SI::writable::messages.clear();
  }

  void TearDown() override { shelltest::takeDown(shell, runtime); }

  // The network date has arrived: the shell's current date and the fetched date are the same moment.
  void dateArrived(kf::DateTime date = kServiceDate) {
    DateGetter::state.lastFetchedDate = date;
    ASSERT_TRUE(SI::setSharedVariable(SI::Variable::lastDate, kf::Value(date)));
    shell->dateStatus = Main::DATE_STATUS_RETRIEVED;
  }

  // Opens a window through the shell and lets it slide into place.
  PopUp& open(int kind, const std::string& title = "", const std::string& message = "", int icon = -1) {
    shell->showPopUpWindow(kind, title, message, icon);
    frames(15);
    return window();
  }

  PopUp& window() { return *shell->popUpWindow; }
  int kind() const { return shell->popUpWindow ? shell->popUpWindow->kind() : 0; }
  int windowsOnScreen() const {
    int n = 0;
    for (int i = 0; i < shell->numChildren(); ++i)
      if (dynamic_cast<PopUp*>(shell->childAt(i))) ++n;
    return n;
  }

  // A visible part of the open window, found by the path of names (like the runner's tap-part).
  kf::DisplayObject* find(std::string_view first, std::string_view second = {}) {
    if (!shell->popUpWindow) return nullptr;
    kf::DisplayObject* p = shell->popUpWindow->container->getChildByName(first);
    if (p && !second.empty()) p = p->findByName(second);
    return p;
  }
  std::string textOf(kf::DisplayObject* parent, std::string_view name) {
    auto* t = parent ? dynamic_cast<kf::TextField*>(parent->findByName(name)) : nullptr;
    return t ? t->text() : "<none>";
  }
  std::string text(std::string_view first, std::string_view second = {}) {
    auto* t = dynamic_cast<kf::TextField*>(find(first, second));
    return t ? t->text() : "<none>";
  }
  int frameOf(kf::DisplayObject* part) {
    auto* c = dynamic_cast<kf::Clip*>(part);
    return c ? c->currentFrame() : 0;
  }

  kf::Point centreOf(kf::DisplayObject* part) {
    const kf::Rect r = part->bounds(nullptr);
    return {r.x + r.width / 2, r.y + r.height / 2};
  }
  // Press and release over the part (a tap), then let a frame pass.
  void press(kf::DisplayObject* part) {
    ASSERT_NE(part, nullptr);
    const kf::Point p = centreOf(part);
    runtime->stage().touchDown(p, 0);
    runtime->stage().touchUp(p, 0);
    frames(1);
  }
  void buy(int item) { press(find("item" + std::to_string(item), "btnBuy")); }

  void frames(int n) {
    for (int i = 0; i < n; ++i) runtime->step();
  }

  std::unique_ptr<kf::Runtime> runtime;
  std::shared_ptr<Main> shell;

 private:
  testsupport::TempFolder folder_;
};

}  // namespace popuptest
