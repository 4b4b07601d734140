/*
 * Checks the geometry of display objects, from rectangles and matrices up to bounds, point
 * conversion and hit tests on a small stage. Scene supplies a scaled parent with one offset child,
 * so expected values can be worked out by hand. Comparisons that pass through rotation or
 * inversion mostly allow a small tolerance for float rounding.
 */
#include <gtest/gtest.h>

#include "platform/DisplayObject.h"
#include "platform/Picture.h"
#include "platform/Stage.h"

namespace kf {
namespace {

void expectRect(const Rect& r, Rect expected) {
  EXPECT_NEAR(r.x, expected.x, 1e-3);
  EXPECT_NEAR(r.y, expected.y, 1e-3);
  EXPECT_NEAR(r.width, expected.width, 1e-3);
  EXPECT_NEAR(r.height, expected.height, 1e-3);
}

TEST(Geometry, RectUnionIgnoresEmptyAndEdgesDoNotOverlap) {
  Rect a{0, 0, 10, 10};
  EXPECT_EQ(a.united({}), a);
  EXPECT_EQ(Rect{}.united(a), a);
  // The union spans x 0 to 25 and y -5 to 10, hence a width of 25 and a height of 15.
  EXPECT_EQ(a.united({20, -5, 5, 5}), (Rect{0, -5, 25, 15}));
  EXPECT_FALSE(a.intersects({10, 0, 5, 5}));
  EXPECT_TRUE(a.intersects({9.5f, 9.5f, 5, 5}));
}

TEST(Geometry, ComposeScalesThenRotatesClockwiseThenTranslates) {
  Matrix m = Matrix::compose(10, 20, 2, 3, 90);
  Point p = m.apply(Point{1, 1});  // scaled (2, 3), turned clockwise: (-3, 2)
  EXPECT_EQ(p, (Point{7, 22}));
  Point back = m.inverted().apply(p);
  EXPECT_NEAR(back.x, 1, 1e-5);
  EXPECT_NEAR(back.y, 1, 1e-5);
  // A zero x scale flattens everything onto a line and cannot be undone, so the inverse is the
  // all-zero matrix.
  EXPECT_EQ(Matrix::compose(0, 0, 0, 1, 0).inverted(), (Matrix{0, 0, 0, 0, 0, 0}));
}

// The parent maps (x, y) to (100 + 2x, 50 + 2y), which puts the child's origin at (120, 50) on the
// stage.
struct Scene {
  std::shared_ptr<Stage> stage = std::make_shared<Stage>();
  DisplayObject::Ptr parent = std::make_shared<DisplayObject>();
  DisplayObject::Ptr child = std::make_shared<DisplayObject>();
  Scene() {
    stage->addChild(parent);
    parent->addChild(child);
    parent->x = 100;
    parent->y = 50;
    parent->scaleX = 2;
    parent->scaleY = 2;
    child->x = 10;
    child->picture = Picture::box({0, 0, 20, 10}, 0xFFFFFFFF);
  }
};

TEST(Geometry, BoundsInEachSpace) {
  Scene s;
  expectRect(s.child->localBounds(), {0, 0, 20, 10});
  expectRect(s.child->bounds(s.parent.get()), {10, 0, 20, 10});
  expectRect(s.child->bounds(nullptr), {120, 50, 40, 20});
  // Going down into the child's space takes its offset of 10 off again, so x returns to 0.
  expectRect(s.parent->bounds(s.child.get()), {0, 0, 20, 10});  // a descendant's space
  s.child->rotation = 90;                                       // box now spans x -10..0, y 0..20
  expectRect(s.child->bounds(s.parent.get()), {0, 0, 10, 20});
  expectRect(s.parent->localBounds(), {0, 0, 10, 20});
  s.child->visible = false;  // hidden children do not count
  EXPECT_TRUE(s.parent->localBounds().empty());
}

TEST(Geometry, PointConversionsRoundTrip) {
  Scene s;
  s.child->rotation = 30;
  Point g = s.child->localToGlobal({5, 7});
  Point l = s.child->globalToLocal(g);
  EXPECT_NEAR(l.x, 5, 1e-4);
  EXPECT_NEAR(l.y, 7, 1e-4);
  // Rotation turns the child about its own origin, so this point stays put whatever the angle.
  EXPECT_EQ(s.child->localToGlobal({0, 0}), (Point{120, 50}));
}

TEST(Geometry, WidthFollowsScaleAndRotationAndSettingItScales) {
  auto o = std::make_shared<DisplayObject>();
  o->picture = Picture::box({0, 0, 40, 10}, 0xFFFFFFFF);
  o->scaleX = -2;
  EXPECT_FLOAT_EQ(o->width(), 80);
  // 20 over the unscaled 40 gives 0.5, and the sign of the old scale is kept.
  o->setWidth(20);
  EXPECT_FLOAT_EQ(o->scaleX, -0.5f);  // the flip stays
  o->scaleX = 1;
  o->rotation = 90;
  EXPECT_FLOAT_EQ(o->width(), 10);
  EXPECT_FLOAT_EQ(o->height(), 40);
  auto empty = std::make_shared<DisplayObject>();
  // With no content there is no width to scale from, so the call leaves the scale at 1.
  empty->setWidth(50);
  EXPECT_FLOAT_EQ(empty->scaleX, 1);
}

TEST(Geometry, HitTestObjectComparesDesignBoxes) {
  Scene s;
  auto other = std::make_shared<DisplayObject>();
  other->picture = Picture::box({0, 0, 10, 10}, 0xFFFFFFFF);
  s.stage->addChild(other);
  // The child covers x 120 to 160 and y 50 to 70 on the stage, so a box starting at (155, 65)
  // overlaps it by 5 each way.
  other->x = 155;
  other->y = 65;
  EXPECT_TRUE(s.child->hitTestObject(*other));
  other->x = 160;  // touching edge only
  EXPECT_FALSE(s.child->hitTestObject(*other));
}

}  // namespace
}  // namespace kf
