/*
 * Puts a strip on a stage, feeds it touches, wheel turns and frames, and reads its y to check
 * dragging, the spring back after a release and the removal of its listeners. A drag shows after
 * the next frame, a wheel turn at once, and a spring back needs about 0.2 s of frames. The
 * listener records are shared between tests, so they are reset at the start, and a test that
 * activates the strip repeatedly drops the previous listeners first.
 */
#include "lumen/Scroller.h"

#include <gtest/gtest.h>

#include <memory>

#include "lumen/DynEvent.h"
#include "platform/Picture.h"
#include "platform/Runtime.h"

namespace {

// A 768 by 1200 strip resting at y 0 on a 768 by 1024 stage, limits 0 and 1024 unless a test says
// otherwise, with one element near its top whose name holds "btn" (case counts: "Btn" would drag).
class ScrollerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DynEvent::reset();
    kf::Runtime::Options o;
    o.device.screenWidth = 768;
    o.device.screenHeight = 1024;
    runtime = std::make_unique<kf::Runtime>(o);
    runtime->stage().setScreenSize(768, 1024);
    strip = std::make_shared<Scroller>();
    strip->picture = kf::Picture::box({0, 0, 768, 1200}, 0xFF1A1550);
    auto button = std::make_shared<kf::DisplayObject>();
    button->name = "shop_btn";
    button->picture = kf::Picture::box({-50, -50, 100, 100}, 0xFFFFC845, 50);
    button->x = 384;
    button->y = 100;
    strip->addChild(button);
    runtime->stage().addChild(strip);
  }
  // Listeners go first, then the strip, then the runtime whose stage also holds it, so nothing is
  // left to call into an object that is gone.
  void TearDown() override {
    DynEvent::stopAllEventListeners();
    strip.reset();
    runtime.reset();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) runtime->step();
  }
  void down(float x, float y) { runtime->stage().touchDown({x, y}, 0); }
  void move(float x, float y) { runtime->stage().touchMove({x, y}, 0); }
  void up(float x, float y) { runtime->stage().touchUp({x, y}, 0); }

  std::unique_ptr<kf::Runtime> runtime;
  std::shared_ptr<Scroller> strip;
};

TEST_F(ScrollerTest, TheStripMovesOnlyOnceTheFingerLeavesTheDeadZone) {
  strip->activateHorizontalScroll(0, 1024);
  down(300, 500);
  move(300, 509);
  frames(3);
  EXPECT_FLOAT_EQ(strip->y, 0) << "9 units leave the strip still";
  move(300, 511);
  frames(1);
  EXPECT_FLOAT_EQ(strip->y, 11) << "11 units move it 11 units";
  frames(3);
  EXPECT_FLOAT_EQ(strip->y, 11) << "the grabbed point is back under the resting finger";
  // The grabbed point now lies at 511, so a finger at 515 is 4 units away, inside the dead zone
  // again, and the strip stays.
  move(300, 515);
  frames(1);
  EXPECT_FLOAT_EQ(strip->y, 11) << "each step is measured from the grabbed point again";
  // From 511 to 480 is 31 units up, and 11 - 31 gives the -20 expected below.
  move(300, 480);
  frames(1);
  EXPECT_FLOAT_EQ(strip->y, -20);
}

TEST_F(ScrollerTest, PressesThatNeverDrag) {
  strip->activateHorizontalScroll(0, 1024, "anything");  // the pattern is always "btn"
  EXPECT_EQ(strip->buttonNamePattern, "btn");

  down(384, 100);  // on "shop_btn"
  move(384, 300);
  frames(2);
  EXPECT_FALSE(strip->isScrolling);
  EXPECT_FLOAT_EQ(strip->y, 0);
  up(384, 300);

  auto held = std::make_shared<kf::DisplayObject>();
  // The strip takes a plain pointer, so held must stay alive through the press below. That press
  // lands clear of the button, which leaves the selection as the one reason not to drag.
  strip->selectedObject = held.get();
  down(300, 600);
  move(300, 800);
  frames(2);
  EXPECT_FLOAT_EQ(strip->y, 0) << "no drag while the owner holds a selection";
  up(300, 800);
}

TEST_F(ScrollerTest, ReleaseSpringsBackWithinTheLimits) {
  // A fixedHeight of -1 stands for the strip's own 1200. Past the bottom it rests at 1024 - 1200 -
  // 20 = -196, where its lower edge is at 1004, 20 units above the limit. The lock turns off that
  // bottom correction alone: 150 still returns to 0.
  struct Case {
    const char* what;
    int initialY, finalY, fixedHeight;
    bool locked;
    float from, to;
  };
  // The strip is 1200 high; the area from initialY to finalY is 1024 or, for the short strip, 1300.
  const Case cases[] = {
      {"pulled below the top", 0, 1024, -1, false, 150, 0},
      {"inside the limits", 0, 1024, -1, false, -100, -100},
      {"pushed past the bottom", 0, 1024, -1, false, -300, 1024 - 1200 - 20},
      {"pushed past the bottom, locked", 0, 1024, -1, true, -300, -300},
      {"pulled below the top, locked", 0, 1024, -1, true, 150, 0},
      {"content that fits goes back to the top", 0, 1300, 500, false, -900, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the listeners of the round before, so a single set answers the release.
    DynEvent::stopAllContextEventListeners(Scroller::context);
    strip->activateHorizontalScroll(c.initialY, c.finalY, "btn", c.fixedHeight);
    strip->isBottomAdjustLocked = c.locked;
    strip->y = c.from;
    // A press and release without a move is enough to start the spring back. At x 700 it is clear
    // of the button, which spans 334 to 434.
    down(700, 1000);
    up(700, 1000);
    EXPECT_FALSE(strip->isScrolling);
    frames(6);
    // Six frames are about half of 0.2 s at 60 a second, so the strip must still be on its way;
    // the seven after them take it past the end. Cases that stay put have no animation to catch.
    if (c.from != c.to) {
      EXPECT_NE(strip->y, c.to) << "it animates, over 0.2 s";
    }
    frames(7);
    EXPECT_FLOAT_EQ(strip->y, c.to);
  }
}

TEST_F(ScrollerTest, TheWheelMovesTheStripWithTheLimitsAndSpringBackOfADrag) {
  struct Case {
    const char* what;
    float from, wheel, moved, rests;
  };
  // In the last case -180 - 40 gives -220, beyond the lowest resting place of -196, so the strip
  // returns there.
  const Case cases[] = {
      {"inside the limits it stays where the wheel put it", -100, -40, -140, -140},
      {"past the top it springs back", -20, 60, 40, 0},
      {"past the bottom it springs back", -180, -40, -220, 1024 - 1200 - 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DynEvent::stopAllContextEventListeners(Scroller::context);
    strip->activateHorizontalScroll(0, 1024);
    strip->y = c.from;
    runtime->stage().wheel({700, 1000}, c.wheel);
    EXPECT_FLOAT_EQ(strip->y, c.moved);
    frames(13);
    EXPECT_FLOAT_EQ(strip->y, c.rests);
  }

  // A finger on the strip wins over the wheel.
  strip->y = -100;
  // The finger stays down during the wheel turn, which would otherwise have taken the strip to
  // -140.
  down(700, 1000);
  runtime->stage().wheel({700, 1000}, -40);
  EXPECT_FLOAT_EQ(strip->y, -100);
  up(700, 1000);
}

TEST_F(ScrollerTest, FixedHeightDefaultsToTheStripsOwnHeight) {
  strip->activateHorizontalScroll(100, 864);
  EXPECT_EQ(strip->fixedHeight, 1200);
  // The area from 100 to 864 is 764 high, too little for 1200; further down, 400 fits into 1024.
  EXPECT_FALSE(strip->canFitOn);
  DynEvent::stopAllContextEventListeners(Scroller::context);
  strip->activateHorizontalScroll(0, 1024, "btn", 400);
  EXPECT_EQ(strip->fixedHeight, 400);
  EXPECT_TRUE(strip->canFitOn);
}

TEST_F(ScrollerTest, ListenersLiveUnderTheScrollerContextAndGoWithTheStrip) {
  strip->activateHorizontalScroll(0, 1024);
  int mine = 0;
  for (const DynEventStruct& r : DynEvent::records()) mine += r.context == Scroller::context ? 1 : 0;
  EXPECT_EQ(mine, 4);
  // The stage holds a reference of its own, so the strip is destroyed only once it has left its
  // parent and the test's pointer is reset.
  strip->removeFromParent();
  strip.reset();  // a strip that goes while the stage stays leaves nothing behind
  EXPECT_TRUE(DynEvent::records().empty());
  // Touches and frames after the strip has gone would reach any listener still pointing at it.
  down(300, 500);
  up(300, 500);
  frames(2);
}

}  // namespace
