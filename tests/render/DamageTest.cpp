/*
 * Checks that the damage between two frames covers what changed and little more, and that
 * redrawing only there gives the same image as drawing everything. The first tests build a draw
 * list and hand it to a tracker, which compares it with the list of the call before. The last test
 * goes through the renderer with a real scene, keeping one image across frames and comparing it
 * with a fresh full drawing each time.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/Clip.h"
#include "platform/Picture.h"
#include "platform/Stage.h"
#include "platform/TextField.h"
#include "platform/render/Artwork.h"
#include "platform/render/Damage.h"
#include "platform/render/SoftwareRenderer.h"

namespace kf {
namespace {

std::shared_ptr<DisplayObject> box(float x, float y, float w, float h, uint32_t argb) {
  auto n = std::make_shared<DisplayObject>();
  n->x = x;
  n->y = y;
  n->picture = Picture::box({0, 0, w, h}, argb);
  return n;
}

// Both boxes may share edges: a box holds itself, which lets a case ask for an exact result by
// giving the same box as `within` and `covers`.
bool holds(const PixelBox& outer, const PixelBox& inner) {
  return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && outer.x1 >= inner.x1 && outer.y1 >= inner.y1;
}

// A 200 by 200 output at one pixel a unit: a box that changes, one far from it that does not, a text
// and a clip of two frames.
struct Scene {
  DisplayObject root;
  std::shared_ptr<DisplayObject> mover = box(10, 10, 20, 20, 0xFFFF0000);
  std::shared_ptr<DisplayObject> still = box(150, 150, 30, 30, 0xFF00FF00);
  std::shared_ptr<TextField> label = std::make_shared<TextField>();
  std::shared_ptr<Clip> clip = std::make_shared<Clip>();
  DrawList list;
  // Remembers the previous frame, so each Scene needs its own; the raster cache, in contrast, is
  // shared by all of them.
  DamageTracker damage;

  Scene() {
    root.addChild(mover);
    root.addChild(still);
    label->x = 10;
    label->y = 100;
    label->fieldWidth = 100;
    label->setText("12");
    root.addChild(label);
    auto first = std::make_shared<DisplayObject>();
    first->addChild(box(0, 0, 10, 10, 0xFF0000FF));
    auto second = std::make_shared<DisplayObject>();
    second->addChild(box(0, 0, 10, 10, 0xFFFFFF00));
    clip->addFrame(first);
    clip->addFrame(second);
    clip->x = 100;
    clip->y = 10;
    root.addChild(clip);
  }
  // Builds and compares one frame at a scale of one. Each call also becomes the baseline of the
  // next, so a second call without a change must return an empty box.
  PixelBox frame() {
    RasterCache::shared().beginFrame();
    list.build(root, Matrix{}, 200, 200, RasterCache::shared());
    return damage.compare(list, 200, 200);
  }
};

TEST(Damage, AChangedNodeDamagesWhereItWasAndWhereItIsAndNothingElse) {
  struct Case {
    const char* what;
    std::function<void(Scene&)> change;
    PixelBox within;  // the damage lies inside this box and holds `covers`
    PixelBox covers;
  };
  // The mover covers 10 to 30 on both axes; one pixel of margin on each side makes it 9 to 31.
  const PixelBox moverAt{9, 9, 31, 31};
  const PixelBox clipAt{99, 9, 111, 21};
  // Moving to x = 40 joins the old 9 to 31 with the new 39 to 61, hence 9 to 61. The added child
  // lies at 40 to 50 across, so at least 39 to 51 must be damaged, while the whole mover may be.
  // The text case is loose because glyph sizes depend on the font.
  const Case cases[] = {
      {"moved", [](Scene& s) { s.mover->x = 40; }, {9, 9, 61, 31}, {9, 9, 61, 31}},
      {"scaled", [](Scene& s) { s.mover->scaleY = 2; }, {9, 9, 31, 51}, {9, 9, 31, 51}},
      {"faded", [](Scene& s) { s.mover->alpha = 0.5f; }, moverAt, moverAt},
      {"hidden", [](Scene& s) { s.mover->visible = false; }, moverAt, moverAt},
      {"removed", [](Scene& s) { s.mover->removeFromParent(); }, moverAt, moverAt},
      {"child added",
       [](Scene& s) { s.mover->addChild(box(30, 0, 10, 10, 0xFFFFFFFF)); },
       {9, 9, 51, 31},
       {39, 9, 51, 21}},
      {"clip's frame", [](Scene& s) { s.clip->gotoAndStop(2); }, clipAt, clipAt},
      {"text", [](Scene& s) { s.label->setText("13"); }, {0, 90, 120, 140}, {20, 100, 30, 110}},
  };
  for (const Case& c : cases) {
    Scene s;
    // The first frame damages the whole output; taking it here leaves only the change for the next
    // one.
    s.frame();
    c.change(s);
    const PixelBox d = s.frame();
    EXPECT_TRUE(holds(d, c.covers)) << c.what;
    EXPECT_TRUE(holds(c.within, d)) << c.what << ": " << d.x0 << "," << d.y0 << " " << d.x1 << "," << d.y1;
    EXPECT_TRUE(s.frame().empty()) << c.what << ": the frame after it changed nothing";
  }
}

TEST(Damage, AnUnchangedFrameDamagesNothingAndAResizeOrAnExposeEverything) {
  Scene s;
  EXPECT_EQ(s.frame(), (PixelBox{0, 0, 200, 200})) << "the first frame";
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(s.frame().empty());
  s.damage.invalidate();
  EXPECT_EQ(s.frame(), (PixelBox{0, 0, 200, 200}));
  // Done by hand because frame() is fixed at 200 by 200. The new size is narrower but taller, and
  // the damage must be the new output, not the old one or their union.
  RasterCache::shared().beginFrame();
  s.list.build(s.root, Matrix{}, 100, 300, RasterCache::shared());
  EXPECT_EQ(s.damage.compare(s.list, 100, 300), (PixelBox{0, 0, 100, 300}));
}

// Frames redrawn only where they changed are the frames drawn whole, with one thread and two, through
// every kind of item: artwork, a turned box (Cairo's), a stretched sliced box, text, a playing clip.
TEST(Damage, FramesRedrawnWhereTheyChangedAreTheFramesDrawnWhole) {
  // The asset folder is global state, so it is put back right after loading, before the assertion
  // can leave the test.
  Artwork::setAssetDir(KEYFALL_SOURCE_DIR "/assets");
  auto art = Artwork::load("loadingScene");
  Artwork::setAssetDir("assets");
  ASSERT_TRUE(art.ok()) << art.error().message;
  for (SoftwareRenderer::Threads threads : {SoftwareRenderer::Threads::One, SoftwareRenderer::Threads::Two}) {
    Stage stage;
    stage.setScreenSize(1080, 1920);
    stage.addChild(art.value());
    auto turned = box(100, 300, 200, 40, 0xC0FF8000);
    turned->rotation = 20;
    stage.addChild(turned);
    auto key = std::make_shared<DisplayObject>();
    key->picture = Picture::box({0, 0, 60, 60}, 0xFF2040FF, 12);
    key->x = 500;
    key->y = 100;
    stage.addChild(key);
    auto score = std::make_shared<TextField>();
    score->x = 500;
    score->y = 370;
    score->style.size = 40;
    stage.addChild(score);
    DisplayObject* disco = stage.findByName("disco");
    ASSERT_NE(disco, nullptr);
    SoftwareRenderer changes(threads);
    // Must live through the whole loop: renderChanges() repaints only part of it and relies on the
    // rest still holding the previous frame.
    Image kept;
    for (int frame = 0; frame < 8; ++frame) {
      // Every other frame only the score changes, in rows that the turned box reaches into.
      score->setText(std::to_string(frame * 7));
      // At frames 0, 2, 4 and 6 the key's scale is 1, 3, 2 and 1 and its y is 100, 240, 380 and
      // 520, so it grows, shrinks and moves.
      if (frame % 2 == 0) {
        key->scaleY = 1 + static_cast<float>(frame % 3);
        key->y = 100 + static_cast<float>(frame) * 70;  // across the bands' seam on the way
        turned->rotation += 7;
        disco->rotation = static_cast<float>(frame) * 11;
      }
      if (frame == 6) turned->visible = false;
      const PixelBox redrawn = changes.renderChanges(stage, kept);
      EXPECT_FALSE(redrawn.empty());
      // Only the first frame may redraw all 1920 rows; later ones must leave some out, or the
      // comparison below would prove nothing about partial drawing.
      EXPECT_LT(redrawn.y1 - redrawn.y0, frame == 0 ? 1921 : 1920) << "frame " << frame;
      Image whole;
      // A new renderer has no earlier frame to build on, so this image is drawn in full.
      SoftwareRenderer(threads).render(stage, whole);
      ASSERT_TRUE(kept.pixels == whole.pixels) << "frame " << frame;
    }
    EXPECT_TRUE(changes.renderChanges(stage, kept).empty());
  }
}

}  // namespace
}  // namespace kf
