/*
 * Steps the runtime by hand and checks what one step moves forward: the frame count, the clock,
 * tweens, frame listeners and the hooks between frames. Time comes from the frame rate or from a
 * value the test reports, so the expected results are exact. Listeners and tests reach the runtime
 * through Runtime::get(), which follows the newest live instance. The last test pins the seeded
 * random sequence.
 */
#include <gtest/gtest.h>

#include "platform/FrameEvents.h"
#include "platform/Runtime.h"

namespace kf {
namespace {

struct Counter {
  int frames = 0;
  int64_t lastFrame = -1;
  void onFrame(const Event&) {
    ++frames;
    lastFrame = Runtime::get().frame();
  }
};

TEST(Runtime, StepRunsFrameListenersAndCountsFramesBeforeHandlers) {
  Runtime rt({});
  auto node = std::make_shared<DisplayObject>();
  Counter c;
  node->addEventListener(EventType::EnterFrame, Listener::of<&Counter::onFrame>(&c));
  rt.step();
  rt.step();
  EXPECT_EQ(c.frames, 2);
  EXPECT_EQ(c.lastFrame, 2);
  EXPECT_EQ(rt.frame(), 2);
  // 33 is 2000 / 60 with the fraction dropped from the total; dropping it frame by frame would
  // give 16 + 16 = 32.
  EXPECT_EQ(rt.elapsedMillis(), 33);
  node.reset();  // destruction unsubscribes
  rt.step();
  EXPECT_EQ(c.frames, 2);
}

TEST(Runtime, CurrentIsTheNewestLiveOne) {
  Runtime outer({});
  {
    Runtime inner({});
    EXPECT_EQ(&Runtime::get(), &inner);
  }
  // The inner runtime ended with its block, so the outer one is current again.
  EXPECT_EQ(&Runtime::get(), &outer);
}

TEST(Runtime, TheDeviceKindIsReadFromTheSystemDescriptionOnce) {
  const std::pair<const char*, DeviceKind> cases[] = {
      {"Windows 10", DeviceKind::Desktop},   {"Mac OS X 14.2", DeviceKind::Desktop},
      {"iPhone OS 9.3", DeviceKind::IPhone}, {"Linux 6.1 x86_64", DeviceKind::Android},
      {"Android 14", DeviceKind::Android},   {"", DeviceKind::Android},
  };
  for (const auto& [os, kind] : cases) {
    Runtime::Options o;
    o.device.osDescription = os;
    o.device.kind = DeviceKind::IPhone;  // whatever the caller left there, the description decides
    Runtime rt(o);
    EXPECT_EQ(rt.device().kind, kind) << os;
  }
}

TEST(Runtime, ClockStartsAtTheGivenDateAndAdvancesWithFrames) {
  Runtime::Options o;
  o.frameRate = 50;
  o.clockAtStart = {1'700'000'000'000, 60};
  Runtime rt(o);
  // 50 frames at 50 a second make 1000 ms: the first field grows by exactly that and the 60 stays.
  for (int i = 0; i < 50; ++i) rt.step();
  EXPECT_EQ(rt.now(), (DateTime{1'700'000'001'000, 60}));
}

TEST(Runtime, RealClockUsesTheReportedTime) {
  Runtime::Options o;
  o.clock = ClockMode::Real;
  Runtime rt(o);
  auto node = std::make_shared<DisplayObject>();
  rt.tweens().to(*node, {{TweenProperty::X, 100}}, 1.0f);
  // Reported before the step that uses it: 250 ms of a 1 s tween to 100 puts x at 25.
  rt.setRealElapsedMillis(250);
  rt.step();
  EXPECT_EQ(rt.elapsedMillis(), 250);
  EXPECT_FLOAT_EQ(node->x, 25);
}

TEST(Runtime, BetweenFrameHooksRunInOrderAndMayRemoveThemselves) {
  Runtime rt({});
  std::vector<int> calls;
  int second = 0;
  rt.addBetweenFrames([&] { calls.push_back(1); });
  // The hook captures `second` by reference and reads it only when it runs, after this assignment
  // has stored the id.
  second = rt.addBetweenFrames([&] {
    calls.push_back(2);
    rt.removeBetweenFrames(second);
  });
  rt.step();
  rt.step();
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 1}));
}

TEST(Random, SameSeedSameSequenceAndRangesHold) {
  Random a(42);
  Random b(42);
  for (int i = 0; i < 1000; ++i) {
    double v = a.next();
    EXPECT_EQ(v, b.next());
    EXPECT_GE(v, 0.0);
    EXPECT_LT(v, 1.0);
    int k = a.nextInt(-3, 4);
    // Keeps b level with a: without this draw the next round's next() values would differ.
    b.nextInt(-3, 4);
    EXPECT_GE(k, -3);
    EXPECT_LT(k, 4);
  }
  EXPECT_EQ(a.nextInt(5, 5), 5);
  // Fixed by the engine and the formula, on every standard library.
  Random c(1);
  EXPECT_DOUBLE_EQ(c.next(), static_cast<double>(std::mt19937_64(1)() >> 11) * 0x1.0p-53);
}

}  // namespace
}  // namespace kf
