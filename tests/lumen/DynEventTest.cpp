/*
 * Tests a static registry that records event subscriptions under a context name, so that they can
 * be stopped by context or paused and resumed together. Each test registers probes for the frame
 * event, steps the runtime, and compares the calls made with the records kept. The two can differ:
 * several records may share one real subscription, and a record may outlive its target. The
 * fixture resets the registry around each test because its state is shared.
 */
#include "lumen/DynEvent.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/Runtime.h"

namespace {

// Counts the frames each probe sees, in call order across probes.
struct Probe {
  std::vector<int>* order;
  int id;
  int calls = 0;
  void onFrame(const kf::Event&) {
    ++calls;
    order->push_back(id);
  }
  // The listener is bound to this object's address, so a probe must stay in place while
  // subscribed. Two calls on the same probe give listeners that count as equal, which duplicate
  // detection and removal depend on.
  kf::Listener listener() { return kf::Listener::of<&Probe::onFrame>(this); }
};

class DynEventTest : public ::testing::Test {
 protected:
  void SetUp() override { DynEvent::reset(); }
  void TearDown() override {
    // Probes are locals of the test body and are already gone here, so their subscriptions must be
    // dropped before another frame could call them. Stopping comes before the reset because it
    // needs the records to find what to unsubscribe.
    DynEvent::stopAllEventListeners();
    DynEvent::reset();
  }
  void frame() { runtime.step(); }

  kf::Runtime runtime{kf::Runtime::Options{}};
  std::shared_ptr<kf::DisplayObject> target = std::make_shared<kf::DisplayObject>();
  std::vector<int> order;
};

TEST_F(DynEventTest, SameSubscriptionTwiceIsRecordedAndCalledOnce) {
  Probe p{&order, 1};
  DynEvent::addEventListener(*target, kf::EventType::EnterFrame, p.listener(), "homeScene");
  DynEvent::addEventListener(*target, kf::EventType::EnterFrame, p.listener(), "homeScene");
  frame();
  EXPECT_EQ(DynEvent::records().size(), 1u);
  EXPECT_EQ(p.calls, 1);
}

TEST_F(DynEventTest, TwoContextsGiveTwoRecordsButOneSubscription) {
  Probe p{&order, 1};
  DynEvent::addEventListener(*target, kf::EventType::EnterFrame, p.listener(), "a");
  DynEvent::addEventListener(*target, kf::EventType::EnterFrame, p.listener(), "b");
  frame();
  EXPECT_EQ(DynEvent::records().size(), 2u);
  EXPECT_EQ(p.calls, 1);

  // Removing under one context unsubscribes although the other record stays; a resume re-subscribes.
  DynEvent::removeEventListener(*target, kf::EventType::EnterFrame, p.listener(), "a");
  frame();
  EXPECT_EQ(DynEvent::records().size(), 1u);
  EXPECT_EQ(p.calls, 1);
  // The record under "b" is still there, so the resume subscribes its listener again and the count
  // goes from 1 to 2.
  DynEvent::unpauseAllEventListeners();
  frame();
  EXPECT_EQ(p.calls, 2);
}

TEST_F(DynEventTest, RemoveWithWrongContextLeavesHandlerSubscribed) {
  Probe p{&order, 1};
  DynEvent::addEventListener(*target, kf::EventType::EnterFrame, p.listener(), "gameScene");
  // Removal needs the context to match as well as target, type and listener; on a mismatch both
  // the record and the subscription stay.
  DynEvent::removeEventListener(*target, kf::EventType::EnterFrame, p.listener(), "MAIN");
  frame();
  EXPECT_EQ(p.calls, 1);
  EXPECT_EQ(DynEvent::records().size(), 1u);
}

TEST_F(DynEventTest, StopContextDropsOnlyThatContextInOrder) {
  Probe a{&order, 1}, b{&order, 2}, c{&order, 3};
  auto t2 = std::make_shared<kf::DisplayObject>();
  DynEvent::addEventListener(*target, kf::EventType::EnterFrame, a.listener(), "topBarCtx");
  DynEvent::addEventListener(*target, kf::EventType::EnterFrame, b.listener(), "homeScene");
  DynEvent::addEventListener(*t2, kf::EventType::EnterFrame, c.listener(), "topBarCtx");
  // An unknown context matches no record, so the three stay.
  DynEvent::stopAllContextEventListeners("nothingHere");
  EXPECT_EQ(DynEvent::records().size(), 3u);
  DynEvent::stopAllContextEventListeners("homeScene");
  frame();
  // The remaining probes sit on different targets, yet are still called in the order they were
  // registered.
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
  ASSERT_EQ(DynEvent::records().size(), 2u);
  EXPECT_EQ(DynEvent::records()[0].context, "topBarCtx");
}

TEST_F(DynEventTest, PauseSilencesUntilResumeThenRegistrationOrder) {
  Probe a{&order, 1}, b{&order, 2};
  DynEvent::addEventListener(*target, kf::EventType::EnterFrame, a.listener());
  DynEvent::addEventListener(*target, kf::EventType::EnterFrame, b.listener());
  DynEvent::pauseAllEventListeners();
  frame();
  EXPECT_TRUE(order.empty());
  DynEvent::unpauseAllEventListeners();
  DynEvent::unpauseAllEventListeners();  // a resume without a pause subscribes nothing twice
  frame();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(DynEventTest, StopsOnANeverCreatedRegistryLogAndLeaveItEmpty) {
  DynEvent::reset();
  DynEvent::stopAllContextEventListeners("x");
  EXPECT_TRUE(DynEvent::records().empty());
  // Reset again, so that the second kind of stop also meets a registry that has not been created,
  // whatever the first one left behind.
  DynEvent::reset();
  DynEvent::stopAllEventListeners();
  EXPECT_TRUE(DynEvent::records().empty());
}

// A handler that stops its own context from inside the frame broadcast gets no later call, and
// neither does a handler it removed.
struct SelfStopper {
  int calls = 0;
  void onFrame(const kf::Event&) {
    ++calls;
    DynEvent::stopAllContextEventListeners("gameScene");
  }
};

TEST_F(DynEventTest, StoppingFromInsideDispatchIsSafe) {
  SelfStopper s;
  Probe later{&order, 2};
  DynEvent::addEventListener(*target, kf::EventType::EnterFrame, kf::Listener::of<&SelfStopper::onFrame>(&s),
                             "gameScene");
  // Registered after the stopper, so its turn comes later in the same broadcast, when it has
  // already been removed. Zero calls show that the removal takes effect in mid-dispatch.
  DynEvent::addEventListener(*target, kf::EventType::EnterFrame, later.listener(), "gameScene");
  frame();
  frame();
  EXPECT_EQ(s.calls, 1);
  EXPECT_EQ(later.calls, 0);
  EXPECT_TRUE(DynEvent::records().empty());
}

TEST_F(DynEventTest, RecordOutlivingItsTargetIsHarmless) {
  Probe p{&order, 1};
  auto gone = std::make_shared<kf::DisplayObject>();
  DynEvent::addEventListener(*gone, kf::EventType::EnterFrame, p.listener(), "x");
  // The target dies while its record remains. Pause, resume and stop each walk over that record
  // and must cope with the missing target.
  gone.reset();
  frame();
  EXPECT_EQ(p.calls, 0);
  DynEvent::pauseAllEventListeners();
  DynEvent::unpauseAllEventListeners();
  DynEvent::stopAllContextEventListeners("x");
  EXPECT_TRUE(DynEvent::records().empty());
}

}  // namespace
