/*
 * Exercises a single shared on-screen log box: its line buffer, its visibility, its place among
 * its siblings and its key callback. Tests obtain the box through getInstance, put it on the stage
 * where frames or pointer positions matter, and step the runtime so that its per-frame work runs.
 * The box outlives a single call because it is a shared instance, so the fixture releases it after
 * each test.
 */
#include "lumen/DebugBox.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lumen/DynEvent.h"
#include "platform/Runtime.h"

namespace {

class DebugBoxTest : public ::testing::Test {
 protected:
  // Without the release, the next test would inherit old lines, visibility and callback, and the
  // check that no box exists yet would depend on test order.
  void TearDown() override { DebugBox::releaseInstance(); }
  kf::Runtime runtime{kf::Runtime::Options{}};
};

}  // namespace

TEST_F(DebugBoxTest, StaticLogBeforeTheBoxExistsDoesNothing) {
  DebugBox::staticLog("LOST LINE");
  EXPECT_FALSE(DebugBox::exists());
  auto box = DebugBox::getInstance();
  EXPECT_EQ(box->lineText(0), "");
  DebugBox::staticLog("KEPT LINE");
  EXPECT_EQ(box->lineText(0), "KEPT LINE");
}

TEST_F(DebugBoxTest, KeepsTheLastFiveLinesNewestOnTop) {
  auto box = DebugBox::getInstance();
  for (int i = 1; i <= 6; ++i) DebugBox::staticLog("line " + std::to_string(i));
  for (int i = 0; i < DebugBox::LINES; ++i) EXPECT_EQ(box->lineText(i), "line " + std::to_string(6 - i)) << i;
  EXPECT_EQ(box->lineText(DebugBox::LINES), "");
}

TEST_F(DebugBoxTest, OneBoxShownOrHiddenByTheFlag) {
  auto hidden = DebugBox::getInstance(false);
  EXPECT_FALSE(hidden->visible);
  auto shown = DebugBox::getInstance();
  EXPECT_EQ(shown, hidden);
  EXPECT_TRUE(shown->visible);
}

TEST_F(DebugBoxTest, TakesNoPointerInput) {
  auto box = DebugBox::getInstance();
  runtime.stage().addChild(box);
  EXPECT_FALSE(box->mouseEnabled);
  EXPECT_FALSE(box->mouseChildren);
  kf::DisplayObject* hit = runtime.stage().hitTest({10, 10});
  // Something else on the stage may be hit, or nothing at all; what matters is that neither the
  // box nor one of its direct children is.
  EXPECT_TRUE(hit == nullptr || (hit != box.get() && hit->parent() != box.get()));
  EXPECT_NEAR(box->width(), DebugBox::WIDTH, 0.01);
  EXPECT_NEAR(box->height(), DebugBox::HEIGHT, 0.01);
}

TEST_F(DebugBoxTest, MovesItselfAboveItsSiblingsEveryFrame) {
  auto box = DebugBox::getInstance();
  runtime.stage().addChild(box);
  // The sibling is added after the box and so starts above it; one frame must put the box back on
  // top.
  runtime.stage().addChild(std::make_shared<kf::DisplayObject>());
  runtime.step();
  EXPECT_EQ(runtime.stage().childIndex(box.get()), runtime.stage().numChildren() - 1);
}

TEST_F(DebugBoxTest, PointerAtTheLeftEdgeTogglesVisibilityEvery31Frames) {
  auto box = DebugBox::getInstance();
  runtime.stage().addChild(box);
  box->x = 100;
  box->y = 300;
  // The box compares the pointer in its own space (0 at its left edge) with its position in the
  // parent; a box at x = 100 therefore flips when the pointer is near design x = 200.
  runtime.stage().touchMove({500, 10}, 0);
  for (int i = 0; i < 40; ++i) runtime.step();
  EXPECT_TRUE(box->visible);

  // Starts the count from a known point, as the 40 frames above have also run. The pointer at 205
  // is 105 in the box's space, close to its x of 100, and 63 frames hold two periods of 31, so the
  // box flips twice and ends visible.
  box->counter = 0;
  runtime.stage().touchMove({205, 10}, 0);
  int toggles = 0;
  bool last = box->visible;
  for (int frame = 0; frame < 63; ++frame) {
    runtime.step();
    if (box->visible != last) {
      ++toggles;
      last = box->visible;
    }
  }
  EXPECT_EQ(toggles, 2);
  EXPECT_TRUE(box->visible);
}

TEST_F(DebugBoxTest, KeyPressCallsTheCallbackOnceSet) {
  auto box = DebugBox::getInstance();
  // A key press before a callback is set must be harmless.
  box->keyPressed();
  int presses = 0;
  box->addKeyboardDebugging([&] { ++presses; });
  box->keyPressed();
  box->keyPressed();
  EXPECT_EQ(presses, 2);
}

TEST_F(DebugBoxTest, KeepsWorkingWhenEveryContextIsStopped) {
  auto box = DebugBox::getInstance();
  runtime.stage().addChild(box);
  // What the start of a round, a scene switch and the round's loss do to the registry.
  DynEvent::stopAllEventListeners();
  DynEvent::stopAllContextEventListeners(DynEvent::MAIN);
  runtime.stage().addChild(std::make_shared<kf::DisplayObject>());
  runtime.step();
  EXPECT_EQ(runtime.stage().childIndex(box.get()), runtime.stage().numChildren() - 1);
  runtime.stage().touchMove({5, 10}, 0);
  // Long enough for one flip but too short for a second, which would make the box visible again.
  for (int i = 0; i < DebugBox::TOGGLE_FRAMES + 2; ++i) runtime.step();
  EXPECT_FALSE(box->visible);
}
