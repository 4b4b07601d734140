/*
 * Steps a runtime frame by frame and checks on which frame waiters and effects act, when they call
 * back and what they leave in the listener registry. The fixture owns the runtime and a display
 * object; tests start timers, advance with frames(n), then compare call counts, target properties
 * or DynEvent's records. The registry is static and so shared between tests, which is why it is
 * reset before each one and its listeners are stopped afterwards. The last tests look at lifetime,
 * using weak pointers to see whether a waiter, an effect or a target outlives its work.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "lumen/DynEvent.h"
#include "lumen/Effect.h"
#include "lumen/Waiter.h"
#include "platform/Clip.h"
#include "platform/Runtime.h"

namespace {

class FrameTimersTest : public ::testing::Test {
 protected:
  void SetUp() override { DynEvent::reset(); }
  void TearDown() override { DynEvent::stopAllEventListeners(); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) runtime.step();
  }
  kf::Runtime runtime{kf::Runtime::Options{}};
  std::shared_ptr<kf::DisplayObject> target = std::make_shared<kf::DisplayObject>();
};

TEST_F(FrameTimersTest, WaiterCallsOnceOnItsLastFrame) {
  int calls = 0;
  // The split into 47 + 1 pins the exact frame: an early call fails the first check, a late one
  // the second. The 60 frames after that would expose a waiter that starts over.
  Waiter::start(48, [&] { ++calls; });
  frames(47);
  EXPECT_EQ(calls, 0);
  frames(1);
  EXPECT_EQ(calls, 1);
  frames(60);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(DynEvent::records().empty());
}

TEST_F(FrameTimersTest, WaiterOfZeroOrOneFrameCompletesAtTheFirstFrame) {
  int calls = 0;
  Waiter::start(0, [&] { ++calls; });
  Waiter::start(1, [&] { ++calls; });
  frames(1);
  EXPECT_EQ(calls, 2);
}

// Wherever in a frame a timer or an effect is made (input and replies come between frames; interval
// timers and tween completions run inside one, before its per-frame event), its frames are the ones
// after that frame.
TEST_F(FrameTimersTest, TimersAndEffectsCountTheFramesAfterTheOneTheyWereMadeIn) {
  struct Case {
    const char* where;
    std::function<void(std::function<void()>)> makeIn;
  };
  const std::vector<Case> cases = {
      {"between frames", [](const std::function<void()>& make) { make(); }},
      {"an interval timer",
       [this](const std::function<void()>& make) { runtime.timers().setTimeout(0, make); }},
      {"a tween's completion",
       [this](const std::function<void()>& make) {
         // A duration of 0.0001 is far below one frame, so the completion falls inside the next
         // step.
         runtime.tweens().to(*target, {{kf::TweenProperty::X, 5}}, 0.0001f, kf::Ease::Linear, make);
       }},
  };
  for (const Case& c : cases) {
    int waited = 0, blinked = 0;
    // Stays -1 if makeIn never runs its callback, which the ASSERT_GE below turns into a failure
    // naming the case.
    int64_t made = -1;
    c.makeIn([&] {
      made = runtime.frame();
      Waiter::start(3, [&] { waited = static_cast<int>(runtime.frame() - made); });
      Effect::start(Effect::BLINK, target, 0, 2, 4,
                    [&] { blinked = static_cast<int>(runtime.frame() - made); });
    });
    // One frame for the timer or tween to fire plus the blink's four makes five, so eight are
    // enough. The callbacks hold this iteration's locals by reference and must be done before it
    // ends.
    frames(8);
    ASSERT_GE(made, 0) << c.where;
    EXPECT_EQ(waited, 3) << c.where;
    EXPECT_EQ(blinked, 4) << c.where;
  }
}

TEST_F(FrameTimersTest, WaiterCountsOnlyWhileItsTriggerIsTrue) {
  int calls = 0;
  // Shared with the waiter, so setting value later reaches it. The ten frames before that exceed
  // the waiter's two yet count for nothing: the call comes on the second frame after the gate
  // opens.
  auto gate = std::make_shared<Trigger>();
  Waiter::start(
      2, [&] { ++calls; }, gate);
  frames(10);
  gate->value = true;
  frames(1);
  EXPECT_EQ(calls, 0);
  frames(1);
  EXPECT_EQ(calls, 1);
}

TEST_F(FrameTimersTest, WaiterNeverRunsWhenCancelledOrWhenEveryListenerIsRemoved) {
  int calls = 0;
  // Two ways to end early: this waiter is cancelled through its handle, while the next one, whose
  // handle is dropped, goes with all listeners after 2 of its 5 frames.
  auto w = Waiter::start(5, [&] { ++calls; });
  Waiter::start(5, [&] { ++calls; });
  w->breakApart();
  frames(2);
  DynEvent::stopAllEventListeners();
  frames(10);
  EXPECT_EQ(calls, 0);
}

TEST_F(FrameTimersTest, PausedRegistryFreezesWaiters) {
  int calls = 0;
  Waiter::start(3, [&] { ++calls; });
  DynEvent::pauseAllEventListeners();
  frames(10);
  EXPECT_EQ(calls, 0);
  DynEvent::unpauseAllEventListeners();
  frames(3);
  EXPECT_EQ(calls, 1);
}

TEST_F(FrameTimersTest, BlinkFlipsEveryPeriodAndEndsVisible) {
  for (bool startVisible : {true, false}) {
    target->visible = startVisible;
    int done = 0;
    std::vector<int> flips;
    Effect::start(Effect::BLINK, target, 0, 4, 24, [&] { ++done; });
    bool last = target->visible;
    for (int f = 1; f <= 24; ++f) {
      frames(1);
      if (target->visible != last) flips.push_back(f);
      last = target->visible;
    }
    // For BLINK the end argument, 4, is the period. Starting visible, the fifth flip at 20 leaves
    // the target hidden, so frame 24 shows it. Starting hidden, frame 20 already shows it, and
    // ending visible means no flip at 24.
    const std::vector<int> expected =
        startVisible ? std::vector<int>{4, 8, 12, 16, 20, 24} : std::vector<int>{4, 8, 12, 16, 20};
    EXPECT_EQ(flips, expected) << "start visible " << startVisible;
    EXPECT_TRUE(target->visible);
    EXPECT_EQ(done, 1);
  }
}

struct EffectCase {
  int kind;
  float start, end;
  int frames;
  float kf::DisplayObject::*property;
  float expected;
};

TEST_F(FrameTimersTest, EffectsReachTheirEndValues) {
  // SHAKE and SWING take their end value as a size of movement, not a destination: both must come
  // back to rotation 0.
  const EffectCase cases[] = {
      {Effect::FADE_IN, 0, 1, 4, &kf::DisplayObject::alpha, 1},
      {Effect::FADE_OUT, 1, 0, 4, &kf::DisplayObject::alpha, 0},
      {Effect::SCALE_UP, 0, 2, 4, &kf::DisplayObject::scaleX, 2},
      {Effect::SCALE_DOWN, 2, 0, 4, &kf::DisplayObject::scaleY, 0},
      {Effect::TRANSLATE_X, 10, 30, 4, &kf::DisplayObject::x, 30},
      {Effect::TRANSLATE_Y, 30, 10, 4, &kf::DisplayObject::y, 10},
      {Effect::SHAKE, 0, 8, 8, &kf::DisplayObject::rotation, 0},
      {Effect::SWING, 0, 40, 12, &kf::DisplayObject::rotation, 0},
  };
  for (const EffectCase& c : cases) {
    auto t = std::make_shared<kf::DisplayObject>();
    int done = 0;
    Effect::start(c.kind, t, c.start, c.end, c.frames, [&] { ++done; });
    // Three frames past the end catch a value that drifts on or a second completion call.
    frames(c.frames + 3);
    EXPECT_FLOAT_EQ((*t).*c.property, c.expected) << "kind " << c.kind;
    EXPECT_EQ(done, 1) << "kind " << c.kind;
  }
  EXPECT_TRUE(DynEvent::records().empty());
}

TEST_F(FrameTimersTest, FadeOutToZeroHidesTheTarget) {
  Effect::start(Effect::FADE_OUT, target, 1, 0, 4);
  frames(4);
  EXPECT_FLOAT_EQ(target->alpha, 0);
  EXPECT_FALSE(target->visible);
}

TEST_F(FrameTimersTest, FlickerAlternatesPicturesThenStops) {
  auto clip = std::make_shared<kf::Clip>();
  for (int i = 0; i < 3; ++i) clip->addFrame(std::make_shared<kf::DisplayObject>());
  clip->gotoAndStop(1);
  std::vector<int> seen;
  Effect::start(Effect::FLICKER, clip, 1, 3, 8);
  for (int f = 1; f <= 12; ++f) {
    frames(1);
    seen.push_back(clip->currentFrame());
  }
  // Pictures 1 and 3 alternate and 2 is skipped; after the 8 frames the clip rests on 3, which the
  // last four samples confirm.
  EXPECT_EQ(seen, (std::vector<int>{1, 3, 3, 1, 1, 3, 3, 3, 3, 3, 3, 3}));
  EXPECT_TRUE(DynEvent::records().empty());
}

TEST_F(FrameTimersTest, EffectWithoutLengthNeverCompletes) {
  int done = 0;
  Effect::start(Effect::FADE_IN, target, 0, 1, 0, [&] { ++done; });
  Effect::start(Effect::FADING_TRANSITION, target, 0, 1, 4, [&] { ++done; });
  frames(20);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(DynEvent::records().size(), 2u);
}

}  // namespace

// Timers and effects are fire-and-forget: whichever way they end, nothing of them stays behind.
TEST_F(FrameTimersTest, FinishedOrStoppedTimersAndEffectsAreFreed) {
  struct Case {
    const char* how;
    int frames;
    std::function<void(const std::shared_ptr<Waiter>&)> end;
  };
  const Case cases[] = {
      {"completed", 3, [](const std::shared_ptr<Waiter>&) {}},
      {"cancelled", 1, [](const std::shared_ptr<Waiter>& w) { w->breakApart(); }},
      {"every context stopped", 1, [](const std::shared_ptr<Waiter>&) { DynEvent::stopAllEventListeners(); }},
      {"its context stopped", 1,
       [](const std::shared_ptr<Waiter>&) { DynEvent::stopAllContextEventListeners(DynEvent::MAIN); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    auto shown = std::make_shared<kf::DisplayObject>();
    std::weak_ptr<kf::DisplayObject> targetLeft = shown;
    std::weak_ptr<Waiter> waiterLeft;
    std::weak_ptr<Effect> effectLeft;
    {
      auto w = Waiter::start(3);
      waiterLeft = w;
      // The returned pointer goes straight into a weak one, so the test itself keeps neither the
      // effect nor, after the reset below, its target alive.
      effectLeft = Effect::start(Effect::FADE_IN, shown, 0, 1, 3);
      shown.reset();
      frames(c.frames);
      c.end(w);
    }
    frames(3);
    EXPECT_TRUE(waiterLeft.expired());
    EXPECT_TRUE(effectLeft.expired());
    EXPECT_TRUE(targetLeft.expired());
  }
}

TEST_F(FrameTimersTest, AnEffectEndsSilentlyWhenItsTargetGoes) {
  int done = 0;
  auto shown = std::make_shared<kf::DisplayObject>();
  // A fading transition does not complete by itself here, so its expiry must come from the lost
  // target. The blink would have finished at frame 24, within the 2 + 30 stepped, so done staying
  // 0 shows that the callback is skipped.
  std::weak_ptr<Effect> left = Effect::start(Effect::FADING_TRANSITION, shown, 0, 1, 4, [&] { ++done; });
  std::weak_ptr<Effect> blink = Effect::start(Effect::BLINK, shown, 0, 4, 24, [&] { ++done; });
  frames(2);
  shown.reset();
  frames(30);
  EXPECT_EQ(done, 0);
  EXPECT_TRUE(left.expired());
  EXPECT_TRUE(blink.expired());
  EXPECT_TRUE(DynEvent::records().empty());
}
