#pragma once
// The shell started on a fresh data folder (a first start) and run to the home scene, where the top bar
// is created and asks for the date. Without a time service the device clock answers one frame later.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/ShellTestKit.h"
#include "keyfall/bars/PopUp.h"
#include "keyfall/bars/TopBar.h"
#include "keyfall/main/Main.h"
#include "keyfall/music/MMLManager.h"
#include "keyfall/player/SharedInterface.h"
#include "lumen/DateGetter.h"
#include "lumen/DynEvent.h"
#include "lumen/Memory.h"
#include "platform/Runtime.h"
#include "platform/net/HttpClient.h"
#include "platform/render/Artwork.h"
#include "support/TempFolder.h"

namespace topbartest {

namespace SI = SharedInterface;

// The device clock at frame 0: 2026-03-05 10:20:30 at UTC+1.
inline const kf::DateTime kClockAtStart{1772702430000, 60};
constexpr int kFramesPerSecond = 60;

class TopBarFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::resetGameState();
    kf::Runtime::Options o;
    o.seed = 3;
    o.frameRate = kFramesPerSecond;
    o.clockAtStart = kClockAtStart;
    o.device.dataDir = folder_.path().string();
    o.device.osDescription = "iPhone OS 9.3";  // the iOS set-up: the four leaderboard ids
    o.device.screenWidth = 640;
    o.device.screenHeight = 1136;
    runtime = std::make_unique<kf::Runtime>(o);
    runtime->addBetweenFrames([] { kf::HttpClient::get().poll(); });
    shell = std::make_shared<Main>();
    runtime->stage().addChild(shell);
    shell->start();
  }

  void TearDown() override { shelltest::takeDown(shell, runtime); }

  // Runs the loading scene to its end: the home scene stands with a new top bar that has asked for the
  // date (not answered yet).
  void reachHome() {
    for (int i = 0; i < 300 && shell->currentContext != Main::HOME_SCENE; ++i) runtime->step();
    ASSERT_EQ(shell->currentContext, Main::HOME_SCENE);
    ASSERT_NE(shell->topBar, nullptr);
  }

  // A date fetch that brings `date`, as the time service's reply would.
  void dateArrives(kf::DateTime date) {
    DateGetter::state.lastFetchedDate = date;
    shell->onDateGot();
  }

  void frames(int n) {
    for (int i = 0; i < n; ++i) runtime->step();
  }
  void seconds(int n) { frames(n * kFramesPerSecond); }

  TopBar& bar() { return *shell->topBar; }
  kf::DisplayObject* part(kf::DisplayObject* parent, std::string_view name) {
    return parent ? parent->getChildByName(name) : nullptr;
  }
  std::string textOf(kf::DisplayObject* parent, std::string_view name) {
    auto* t = dynamic_cast<kf::TextField*>(part(parent, name));
    return t ? t->text() : "<none>";
  }
  kf::DisplayObject* heartsTag() { return part(bar().heartsContainer, "addOn"); }
  std::string heartsTagText() { return textOf(heartsTag(), "label"); }
  int popUpKind() const { return shell->popUpWindow ? shell->popUpWindow->kind() : 0; }

  // Press and release at the centre of a part, then one frame.
  void tap(kf::DisplayObject* target) {
    ASSERT_NE(target, nullptr);
    const kf::Rect r = target->bounds(nullptr);
    const kf::Point p{r.x + r.width / 2, r.y + r.height / 2};
    runtime->stage().touchDown(p, 0);
    runtime->stage().touchUp(p, 0);
    frames(1);
  }

  // Frames until the date request has an answer, at most ten seconds of the game's clock. Before each
  // frame the test waits on the network itself (a few milliseconds at most, returning as soon as the
  // reply lands), as the runner's wait-net does, so the answer is taken between frames and no real time
  // decides how many frames pass.
  void waitForDateAnswer() {
    for (int i = 0; i < 10 * kFramesPerSecond && shell->dateStatus == Main::DATE_STATUS_UNCHECKED; ++i) {
      kf::HttpClient::get().waitForActivity(5);
      runtime->step();
    }
  }

  std::unique_ptr<kf::Runtime> runtime;
  std::shared_ptr<Main> shell;

 private:
  testsupport::TempFolder folder_;
};

}  // namespace topbartest
