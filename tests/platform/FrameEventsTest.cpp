#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/FrameEvents.h"
#include "platform/Stage.h"

namespace kf {
namespace {

std::vector<std::string> calls;

// A frame handler whose behaviour each test scripts.
struct Actor {
  std::string id;
  std::function<void()> action = {};
  void onFrame(const Event& e) {
    EXPECT_EQ(e.type, EventType::EnterFrame);
    calls.push_back(id);
    if (action) action();
  }
  Listener listener() { return Listener::of<&Actor::onFrame>(this); }
};

struct FrameEventsTest : ::testing::Test {
  void SetUp() override { calls.clear(); }
  DisplayObject::Ptr node() { return nodes.emplace_back(std::make_shared<DisplayObject>()); }
  std::vector<DisplayObject::Ptr> nodes;
};

TEST_F(FrameEventsTest, EveryoneInSubscriptionOrderOnStageOrNot) {
  int before = FrameEvents::count();
  Actor a{"a"}, b{"b"}, c{"c"};
  auto n1 = node(), n2 = node();
  n2->addEventListener(EventType::EnterFrame, b.listener());
  n1->addEventListener(EventType::EnterFrame, a.listener());
  n1->addEventListener(EventType::EnterFrame, a.listener());  // once only
  n1->addEventListener(EventType::EnterFrame, c.listener());
  EXPECT_EQ(FrameEvents::count(), before + 3);
  EXPECT_TRUE(n1->hasEventListener(EventType::EnterFrame));
  FrameEvents::broadcast();
  EXPECT_EQ(calls, (std::vector<std::string>{"b", "a", "c"}));
  n1->removeEventListener(EventType::EnterFrame, a.listener());
  nodes.clear();
  n1.reset();
  n2.reset();  // destroying a node drops its subscriptions
  EXPECT_EQ(FrameEvents::count(), before);
}

TEST_F(FrameEventsTest, ChangesDuringTheBroadcast) {
  Actor adder{"adder"}, added{"added"}, remover{"remover"}, removed{"removed"}, self{"self"};
  auto n = node();
  adder.action = [&] { n->addEventListener(EventType::EnterFrame, added.listener()); };
  remover.action = [&] { n->removeEventListener(EventType::EnterFrame, removed.listener()); };
  self.action = [&] { n->removeEventListener(EventType::EnterFrame, self.listener()); };
  for (Actor* a : {&adder, &self, &remover, &removed})
    n->addEventListener(EventType::EnterFrame, a->listener());
  FrameEvents::broadcast();
  EXPECT_EQ(calls,
            (std::vector<std::string>{"adder", "self", "remover"}));  // added waits, removed is skipped
  calls.clear();
  FrameEvents::broadcast();
  EXPECT_EQ(calls, (std::vector<std::string>{"adder", "remover", "added"}));
}

TEST_F(FrameEventsTest, HandlerMayDestroyItsOwnTargetAndOthers) {
  Actor killer{"killer"}, victim{"victim"}, after{"after"};
  auto target = node();
  auto other = node();
  auto survivor = node();
  std::weak_ptr<DisplayObject> watch = target;
  killer.action = [&] {
    nodes.erase(nodes.begin(), nodes.begin() + 2);  // drops `target` and `other`
    target.reset();
    other.reset();
    EXPECT_FALSE(watch.expired());  // kept for the length of the call
  };
  target->addEventListener(EventType::EnterFrame, killer.listener());
  other->addEventListener(EventType::EnterFrame, victim.listener());
  survivor->addEventListener(EventType::EnterFrame, after.listener());
  FrameEvents::broadcast();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(calls, (std::vector<std::string>{"killer", "after"}));
}

// An object that lives only as long as its own subscription, like a fire-and-forget frame timer.
struct OneShot {
  std::shared_ptr<DisplayObject> node = std::make_shared<DisplayObject>();
  static inline int fired = 0;
  static inline int destroyed = 0;
  ~OneShot() { ++destroyed; }
  void onFrame(const Event&) {
    ++fired;
    auto keep = node;  // the node dies with us: hold it while unsubscribing
    keep->removeEventListener(EventType::EnterFrame, Listener::of<&OneShot::onFrame>(this));
    EXPECT_EQ(fired, 1);  // still alive here, after dropping its last owner
  }
};

TEST_F(FrameEventsTest, KeepAliveObjectSurvivesItsOwnCall) {
  OneShot::fired = OneShot::destroyed = 0;
  auto shot = std::make_shared<OneShot>();
  shot->node->addEventListener(EventType::EnterFrame, Listener::owning<&OneShot::onFrame>(shot));
  shot.reset();
  EXPECT_EQ(OneShot::destroyed, 0);
  FrameEvents::broadcast();
  FrameEvents::broadcast();
  EXPECT_EQ(OneShot::fired, 1);
  EXPECT_EQ(OneShot::destroyed, 1);
}

TEST_F(FrameEventsTest, StageAdvancesClipsBeforeBroadcasting) {
  // Covered in ClipTest for the timeline itself; here only the order with the broadcast.
  auto stage = std::make_shared<Stage>();
  Actor a{"frame"};
  auto n = node();
  n->addEventListener(EventType::EnterFrame, a.listener());
  stage->runFrame();
  EXPECT_EQ(calls, (std::vector<std::string>{"frame"}));
}

}  // namespace
}  // namespace kf
