/*
 * Checks how display objects are linked into a tree: order among siblings, parent links, name
 * search and the notice sent on reaching a stage. Adding an object that already has a parent moves
 * it, so it sits in one place at a time. Shared pointers keep the objects alive, and a child that
 * outlives its parent must end up with a null parent.
 */
#include <gtest/gtest.h>

#include "platform/DisplayObject.h"
#include "platform/Picture.h"
#include "platform/Stage.h"

namespace kf {
namespace {

// Only the name and the place in the tree matter to these tests; the rectangle just gives the
// object a picture.
DisplayObject::Ptr box(const char* name, Rect r) {
  auto o = std::make_shared<DisplayObject>();
  o->name = name;
  o->picture = Picture::box(r, 0xFF000000);
  return o;
}

TEST(DisplayTree, AddMoveRemoveKeepsParentAndOrder) {
  auto root = std::make_shared<DisplayObject>();
  auto other = std::make_shared<DisplayObject>();
  auto a = box("a", {0, 0, 1, 1});
  auto b = box("b", {0, 0, 1, 1});
  auto c = box("c", {0, 0, 1, 1});
  root->addChild(a);
  root->addChild(b);
  // Inserting at 0 shifts the others up, giving c, a, b. Index 3 is then one past the end and
  // yields null.
  root->addChildAt(c, 0);
  EXPECT_EQ(root->childAt(0), c.get());
  EXPECT_EQ(root->childAt(2), b.get());
  EXPECT_EQ(root->childAt(3), nullptr);
  EXPECT_EQ(root->getChildByName("a"), a.get());

  root->addChild(c);  // re-adding moves to the top
  EXPECT_EQ(root->childIndex(c.get()), 2);
  // A negative index is clamped to the bottom, so the order goes from a, b, c back to c, a, b.
  root->setChildIndex(c.get(), -5);
  EXPECT_EQ(root->childIndex(c.get()), 0);

  other->addChild(a);  // moving between parents
  EXPECT_EQ(a->parent(), other.get());
  EXPECT_EQ(root->numChildren(), 2);

  EXPECT_EQ(root->removeChild(a.get()), nullptr);  // not its child
  // With a gone, root holds c and b. The removed child is handed back as an owning pointer.
  EXPECT_EQ(root->removeChildAt(0), c);
  EXPECT_EQ(c->parent(), nullptr);
  root->removeAllChildren();
  EXPECT_EQ(root->numChildren(), 0);
  EXPECT_EQ(b->parent(), nullptr);
}

TEST(DisplayTree, RefusesCyclesAndNull) {
  auto a = std::make_shared<DisplayObject>();
  auto b = std::make_shared<DisplayObject>();
  a->addChild(b);
  // b is already below a, so this would close a loop. The refusal must also leave a without a
  // parent, as checked at the end.
  EXPECT_EQ(b->addChild(a), nullptr);
  EXPECT_EQ(a->addChild(a), nullptr);
  EXPECT_EQ(a->addChild(nullptr), nullptr);
  EXPECT_EQ(a->parent(), nullptr);
}

TEST(DisplayTree, ChildOutlivingParentForgetsIt) {
  auto stage = std::make_shared<Stage>();
  auto child = box("c", {0, 0, 1, 1});
  {
    // This is the parent's last owner once the stage lets go, so the parent dies at the end of the
    // block while the test still holds the child.
    auto parent = std::make_shared<DisplayObject>();
    stage->addChild(parent);
    parent->addChild(child);
    EXPECT_EQ(child->stage(), stage.get());
    stage->removeChild(parent.get());
    EXPECT_EQ(child->stage(), nullptr);
  }
  EXPECT_EQ(child->parent(), nullptr);
}

TEST(DisplayTree, FindByNameIsDepthFirstInDisplayOrder) {
  auto root = std::make_shared<DisplayObject>();
  auto first = std::make_shared<DisplayObject>();
  auto deep = box("target", {0, 0, 1, 1});
  auto later = box("target", {0, 0, 1, 1});
  root->addChild(first);
  first->addChild(deep);
  // This match sits nearer the root than deep, yet deep wins because the whole branch under first
  // is searched before the next sibling.
  root->addChild(later);
  EXPECT_EQ(root->findByName("target"), deep.get());
  EXPECT_EQ(root->findByName("none"), nullptr);
}

// A press lands on a button's label: the button is found, the nearest candidate first, never the root or
// anything above it.
TEST(DisplayTree, NearestAmongWalksUpFromTheTargetToBelowTheRoot) {
  auto above = std::make_shared<DisplayObject>();
  auto root = std::make_shared<DisplayObject>();
  auto row = std::make_shared<DisplayObject>();
  auto button = std::make_shared<DisplayObject>();
  auto label = box("label", {0, 0, 1, 1});
  above->addChild(root);
  root->addChild(row);
  row->addChild(button);
  button->addChild(label);
  // row is listed before button, so finding button from the label shows that the walk upwards
  // decides, not the order of the list.
  const std::vector<DisplayObject*> buttons{row.get(), button.get(), above.get(), root.get()};
  EXPECT_EQ(nearestAmong(label.get(), root.get(), buttons), button.get());
  EXPECT_EQ(nearestAmong(row.get(), root.get(), buttons), row.get());
  EXPECT_EQ(nearestAmong(root.get(), root.get(), buttons), nullptr);
  EXPECT_EQ(nearestAmong(label.get(), root.get(), {}), nullptr);
  EXPECT_EQ(nearestAmong(nullptr, root.get(), buttons), nullptr);
}

TEST(DisplayTree, AddedToStageReachesEverySubtreeNodeOnceAttached) {
  // Static because the recorder's plain static function cannot capture locals, and therefore
  // cleared in case the test runs again in one process.
  static std::vector<std::string> seen;
  seen.clear();
  struct Recorder {
    static void on(const Event& e) {
      // "+" means the target already had a stage when called, and "!" would mark a call made
      // through another object. "p+", "c+" thus means parent first, one direct call each.
      seen.push_back(e.target->name + (e.target->stage() ? "+" : "-") +
                     (e.currentTarget == e.target ? "" : "!"));
    }
  };
  auto stage = std::make_shared<Stage>();
  auto parent = box("p", {0, 0, 1, 1});
  auto child = box("c", {0, 0, 1, 1});
  parent->addChild(child);
  parent->addEventListener(EventType::AddedToStage, Listener::of(&Recorder::on));
  child->addEventListener(EventType::AddedToStage, Listener::of(&Recorder::on));
  auto detached = std::make_shared<DisplayObject>();
  // Joining a parent that is not on a stage must send nothing.
  detached->addChild(parent);
  EXPECT_TRUE(seen.empty());
  stage->addChild(parent);
  EXPECT_EQ(seen, (std::vector<std::string>{"p+", "c+"}));
}

}  // namespace
}  // namespace kf
