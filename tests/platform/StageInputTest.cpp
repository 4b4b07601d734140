/*
 * Feeds touches to a small tree of nested boxes and checks which node is hit and which events
 * follow. A touch is hit-tested to its deepest node, its events then bubble through the parents,
 * and a Log writes each delivery down as text so that order, target and current target can be
 * compared at once. Press, move and release of one touch belong together, because clicks and
 * pointer-out events depend on where that touch was before. Later tests change the tree while a
 * touch is down or while an event is being delivered.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Clip.h"
#include "platform/Picture.h"
#include "platform/Stage.h"

namespace kf {
namespace {

// Records "type:target@currentTarget#touch" for every event it hears.
struct Log {
  std::vector<std::string> lines;
  void on(const Event& e) {
    // Names are copied into the line at once, so the log stays readable after a node has been
    // destroyed.
    lines.push_back(std::string(eventTypeName(e.type)) + ":" + e.target->name + "@" + e.currentTarget->name +
                    "#" + std::to_string(e.touchId));
  }
  // The listener points at this Log, so the Log must stay at its address for as long as events can
  // reach it.
  Listener listener() { return Listener::of<&Log::on>(this); }
  void listen(DisplayObject& o) {
    for (EventType t : {EventType::PointerDown, EventType::PointerUp, EventType::PointerOut, EventType::Click,
                        EventType::TouchBegin, EventType::TouchEnd}) {
      o.addEventListener(t, listener());
    }
  }
};

// The rectangle becomes the picture's bounds and x and y stay untouched. While no ancestor is
// moved, local and stage coordinates are therefore the same, and the tests can use the rectangles'
// numbers directly as touch points.
DisplayObject::Ptr box(DisplayObject& parent, const char* name, Rect r) {
  auto o = std::make_shared<DisplayObject>();
  o->name = name;
  o->picture = Picture::box(r, 0xFF000000);
  parent.addChild(o);
  return o;
}

// stage > panel (0..200 square) > button (10..60) > label (20..40)
struct Fixture : ::testing::Test {
  // Members are built in the order they are declared, and each box needs its parent to exist, so
  // the order from stage to label matters.
  std::shared_ptr<Stage> stage = std::make_shared<Stage>();
  DisplayObject::Ptr panel = box(*stage, "panel", {0, 0, 200, 200});
  DisplayObject::Ptr button = box(*panel, "button", {10, 10, 50, 50});
  DisplayObject::Ptr label = box(*button, "label", {20, 20, 20, 20});
  Log log;
};

TEST_F(Fixture, HitTestFindsTopmostVisibleAndHonoursPointerFlags) {
  // The point (30, 30) lies in all three boxes, (15, 15) in button and panel, and (100, 100) in
  // the panel alone, so each point picks one level of the tree.
  EXPECT_EQ(stage->hitTest({30, 30}), label.get());
  EXPECT_EQ(stage->hitTest({15, 15}), button.get());
  EXPECT_EQ(stage->hitTest({100, 100}), panel.get());
  EXPECT_EQ(stage->hitTest({300, 300}), nullptr);

  label->alpha = 0;  // transparent still takes the pointer
  EXPECT_EQ(stage->hitTest({30, 30}), label.get());
  label->visible = false;
  EXPECT_EQ(stage->hitTest({30, 30}), button.get());
  label->visible = true;

  label->mouseEnabled = false;  // never the target: the hit falls to what lies beneath
  EXPECT_EQ(stage->hitTest({30, 30}), button.get());
  label->mouseEnabled = true;

  button->mouseChildren = false;  // the button stands for its subtree
  EXPECT_EQ(stage->hitTest({30, 30}), button.get());
  button->mouseEnabled = false;  // and now lets the whole subtree through
  EXPECT_EQ(stage->hitTest({30, 30}), panel.get());
  button->mouseEnabled = true;
  button->mouseChildren = true;

  button->mouseEnabled = false;  // a disabled parent keeps its children hittable
  EXPECT_EQ(stage->hitTest({30, 30}), label.get());
  EXPECT_EQ(stage->hitTest({15, 15}), panel.get());

  auto cover = box(*stage, "cover", {0, 0, 100, 100});  // on top of everything
  EXPECT_EQ(stage->hitTest({30, 30}), cover.get());
  // A zero scale squeezes the box to a line and has no inverse to map the point back through.
  cover->scaleX = 0;  // degenerate: covers nothing
  EXPECT_EQ(stage->hitTest({30, 30}), label.get());
}

TEST_F(Fixture, HitTestUsesTheTransform) {
  button->x = 100;
  button->rotation = 90;  // button box now spans x 40..90, y 10..60
  // With the quarter turn a local point (u, v) lands at (100 - v, u). The stage point (45, 15) is
  // therefore local (15, 55), which is inside the button's 10 to 60 but outside the label's 20 to
  // 40.
  EXPECT_EQ(stage->hitTest({45, 15}), button.get());
  EXPECT_EQ(stage->hitTest({15, 15}), panel.get());
}

TEST_F(Fixture, PointerEventsBubbleFromTheDeepestNode) {
  log.listen(*label);
  log.listen(*button);
  // The panel is left out on purpose of the log: it lies on the path too, but only nodes with a
  // listener leave a line.
  log.listen(*stage);
  stage->touchDown({30, 30}, 0);
  stage->touchUp({30, 30}, 0);
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{
                "touchBegin:label@label#0", "touchBegin:label@button#0", "touchBegin:label@stage#0",
                "pointerDown:label@label#0", "pointerDown:label@button#0", "pointerDown:label@stage#0",
                "touchEnd:label@label#0", "touchEnd:label@button#0", "touchEnd:label@stage#0",
                "pointerUp:label@label#0", "pointerUp:label@button#0", "pointerUp:label@stage#0",
                "click:label@label#0", "click:label@button#0", "click:label@stage#0"}));
}

TEST_F(Fixture, EmptySpaceTargetsTheStage) {
  log.listen(*stage);
  stage->touchDown({500, 500}, 0);
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(log.lines.front(), "touchBegin:stage@stage#0");
}

TEST_F(Fixture, ClickGoesToTheDeepestNodeHoldingPressAndRelease) {
  log.listen(*stage);
  struct Case {
    Point down, up;
    const char* clicked;
  };
  // The click target is the deepest node that contains both ends. Pressing the label at (30, 30)
  // and releasing at (15, 15) has only the button and its ancestors in common, so the button is
  // clicked; releasing on empty space leaves just the stage.
  for (Case c : {Case{{30, 30}, {30, 30}, "label"}, Case{{30, 30}, {15, 15}, "button"},
                 Case{{30, 30}, {100, 100}, "panel"}, Case{{15, 15}, {500, 500}, "stage"}}) {
    log.lines.clear();
    stage->touchDown(c.down, 0);
    stage->touchUp(c.up, 0);
    std::string clicks;
    for (const std::string& l : log.lines) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      if (l.rfind("click:", 0) == 0) clicks = l;
    }
    EXPECT_EQ(clicks, std::string("click:") + c.clicked + "@stage#0") << c.clicked;
  }
}

TEST_F(Fixture, PointerOutWhenLeavingANodeByMovingOrByTheTreeMoving) {
  log.listen(*stage);
  // Returns the pointer-out lines and empties the log, so each check sees only what happened since
  // the one before.
  auto outs = [&] {
    std::vector<std::string> r;
    for (const std::string& l : log.lines) {
      if (l.rfind("pointerOut:", 0) == 0) r.push_back(l);
    }
    log.lines.clear();
    return r;
  };
  stage->touchDown({30, 30}, 0);
  stage->touchMove({35, 35}, 0);
  EXPECT_TRUE(outs().empty());  // still over the label
  // Moving from the label onto the button around it leaves only the label, since the button still
  // holds the pointer.
  stage->touchMove({15, 15}, 0);
  EXPECT_EQ(outs(), (std::vector<std::string>{"pointerOut:label@stage#0"}));
  // The button now spans x 110 to 160 while the pointer rests at (15, 15). No touch call follows,
  // so runFrame has to notice the change by testing the resting pointer again.
  button->x = 100;  // the button slides away under the resting pointer
  stage->runFrame();
  EXPECT_EQ(outs(), (std::vector<std::string>{"pointerOut:button@stage#0"}));
  stage->touchUp({500, 500}, 0);  // released while moving off the panel
  EXPECT_EQ(outs(), (std::vector<std::string>{"pointerOut:panel@stage#0"}));
}

TEST_F(Fixture, TouchesAreIndependentAndOnlyTouchZeroIsThePointer) {
  log.listen(*stage);
  auto other = box(*stage, "other", {300, 300, 50, 50});
  stage->touchDown({30, 30}, 0);
  // A second finger gets touchBegin and touchEnd alone; pointer and click events stay with touch
  // 0, even while both are down.
  stage->touchDown({310, 310}, 3);
  EXPECT_TRUE(stage->isTouchDown(3));
  EXPECT_EQ(stage->pointerPosition(3), (Point{310, 310}));
  stage->touchUp({320, 320}, 3);
  stage->touchUp({30, 30}, 0);
  stage->touchDown({1, 1}, 10);  // out of range: ignored
  stage->touchUp({1, 1}, -1);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"touchBegin:label@stage#0", "pointerDown:label@stage#0",
                                                 "touchBegin:other@stage#3", "touchEnd:other@stage#3",
                                                 "touchEnd:label@stage#0", "pointerUp:label@stage#0",
                                                 "click:label@stage#0"}));
  EXPECT_FALSE(stage->isTouchDown(3));
}

// A handler that removes the node it was called for, so that nothing else owns it.
struct Remover {
  std::shared_ptr<Stage> stage;
  DisplayObject::Ptr victim;
  std::weak_ptr<DisplayObject> watch;
  Log* log;
  void on(const Event& e) {
    // Logs before removing, while the node is still in the tree and the event's target is certain
    // to be alive.
    log->on(e);
    victim->removeFromParent();
    victim.reset();
  }
};

TEST_F(Fixture, NodeRemovedDuringAGestureIsNeverTouchedAgain) {
  log.listen(*stage);
  // The label is passed twice, once as an owner and once as a weak watcher that can tell when the
  // node is destroyed.
  Remover r{stage, label, label, &log};
  label->addEventListener(EventType::PointerDown, Listener::of<&Remover::on>(&r));
  // Drops the fixture's own reference, leaving the parent and the Remover as owners. The handler
  // gives up both.
  label.reset();
  stage->touchDown({30, 30}, 0);
  // Expiry right after the press shows that the stage keeps no owning reference to the pressed
  // node between touches.
  EXPECT_TRUE(r.watch.expired());
  stage->touchMove({15, 15}, 0);  // the node it was over is gone: no out for it
  stage->touchUp({15, 15}, 0);    // pressed node gone: no click
  // The press still bubbles up the chain the node had when it was pressed.
  std::vector<std::string> expected = {"touchBegin:label@stage#0", "pointerDown:label@label#0",
                                       "pointerDown:label@stage#0", "touchEnd:button@stage#0",
                                       "pointerUp:button@stage#0"};
  // The log does not listen on the label, so the line for label@label comes from the Remover.
  // Afterwards (15, 15) hits the button, which gets the end and up events but no click, as the
  // press was not on it.
  EXPECT_EQ(log.lines, expected);
}

TEST_F(Fixture, OneSubscriptionPerListenerAndRemovalDuringDispatchIsHonoured) {
  struct Pair {
    DisplayObject* node;
    int first = 0, second = 0;
    void a(const Event&) {
      ++first;
      // Removes a listener that is due later in the same dispatch, which must then be skipped.
      node->removeEventListener(EventType::PointerDown, Listener::of<&Pair::b>(this));
    }
    void b(const Event&) { ++second; }
  } p{button.get()};
  button->addEventListener(EventType::PointerDown, Listener::of<&Pair::a>(&p));
  button->addEventListener(EventType::PointerDown, Listener::of<&Pair::a>(&p));  // no second copy
  button->addEventListener(EventType::PointerDown, Listener::of<&Pair::b>(&p));
  EXPECT_TRUE(button->hasEventListener(EventType::PointerDown, Listener::of<&Pair::b>(&p)));
  stage->touchDown({15, 15}, 0);
  EXPECT_EQ(p.first, 1);
  EXPECT_EQ(p.second, 0);  // removed before its turn
  EXPECT_FALSE(button->hasEventListener(EventType::PointerDown, Listener::of<&Pair::b>(&p)));
  // One removal is enough to leave no listener for this type, which also confirms that the
  // repeated add left no second entry.
  button->removeEventListener(EventType::PointerDown, Listener::of<&Pair::a>(&p));
  EXPECT_FALSE(button->hasEventListener(EventType::PointerDown));
}

TEST_F(Fixture, ClipFramePartsAreHitAndBubbleThroughTheClip) {
  auto clip = std::make_shared<Clip>();
  clip->name = "clip";
  // Both frames put a part at the same spot, so the name that is hit tells which frame is showing.
  for (const char* partName : {"one", "two"}) {
    auto frame = std::make_shared<DisplayObject>();
    box(*frame, partName, {400, 400, 50, 50});
    clip->addFrame(frame);
  }
  stage->addChild(clip);
  log.listen(*clip);
  EXPECT_EQ(stage->hitTest({410, 410})->name, "one");
  clip->gotoAndStop(2);
  stage->touchDown({410, 410}, 0);
  EXPECT_EQ(log.lines.front(), "touchBegin:two@clip#0");
}

}  // namespace
}  // namespace kf
