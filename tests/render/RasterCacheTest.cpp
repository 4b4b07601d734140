#include <gtest/gtest.h>

#include "platform/Picture.h"
#include "platform/Stage.h"
#include "platform/TextField.h"
#include "platform/render/Artwork.h"
#include "platform/render/DrawList.h"
#include "platform/render/RasterCache.h"
#include "platform/render/SoftwareRenderer.h"
#include "support/CountingAllocator.h"

namespace kf {
namespace {

// A stage with the loading scene and a text field, the way a scene looks in a steady frame.
struct Scene {
  Stage stage;
  std::shared_ptr<TextField> label = std::make_shared<TextField>();
  Scene() {
    stage.setScreenSize(640, 1136);
    // The asset folder is a global setting, so it points at the source tree just for this load and
    // is put back at once for the tests that follow.
    Artwork::setAssetDir(KEYFALL_SOURCE_DIR "/assets");
    auto art = Artwork::load("loadingScene");
    Artwork::setAssetDir("assets");
    // A gtest ASSERT returns from its function and cannot be used in a constructor, so a failed
    // load is recorded here and the scene goes on with the label alone.
    EXPECT_TRUE(art.ok()) << art.error().message;
    if (art.ok()) stage.addChild(art.value());
    label->setText("Loading");
    label->y = 900;
    stage.addChild(label);
  }
};

TEST(RasterCache, ASteadyFrameRasterisesNothingAndAllocatesNothing) {
  Scene scene;
  SoftwareRenderer renderer;
  Image out;
  RasterCache& cache = RasterCache::shared();
  // The first frame fills the cache and sizes the output image. Both are reused below, because a
  // fresh image would allocate its pixels again.
  renderer.render(scene.stage, out);
  const uint64_t first = cache.rasterizations();
  EXPECT_GT(first, 0u);
  DisplayObject* disco = scene.stage.findByName("disco");
  ASSERT_NE(disco, nullptr);
  for (int frame = 0; frame < 3; ++frame) {
    disco->rotation += 6;  // moving and turning needs no new raster
    disco->x += 1;
    // Counting starts after the node has been changed, so the number covers the render call alone.
    testsupport::CountAllocations scope;
    renderer.render(scene.stage, out);
    EXPECT_EQ(scope.count(), 0) << "frame " << frame;
  }
  EXPECT_EQ(cache.rasterizations(), first);
}

// A first frame's pictures made side by side are the pixels made one at a time, and drawing the frame
// then rasterises nothing more.
TEST(RasterCache, PicturesRasterisedAheadOnThreadsAreThePicturesDrawnOneByOne) {
  Image oneByOne, ahead;
  {
    Scene scene;
    RasterCache::shared().clear();
    SoftwareRenderer(SoftwareRenderer::Threads::One).render(scene.stage, oneByOne);
  }
  Scene scene;
  RasterCache& cache = RasterCache::shared();
  cache.clear();
  const uint64_t before = cache.rasterizations();
  DrawList::rasterizeAhead(scene.stage, scene.stage.designToScreen(), 640, 1136, cache, 4);
  const uint64_t made = cache.rasterizations() - before;
  EXPECT_GT(made, 2u);
  SoftwareRenderer(SoftwareRenderer::Threads::One).render(scene.stage, ahead);
  EXPECT_EQ(cache.rasterizations() - before, made);
  EXPECT_EQ(ahead.pixels, oneByOne.pixels);
}

TEST(RasterCache, AScaleTweenRasterisesOncePerQuarterOctave) {
  Scene scene;
  SoftwareRenderer renderer;
  Image out;
  renderer.render(scene.stage, out);
  DisplayObject* disco = scene.stage.findByName("disco");
  // Taken after a frame at scale 1, so that raster is not part of the difference.
  const uint64_t before = RasterCache::shared().rasterizations();
  // A raster serves each scale up to its own: step 1 (1.017) needs the one at 1.19, step 12 (1.2)
  // the one at 1.41, and step 60 (2) ends on the last.
  for (int step = 1; step <= 60; ++step) {  // scale 1 to 2 over a second
    disco->scaleX = disco->scaleY = 1 + step / 60.0f;
    renderer.render(scene.stage, out);
  }
  // The disc's frame picture: once each at 2^(1/4), 2^(2/4), 2^(3/4) and 2.
  EXPECT_EQ(RasterCache::shared().rasterizations() - before, 4u);
}

TEST(RasterCache, ScaleOneIsRasterisedAtThePixelDensityAndDrawnOneToOne) {
  // The design is 768 units wide, so a 1080 pixel screen has 1.40625 pixels per unit.
  const float ppu = 1080.0f / 768.0f;
  EXPECT_FLOAT_EQ(RasterCache::bucketScale(ppu, ppu), ppu);
  EXPECT_FLOAT_EQ(RasterCache::bucketScale(ppu * 1.0001f, ppu), ppu);  // float noise stays in the bucket
  EXPECT_GT(RasterCache::bucketScale(ppu * 1.01f, ppu), ppu * 1.01f);  // never fewer pixels than needed
  // Half is exactly four quarter octaves down, so it is a bucket itself and is not rounded up.
  EXPECT_FLOAT_EQ(RasterCache::bucketScale(ppu * 0.5f, ppu), ppu * 0.5f);

  Stage stage;
  stage.setScreenSize(1080, 1920);
  auto n = std::make_shared<DisplayObject>();
  n->picture = Picture::box({0, 0, 100, 50}, 0xFFFF0000, 8);
  // This falls at 10.3 * 1.40625 = 14.48 pixels. The item must still be snapped, so a fraction in
  // its position does not force resampling.
  n->x = 10.3f;
  stage.addChild(n);
  SoftwareRenderer renderer;
  Image out;
  renderer.render(stage, out);
  ASSERT_EQ(renderer.drawList().items().size(), 1u);
  EXPECT_TRUE(renderer.drawList().items()[0].snapped);
}

TEST(RasterCache, APictureIsRasterisedAtItsNodesScaleAlongEachAxis) {
  const float ppu = 1080.0f / 768.0f;
  const std::string lettered =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"50\">"
      "<rect width=\"100\" height=\"50\" fill=\"#223\"/><text x=\"10\" y=\"30\">Hi</text></svg>";
  // One picture, the node's y scale, and the raster scales and snapping expected of it. The x
  // scale stays 1 throughout.
  struct Case {
    const char* what;
    std::shared_ptr<const Picture> picture;
    float scaleY;
    float rasterX, rasterY;  // the raster's scales
    bool snapped;
  };
  const std::string ellipse =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"400\">"
      "<ellipse cx=\"50\" cy=\"200\" rx=\"50\" ry=\"200\" fill=\"#F00\"/></svg>";
  // The expected scales are exact rather than bucketed: 1.5 lies between the quarter-octave steps
  // 1.41 and 1.68. The tall case would need 400 * 10 * 1.40625 = 5625 rows but is held to 4094, a
  // y scale of 10.235 instead of 14.06, so it has to be stretched when drawn and is not snapped.
  const Case cases[] = {
      {"stretched in y", Picture::svg(ellipse, {0, 0, 100, 50}), 1.5f, ppu, 1.5f * ppu, true},
      {"squeezed in y", Picture::svg(ellipse, {0, 0, 100, 50}), 0.4f, ppu, 0.4f * ppu, true},
      // librsvg lays text out right only under an even scale.
      {"holding text", Picture::svg(lettered, {0, 0, 100, 50}), 1.5f, 1.5f * ppu, 1.5f * ppu, false},
      // A sliced picture keeps its corners: one scale, the smaller, and its middle stretched.
      {"sliced", Picture::box({0, 0, 100, 50}, 0xFFFF0000, 8), 1.5f, ppu, ppu, false},
      // Too tall for one raster: only its height comes down, its columns stay 1:1.
      {"taller than a raster", Picture::svg(ellipse, {0, 0, 100, 400}), 10, ppu, 4094.0f / 400, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stage stage;
    stage.setScreenSize(1080, 1920);
    auto n = std::make_shared<DisplayObject>();
    n->picture = c.picture;
    n->scaleY = c.scaleY;
    stage.addChild(n);
    SoftwareRenderer renderer;
    Image out;
    renderer.render(stage, out);
    ASSERT_EQ(renderer.drawList().items().size(), 1u);
    const DrawItem& item = renderer.drawList().items()[0];
    EXPECT_FLOAT_EQ(item.raster->scaleX, c.rasterX);
    EXPECT_FLOAT_EQ(item.raster->scaleY, c.rasterY);
    EXPECT_EQ(item.snapped, c.snapped);
  }
}

TEST(RasterCache, ATextIsRasterisedAgainOnlyWhenItChanges) {
  Scene scene;
  SoftwareRenderer renderer;
  Image out;
  RasterCache& cache = RasterCache::shared();
  renderer.render(scene.stage, out);
  const uint64_t before = cache.rasterizations();
  scene.label->setText("Loading");  // the same text
  renderer.render(scene.stage, out);
  EXPECT_EQ(cache.rasterizations(), before);
  scene.label->setText("Ready");
  renderer.render(scene.stage, out);
  EXPECT_EQ(cache.rasterizations(), before + 1);
  // The field is assigned directly, with no setText call to announce it, so the change has to be
  // noticed while rendering.
  scene.label->style.color = 0x00FF00;  // a style change counts too
  renderer.render(scene.stage, out);
  EXPECT_EQ(cache.rasterizations(), before + 2);
}

TEST(RasterCache, RastersOfPicturesNoLongerDrawnAreDropped) {
  RasterCache cache;
  auto picture = Picture::box({0, 0, 64, 64}, 0xFFFFFFFF, 4);
  ASSERT_NE(cache.picture(picture, 1), nullptr);
  // Equal to the first box but a separate object. The cache keeps a raster for each, so entries go
  // by the picture object and not by its content.
  auto other = Picture::box({0, 0, 64, 64}, 0xFFFFFFFF, 4);
  ASSERT_NE(cache.picture(other, 1), nullptr);
  EXPECT_EQ(cache.size(), 2u);
  picture.reset();  // its owner is gone
  // The picture still owned outlives these frames although it is not drawn in them either: within
  // the budget, only the one whose owner is gone is dropped.
  for (int i = 0; i < 120; ++i) cache.beginFrame();
  EXPECT_EQ(cache.size(), 1u);

  // Over budget, the least recently used go first.
  cache.setBudgetBytes(1);
  auto recent = Picture::box({0, 0, 64, 64}, 0xFFFFFFFF, 4);
  for (int i = 0; i < 119; ++i) cache.beginFrame();
  // Used one frame before the check, while the other picture was last used before all the frames
  // above, so that one is the older and goes.
  ASSERT_NE(cache.picture(recent, 1), nullptr);
  cache.beginFrame();
  EXPECT_EQ(cache.size(), 1u);
  // The remaining raster takes 16384 bytes, far over the budget of 1, and is kept all the same
  // because it was just used.
  EXPECT_EQ(cache.bytes(), 64u * 64u * 4u);
}

}  // namespace
}  // namespace kf
