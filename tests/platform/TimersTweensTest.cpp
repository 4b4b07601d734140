/*
 * Checks timers and tweens against exact points in time. Timers are first tested alone, with run
 * given the current time rather than a step, and then through the runtime's clock. The tween tests
 * share one runtime and move it by whole frames of 1/60 s, so durations turn into frame counts: 30
 * frames are half a second. Callbacks often change the very timers or tweens being run, and must
 * see finished values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/Picture.h"
#include "platform/Runtime.h"

namespace kf {
namespace {

// --- Timers (driven directly by time in milliseconds) ---

TEST(Timers, FireInDueOrderAtTheFirstRunAtOrAfterTheirTime) {
  Timers t;
  std::vector<int> fired;
  t.setTimeout(50, [&] { fired.push_back(50); });
  t.setTimeout(20, [&] { fired.push_back(20); });
  TimerId never = t.setTimeout(30, [&] { fired.push_back(30); });
  t.clear(never);
  t.clear(9999);  // unknown: ignored
  t.run(19);
  EXPECT_TRUE(fired.empty());
  // Both remaining timers are overdue by now. They fire by due time, 20 before 50, and not in the
  // order they were set.
  t.run(60);
  EXPECT_EQ(fired, (std::vector<int>{20, 50}));
  EXPECT_EQ(t.active(), 0);
}

TEST(Timers, IntervalCatchesUpOncePerElapsedPeriodInterleavedByTime) {
  Timers t;
  std::vector<int> fired;
  TimerId every = t.setInterval(10, [&] { fired.push_back(10); });
  t.setTimeout(25, [&] { fired.push_back(25); });
  t.run(35);
  // Up to 35 the interval is due at 10, 20 and 30 and the timeout at 25, so the timeout falls
  // between the second and third tick.
  EXPECT_EQ(fired, (std::vector<int>{10, 10, 25, 10}));
  t.clear(every);
  t.run(100);
  EXPECT_EQ(fired.size(), 4u);
}

TEST(Timers, CallbacksMayClearThemselvesAndNewTimersWaitForTheNextRun) {
  Timers t;
  int ticks = 0;
  int spawned = 0;
  TimerId self = 0;
  self = t.setInterval(10, [&] {
    // Five periods are due by 50, but clearing the timer on its second tick cancels the other
    // three within the same run.
    if (++ticks == 2) t.clear(self);
    t.setTimeout(0, [&] { ++spawned; });
  });
  t.run(50);
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(spawned, 0);
  // The same time again is enough, as the two zero-delay timers were already due and only waited
  // for another run.
  t.run(50);
  EXPECT_EQ(spawned, 2);
}

TEST(Timers, RuntimeRunsThemOnItsClock) {
  Runtime rt({});  // 60 frames per second: frame 3 is at 50 ms
  int firedAt = -1;
  rt.timers().setTimeout(40, [&] { firedAt = static_cast<int>(rt.frame()); });
  for (int i = 0; i < 5; ++i) rt.step();
  // Frame 2 is at 33 ms, before the 40 ms are up, so frame 3 is the first that can fire it.
  EXPECT_EQ(firedAt, 3);
}

// --- Tweens ---

struct TweensTest : ::testing::Test {
  Runtime rt{Runtime::Options{}};
  // Refers into rt, which must therefore be declared first.
  Tweens& tw = rt.tweens();
  DisplayObject::Ptr node = std::make_shared<DisplayObject>();
  void frames(int n) {
    for (int i = 0; i < n; ++i) rt.step();
  }
};

TEST_F(TweensTest, LinearAndSineOutFromCurrentValuesFinishExactlyWithCallbackAfter) {
  node->x = 10;
  float xAtCallback = 0;
  tw.to(*node, {{TweenProperty::X, 70}, {TweenProperty::Alpha, 0}}, 1.0f, Ease::Linear,
        [&] { xAtCallback = node->x; });
  frames(30);
  // Halfway from 10 to 70 is 40, and alpha has gone from its default of 1 to one half.
  EXPECT_NEAR(node->x, 40, 1e-3);
  EXPECT_NEAR(node->alpha, 0.5, 1e-5);
  EXPECT_TRUE(tw.isTweening(*node));
  frames(30);  // 60 frames of 1/60 s end a 1 s tween
  EXPECT_EQ(node->x, 70);
  EXPECT_EQ(xAtCallback, 70);
  EXPECT_FALSE(tw.isTweening(*node));

  auto eased = std::make_shared<DisplayObject>();
  tw.to(*eased, {{TweenProperty::Y, 100}}, 0.5f, Ease::SineOut);
  frames(10);
  // Ten of 30 frames are a third of the way, and the sine of a third of a quarter turn is 0.5, so
  // y is 50 rather than the linear 33.
  EXPECT_NEAR(eased->y, 100 * std::sin(1.0 / 3 * std::numbers::pi / 2), 1e-3);
}

TEST_F(TweensTest, DelayedTweenStartsFromTheValueAtItsStart) {
  tw.to(*node, {{TweenProperty::X, 100}}, 0.5f, Ease::Linear, {}, 0.5f);
  frames(15);
  node->x = 50;  // moved during the delay
  EXPECT_TRUE(tw.isTweening(*node));
  // The first 15 frames finish the half-second delay and the next 15 are half of the tween, which
  // goes from 50 to 100 and so stands at 75.
  frames(15 + 15);
  EXPECT_NEAR(node->x, 75, 1e-3);
}

TEST_F(TweensTest, KillStopsWithoutCallbackAndChildKillSparesTheParent) {
  auto child = std::make_shared<DisplayObject>();
  auto grandchild = std::make_shared<DisplayObject>();
  node->addChild(child);
  child->addChild(grandchild);
  int done = 0;
  for (DisplayObject* o : {node.get(), child.get(), grandchild.get()}) {
    tw.to(*o, {{TweenProperty::X, 10}}, 0.1f, Ease::Linear, [&] { ++done; });
  }
  // Reaches every level below the node, yet leaves the node's own tween running.
  tw.killChildTweensOf(*node);
  EXPECT_TRUE(tw.isTweening(*node));
  EXPECT_FALSE(tw.isTweening(*child));
  EXPECT_FALSE(tw.isTweening(*grandchild));
  tw.killTweensOf(*node);
  frames(10);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(node->x, 0);
  EXPECT_EQ(tw.active(), 0);
}

TEST_F(TweensTest, LaterTweenTakesOverSharedPropertiesOnly) {
  int firstDone = 0;
  tw.to(*node, {{TweenProperty::X, 100}, {TweenProperty::Y, 100}}, 1.0f, Ease::Linear, [&] { ++firstDone; });
  frames(30);
  // Takes x away from the running tween, which keeps y and so still has something to finish.
  tw.to(*node, {{TweenProperty::X, 0}}, 0.5f);
  frames(30);
  EXPECT_NEAR(node->x, 0, 1e-3);  // the newer tween owns x
  EXPECT_NEAR(node->y, 100, 1e-3);
  EXPECT_EQ(firstDone, 1);  // y kept the first one alive to its end

  int overwrittenDone = 0;
  tw.to(*node, {{TweenProperty::X, 50}}, 1.0f, Ease::Linear, [&] { ++overwrittenDone; });
  frames(1);
  tw.to(*node, {{TweenProperty::X, 10}}, 0.1f);
  // Runs past the full second of the overwritten tween, so a callback that was merely late would
  // show up too.
  frames(70);
  EXPECT_EQ(node->x, 10);
  EXPECT_EQ(overwrittenDone, 0);  // nothing left to animate: ended without completing
}

TEST_F(TweensTest, PauseFreezesOnlyTweensAndDestroyedTargetsEndQuietly) {
  int timerFired = 0;
  rt.timers().setTimeout(100, [&] { ++timerFired; });
  tw.to(*node, {{TweenProperty::X, 60}}, 1.0f);
  tw.pauseAll();
  frames(30);
  EXPECT_EQ(node->x, 0);
  // The 30 paused frames still moved the clock by 500 ms, enough for the 100 ms timer.
  EXPECT_EQ(timerFired, 1);
  tw.resumeAll();
  frames(30);
  // Paused time does not count: only the 30 frames since resuming do, which is half of the way to
  // 60.
  EXPECT_NEAR(node->x, 30, 1e-3);

  int done = 0;
  tw.to(*node, {{TweenProperty::Y, 5}}, 1.0f, Ease::Linear, [&] { ++done; });
  // This was the last owner, so a running tween does not keep its target alive.
  node.reset();
  frames(100);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(tw.active(), 0);
}

TEST_F(TweensTest, ZeroDurationAppliesAtOnceAndCallbackMayChainTweens) {
  std::vector<float> seen;
  tw.to(*node, {{TweenProperty::ScaleX, 2}}, 0, Ease::Linear, [&] { seen.push_back(node->scaleX); });
  EXPECT_EQ(node->scaleX, 2);
  tw.to(*node, {{TweenProperty::X, 10}}, 1.0f / 6, Ease::Linear, [&] {
    // Starts from the x of 10 that the first tween has just reached. It must not advance within
    // the frame that started it, or x would no longer be 10 after ten frames.
    tw.to(*node, {{TweenProperty::X, 0}}, 1.0f / 6, Ease::Linear, [&] { seen.push_back(node->x); });
  });
  frames(10);
  EXPECT_EQ(node->x, 10);
  frames(10);
  EXPECT_EQ(seen, (std::vector<float>{2, 0}));
}

TEST_F(TweensTest, WidthTweensThroughTheScale) {
  node->picture = Picture::box({0, 0, 50, 10}, 0xFFFFFFFF);
  tw.to(*node, {{TweenProperty::Width, 100}}, 0.5f);
  frames(30);
  // The picture is 50 wide, so a width of 100 means a scale of 2.
  EXPECT_FLOAT_EQ(node->scaleX, 2);
}

}  // namespace
}  // namespace kf
