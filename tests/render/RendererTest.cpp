/*
 * Draws small scenes into memory and checks single pixels, colour counts or whole images. The
 * early tests place nodes by hand and probe just inside and outside the expected edges. The later
 * ones compare a fast path with a plain one: two threads with one, row-wise blending with sampling
 * each pixel, and skipping hidden parts with drawing every item. Artwork tests switch the global
 * asset folder and set it back straight after loading.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/Clip.h"
#include "platform/Picture.h"
#include "platform/Stage.h"
#include "platform/TextField.h"
#include "platform/render/Artwork.h"
#include "platform/render/Blend.h"
#include "platform/render/SoftwareRenderer.h"
#include "platform/render/SvgRaster.h"
#include "render/RenderTestSupport.h"

namespace kf {
namespace {

constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kRed = 0xFFFF0000;

// Without a picture the node only groups and places its children.
std::shared_ptr<DisplayObject> node(float x, float y, std::shared_ptr<const Picture> picture = nullptr) {
  auto n = std::make_shared<DisplayObject>();
  n->x = x;
  n->y = y;
  n->picture = std::move(picture);
  return n;
}

// Draws `root` over opaque black. The size must be set first, since renderObject() draws into the
// image it is given; `m` maps the root's units to pixels, one to one by default.
Image draw(const DisplayObject& root, int w, int h, const Matrix& m = {}) {
  Image out;
  out.resize(w, h, 0);
  SoftwareRenderer().renderObject(root, out, m, kBlack);
  return out;
}

TEST(SoftwareRenderer, BoxesLandWhereTheyArePlaced) {
  DisplayObject root;
  // Covers x 10 to 39 and y 20 to 29: the far edges, 40 and 30, already belong to the background.
  root.addChild(node(10, 20, Picture::box({0, 0, 30, 10}, kRed)));
  root.addChild(node(50, 50, Picture::box({0, 0, 20, 20}, kRed, 6)));  // rounded: rasterised
  const Image out = draw(root, 100, 100);
  EXPECT_EQ(out.at(10, 20), kRed);
  EXPECT_EQ(out.at(39, 29), kRed);
  EXPECT_EQ(out.at(40, 20), kBlack);
  EXPECT_EQ(out.at(9, 20), kBlack);
  EXPECT_EQ(out.at(10, 30), kBlack);
  EXPECT_EQ(out.at(60, 60), kRed);
  EXPECT_EQ(out.at(50, 50), kBlack);  // the corner is cut round
}

TEST(SoftwareRenderer, OpacityMultipliesDownTheTree) {
  DisplayObject root;
  auto parent = node(0, 0);
  parent->alpha = 0.5f;
  auto child = node(0, 0, Picture::box({0, 0, 10, 10}, 0xFFFFFFFF));
  child->alpha = 0.5f;
  parent->addChild(child);
  root.addChild(parent);
  const Image out = draw(root, 10, 10);
  // 0.5 * 0.5 leaves a quarter of white, 255 / 4 = 63.75; the tolerance allows for rounding at
  // each blend.
  EXPECT_NEAR(test::rgbOf(out.at(5, 5)).r, 64, 2);
  EXPECT_EQ(test::alphaOf(out.at(5, 5)), 255);
}

TEST(SoftwareRenderer, HiddenNodesAndTheirChildrenAreNotDrawn) {
  DisplayObject root;
  auto hidden = node(0, 0, Picture::box({0, 0, 10, 10}, kRed));
  hidden->visible = false;
  hidden->addChild(node(20, 0, Picture::box({0, 0, 10, 10}, kRed)));
  root.addChild(hidden);
  auto clear = node(40, 0, Picture::box({0, 0, 10, 10}, kRed));
  clear->alpha = 0;
  root.addChild(clear);
  const Image out = draw(root, 60, 10);
  // One probe for each case: the hidden node, its visible child at x 20, and the node with no
  // opacity.
  for (int x : {5, 25, 45}) EXPECT_EQ(out.at(x, 5), kBlack) << x;
}

TEST(SoftwareRenderer, RotationAndScaleTurnAndStretchThePicture) {
  DisplayObject root;
  // A bar 40 by 4 turned a quarter clockwise about its origin hangs down to the left of it.
  auto bar = node(50, 10, Picture::box({0, 0, 40, 4}, kRed));
  // A quarter turn sends (x, y) to (-y, x), so the bar covers x 46 to 50 and y 10 to 50. The probe
  // at (70, 12) is where it would lie unturned.
  bar->rotation = 90;
  root.addChild(bar);
  auto wide = node(0, 70, Picture::box({0, 0, 10, 10}, kRed, 1));
  // 10 units wide times 3 ends at x = 30, between the probes at 25 and 35.
  wide->scaleX = 3;
  root.addChild(wide);
  const Image out = draw(root, 100, 100);
  EXPECT_EQ(out.at(48, 30), kRed);
  EXPECT_EQ(out.at(70, 12), kBlack);
  EXPECT_EQ(out.at(52, 30), kBlack);
  EXPECT_EQ(out.at(25, 75), kRed);
  EXPECT_EQ(out.at(35, 75), kBlack);
}

TEST(SoftwareRenderer, AStretchedRoundedBoxKeepsRoundCornersFromOneRaster) {
  // A box 40 by 40 with corners of 10, drawn three times as tall: its corners must look exactly as
  // when it is not stretched, and growing it further (a highlight up a long tile) rasterises nothing.
  DisplayObject flat, tall;
  flat.addChild(node(0, 0, Picture::box({0, 0, 40, 40}, kRed, 10)));
  auto stretched = node(0, 0, Picture::box({0, 0, 40, 40}, kRed, 10));
  tall.addChild(stretched);
  SoftwareRenderer renderer;
  const Image reference = draw(flat, 40, 40);
  // The first scale may still make the raster; the two after it must reuse that one, which is why
  // the count is checked only above 3.
  for (float scale : {3.0f, 3.5f, 4.0f}) {
    SCOPED_TRACE(scale);
    stretched->scaleY = scale;
    const uint64_t before = RasterCache::shared().rasterizations();
    Image out;
    out.resize(40, 200, 0);
    renderer.renderObject(tall, out, Matrix{}, kBlack);
    if (scale > 3) {
      EXPECT_EQ(RasterCache::shared().rasterizations(), before);
    }
    // The box's lower edge in pixels: 120, 140 and 160, all within the 200 rows of the image.
    const int bottom = static_cast<int>(40 * scale);
    // Twelve rows take in the whole corner of 10. The second check walks up from the lower edge,
    // matching row bottom - 1 - y with row 39 - y of the unstretched box.
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 40; ++x) {
        ASSERT_NEAR(test::rgbOf(out.at(x, y)).r, test::rgbOf(reference.at(x, y)).r, 8) << x << "," << y;
        ASSERT_NEAR(test::rgbOf(out.at(x, bottom - 1 - y)).r, test::rgbOf(reference.at(x, 39 - y)).r, 8)
            << x << "," << bottom - 1 - y;
      }
    }
    EXPECT_EQ(out.at(0, bottom / 2), kRed);  // the straight sides run the whole height
    EXPECT_EQ(out.at(20, bottom), kBlack);
  }
}

TEST(SoftwareRenderer, AFieldWithAHeightCanStandItsLinesInItsMiddle) {
  // A window's message sits between its title and its button whatever its number of lines.
  for (const char* text : {"One line", "Two\nlines", "Three\nshort\nlines"}) {
    for (bool middle : {false, true}) {
      SCOPED_TRACE(testing::Message() << text << (middle ? " middle" : " top"));
      DisplayObject root;
      auto field = std::make_shared<TextField>();
      field->style.size = 20;
      field->style.color = 0xFFFFFF;
      field->fieldWidth = 200;
      field->fieldHeight = 160;
      field->middle = middle;
      field->setText(text);
      root.addChild(field);
      const test::Ink ink = test::inkOf(draw(root, 200, 200));
      // Catches a field that drew nothing: Ink starts with top above any row and bottom at -1, so
      // the averages below would be meaningless.
      ASSERT_LE(ink.top, ink.bottom);
      if (middle) {
        // The middle of a height of 160 is 80. The slack is needed because ink depends on the
        // letters: a line with a descender reaches lower than one without.
        EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 80, 4);
      } else {
        EXPECT_LT(ink.top, 8);
      }
    }
  }
}

TEST(SoftwareRenderer, AClipDrawsOnlyItsCurrentFrame) {
  DisplayObject root;
  auto clip = std::make_shared<Clip>();
  for (int i = 0; i < 2; ++i) {
    auto frame = std::make_shared<DisplayObject>();
    // The frames sit side by side, at x 0 and x 10, so one probe in each tells which is drawn.
    frame->addChild(node(10.0f * i, 0, Picture::box({0, 0, 10, 10}, kRed)));
    clip->addFrame(frame);
  }
  root.addChild(clip);
  Image out = draw(root, 20, 10);
  EXPECT_EQ(out.at(5, 5), kRed);
  EXPECT_EQ(out.at(15, 5), kBlack);
  // Frames count from 1, so this is the second one added.
  clip->gotoAndStop(2);
  out = draw(root, 20, 10);
  EXPECT_EQ(out.at(5, 5), kBlack);
  EXPECT_EQ(out.at(15, 5), kRed);
}

TEST(SoftwareRenderer, ArtworkIsDrawnWhereTheArtistPlacedItAtAnyScale) {
  Artwork::setAssetDir(test::scratchDir().string());
  test::writeFile("placed.svg", test::svg(R"svg(<g id="p" transform="translate(10,10)">
      <rect x="0" y="0" width="20" height="20" fill="#FF0000"/><circle cx="10" cy="10" r="4" fill="#0000FF"/></g>)svg"));
  auto art = Artwork::load("placed");
  Artwork::setAssetDir("assets");
  ASSERT_TRUE(art.ok()) << art.error().message;
  // At 2.5 pixels a unit the square from 10 to 30 covers pixels 25 to 75. The probes keep a pixel
  // or more away from those edges, where smoothing could mix colours.
  const Image out = draw(*art.value(), 100, 100, Matrix{2.5f, 0, 0, 2.5f, 0, 0});
  EXPECT_EQ(out.at(24, 24), kBlack);
  EXPECT_EQ(out.at(27, 27), kRed);
  EXPECT_EQ(out.at(50, 50), 0xFF0000FFu);  // design (20, 20): the circle's centre
  EXPECT_EQ(out.at(72, 72), kRed);
  EXPECT_EQ(out.at(77, 77), kBlack);
}

TEST(SoftwareRenderer, TextIsDrawnInItsColourAndRichSpansInTheirs) {
  // Counts the pixels that satisfy `pred` in columns x0 up to but not including x1, over all rows.
  auto countWhere = [](const Image& img, int x0, int x1, auto pred) {
    int n = 0;
    for (int y = 0; y < img.height; ++y)
      for (int x = x0; x < x1; ++x) n += pred(test::rgbOf(img.at(x, y))) ? 1 : 0;
    return n;
  };
  // The limits leave out the dim edge pixels of smoothed glyphs, so only solid ink of one colour
  // counts.
  auto green = [](test::Rgb c) { return c.g > 150 && c.r < 60 && c.b < 60; };
  auto red = [](test::Rgb c) { return c.r > 150 && c.g < 60 && c.b < 60; };

  DisplayObject root;
  auto field = std::make_shared<TextField>();
  field->style.size = 40;
  field->style.color = 0xFF0000;
  field->fieldWidth = 400;
  field->setRichText("<font color = '#00FF00'>MMMM</font>MMMM<b>&</b>");
  root.addChild(field);
  const Image out = draw(root, 400, 60);
  // Four M are about 150 units wide at this size: green, then red.
  EXPECT_GT(countWhere(out, 0, 120, green), 100);
  // Columns 120 to 170 are left unchecked, as the place where the colours meet depends on the
  // font's widths.
  EXPECT_EQ(countWhere(out, 0, 120, red), 0);
  EXPECT_GT(countWhere(out, 170, 400, red), 100);
  EXPECT_EQ(countWhere(out, 170, 400, green), 0);
  // Read after drawing, since the measure comes from the layout.
  EXPECT_GT(field->measuredHeight, 35);  // measured as it is laid out
  EXPECT_LT(field->measuredHeight, 60);

  // Centred text sits in the middle of its box.
  field->setText("I");
  // Changed after the text was set, so the next drawing must lay the field out afresh. The box is
  // 400 wide, which puts the letter around x = 200.
  field->style.align = TextAlign::Center;
  const Image centred = draw(root, 400, 60);
  EXPECT_EQ(countWhere(centred, 0, 180, red), 0);
  EXPECT_GT(countWhere(centred, 180, 220, red), 20);
  EXPECT_EQ(countWhere(centred, 220, 400, red), 0);
}

TEST(SoftwareRenderer, TheStageFillsTheScreenWidthWithTheDesignAtTheBottom) {
  struct Screen {
    int w, h;
  };
  for (Screen s : {Screen{640, 1136}, Screen{768, 1024}, Screen{1080, 1920}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    Stage stage;
    stage.setScreenSize(s.w, s.h);
    // The visible height beyond the design's 1024 units, with 768 units across the screen: 640 by
    // 1136 shows 1136 * 768 / 640 = 1363.2 units, so 339.2 extra, while 768 by 1024 has none. It
    // lies above the design, at negative y.
    const float extra = stage.additionalHeight();
    // Along the top of the visible area, and along the bottom of the design.
    stage.addChild(node(0, -extra, Picture::box({0, 0, 768, 10}, kRed)));
    stage.addChild(node(0, 1014, Picture::box({0, 0, 768, 10}, 0xFF00FF00)));
    Image out;
    SoftwareRenderer().render(stage, out);
    ASSERT_EQ(out.width, s.w);
    ASSERT_EQ(out.height, s.h);
    EXPECT_EQ(out.at(0, 0), kRed);
    EXPECT_EQ(out.at(s.w - 1, 0), kRed);
    EXPECT_EQ(out.at(0, s.h - 1), 0xFF00FF00u);
    EXPECT_EQ(out.at(s.w - 1, s.h - 1), 0xFF00FF00u);
    // Neither bar reaches the middle, so the background shows there.
    EXPECT_EQ(out.at(s.w / 2, s.h / 2), kBlack);
  }
}

TEST(SoftwareRenderer, RenderObjectFillsTheBackgroundAndIgnoresTheObjectsOwnPlacement) {
  auto view = node(300, 300, Picture::box({0, 0, 10, 10}, kRed));
  view->alpha = 0;
  Image out;
  out.resize(40, 20, 0);
  // Only the matrix places the object: the box covers 5 to 15, although the node stands at (300,
  // 300) with no opacity.
  SoftwareRenderer().renderObject(*view, out, Matrix::translation(5, 5), 0xFFFFFFFF);
  EXPECT_EQ(out.at(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(out.at(6, 6), kRed);
  EXPECT_EQ(out.at(16, 6), 0xFFFFFFFFu);
}

// A large image is composited in two bands of rows on two threads: the picture must not change, not
// even at the seam, with pictures turned, faded and scaled across it.
// Measured bounds are remembered by document: documents alike but for their last shape each keep their
// own, measured first or again, on one thread or several.
TEST(SvgMeasure, EachDocumentKeepsItsOwnBoundsWhenMeasuredAgain) {
  // The viewBox starts at -50 and is as large as the document, so its units are pixels but its
  // origin is not the corner. The bounds must come back as -10 and -20, in the drawing's own
  // coordinates.
  auto document = [](int width) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\" viewBox=\"-50 -50 100 "
           "100\"><g opacity=\"0.5\"><rect x=\"-10\" y=\"-20\" width=\"" +
           std::to_string(width) + "\" height=\"30\"/></g></svg>";
  };
  auto expectBounds = [&](int width) {
    auto bounds = measureSvgDocument(document(width));
    ASSERT_TRUE(bounds) << bounds.error().message;
    EXPECT_EQ(bounds.value().x, -10);
    EXPECT_EQ(bounds.value().y, -20);
    EXPECT_EQ(bounds.value().width, static_cast<float>(width));
    EXPECT_EQ(bounds.value().height, 30);
  };
  for (int round = 0; round < 2; ++round)
    for (int width : {5, 6, 7}) expectBounds(width);
  std::vector<std::thread> threads;
  // 5, 6 and 7 have been measured before, 8 has not, so the threads mix remembered and new
  // documents. `width` is captured by value because the loop variable changes while a thread may
  // still be starting.
  for (int width : {5, 6, 7, 8}) threads.emplace_back([&, width] { expectBounds(width); });
  // The threads use expectBounds by reference, so they must end before this scope does.
  for (std::thread& t : threads) t.join();
  // A document that cannot be parsed gives an error, not empty bounds.
  EXPECT_FALSE(measureSvgDocument("<svg"));
}

TEST(SoftwareRenderer, TwoThreadsDrawTheSamePixelsAsOne) {
  Artwork::setAssetDir(KEYFALL_SOURCE_DIR "/assets");
  auto art = Artwork::load("loadingScene");
  Artwork::setAssetDir("assets");
  ASSERT_TRUE(art.ok()) << art.error().message;
  Stage stage;
  stage.setScreenSize(1080, 1920);
  stage.addChild(art.value());
  DisplayObject* disco = stage.findByName("disco");
  ASSERT_NE(disco, nullptr);
  disco->rotation = 33;
  disco->y = 620;  // across the seam
  auto bar = node(100, 600, Picture::box({0, 0, 500, 60}, kRed));
  bar->alpha = 0.5f;
  stage.addChild(bar);
  Image one, two;
  SoftwareRenderer(SoftwareRenderer::Threads::One).render(stage, one);
  // Kept in a variable, unlike the renderer above, so that a second frame can go through the same
  // object.
  SoftwareRenderer twice(SoftwareRenderer::Threads::Two);
  twice.render(stage, two);
  ASSERT_EQ(one.width, two.width);
  EXPECT_TRUE(one.pixels == two.pixels);
  twice.render(stage, two);  // the helper thread, started by the first frame, serves the next
  EXPECT_TRUE(one.pixels == two.pixels);
}

// A picture with opaque runs, soft edges and holes, over a background that is not flat: every case
// of the blending shows.
constexpr const char* kMarbles =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" height=\"40\">"
    "<defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#FF3060\"/>"
    "<stop offset=\"1\" stop-color=\"#3060FF\" stop-opacity=\"0.4\"/></linearGradient></defs>"
    "<rect x=\"2\" y=\"3\" width=\"56\" height=\"34\" rx=\"9\" fill=\"url(#g)\"/>"
    "<circle cx=\"20\" cy=\"20\" r=\"7\" fill=\"#000\" fill-opacity=\"0.5\"/></svg>";

// A background of tiles 3 wide and 5 high, opaque ones alternating with half-transparent ones.
// Pixel (0, 0) gives 0 and is half-transparent, (3, 0) gives 1 and is opaque, (3, 5) gives 2 and
// is half-transparent again.
Image stripes(int w, int h) {
  Image out;
  out.resize(w, h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      out.pixels[static_cast<size_t>(y * w + x)] = (x / 3 + y / 5) % 2 ? 0xFF204020u : 0x80400040u;
  return out;
}

// Runs the fast blend and the plain sampler on equal backgrounds and demands identical pixels,
// with no tolerance, so a change to the arithmetic of one must be made in the other too.
TEST(Blend, UprightTransformsGiveThePixelsOfSamplingEachPixel) {
  const auto picture = Picture::svg(kMarbles, {0, 0, 60, 40});
  const auto raster = rasterizePicture(*picture, 1.3f, 1.3f);
  ASSERT_NE(raster, nullptr);
  struct Case {
    const char* what;
    Matrix m;
  };
  // None of these matrices turns or skews: the second and third numbers are 0. Fractional offsets
  // and scales exercise sampling between pixels, negative offsets cut the picture off at the left
  // or top, and the mirrored case maps x to 90 - x.
  const Case cases[] = {
      {"stretched in y", {1, 0, 0, 1.37f, 5, -3.3f}},
      {"squeezed in y, off the left edge", {1, 0, 0, 0.61f, -7, 2.2f}},
      {"whole rows", {1, 0, 0, 1, 4, 6}},
      {"stretched both ways", {0.83f, 0, 0, 1.21f, 3.4f, 1.7f}},
      {"grown", {1.9f, 0, 0, 1.9f, -20, -5}},
      {"mirrored", {-1, 0, 0, 1.2f, 90, 0}},
  };
  for (const Case& c : cases) {
    for (float alpha : {1.0f, 0.6f}) {
      SCOPED_TRACE(std::string(c.what) + " at alpha " + std::to_string(alpha));
      Image fast = stripes(100, 90), each = stripes(100, 90);
      blendRasterTransformed(*raster, c.m, alpha, {fast.pixels.data(), fast.width, fast.height});
      blendRasterEachPixel(*raster, c.m, alpha, {each.pixels.data(), each.width, each.height});
      EXPECT_TRUE(fast.pixels == each.pixels);
      EXPECT_FALSE(fast.pixels == stripes(100, 90).pixels);  // something was drawn
    }
  }
}

// A sliced raster as wide as its box on whole pixels is drawn a row at a time: the pixels of sampling
// each pixel, whatever its height, placement, opacity or the rows cut off.
TEST(Blend, SlicedRowsGiveThePixelsOfSamplingEachPixel) {
  const auto picture = Picture::svg(kMarbles, {0, 0, 60, 40}, 9);
  const auto raster = rasterizePicture(*picture, 1.5f, 1.5f);
  ASSERT_NE(raster, nullptr);
  // The raster's own size in pixels; the boxes below are as wide as it and differ from it in
  // height.
  const auto w = static_cast<float>(raster->width), h = static_cast<float>(raster->height);
  struct Case {
    const char* what;
    float x, y, height;  // the box, in output pixels
    PixelTarget target;
  };
  Image fast = stripes(120, 200), each = stripes(120, 200);
  const Case cases[] = {
      {"taller", 10, 5, h * 2.6f, {}},
      {"shorter", 30, 20.4f, h * 0.7f, {}},
      {"off the top, in a band of rows", -20, -30.6f, h * 3.1f, {nullptr, 120, 200, 40, 120}},
      {"wider than some columns: sampled", 10.5f, 5, h * 2, {}},
  };
  for (const Case& c : cases) {
    for (float alpha : {1.0f, 0.6f}) {
      SCOPED_TRACE(std::string(c.what) + " at alpha " + std::to_string(alpha));
      fast = stripes(120, 200);
      each = stripes(120, 200);
      // The box is exactly w wide, so columns are not stretched and only the rows between the
      // corners are. The corners are 9 units at a raster scale of 1.5, so 13.5 pixels at each end.
      const SliceAxis across(c.x, c.x + w, w, 9 * 1.5f, 9 * 1.5f),
          down(c.y, c.y + c.height, h, 9 * 1.5f, 9 * 1.5f);
      PixelTarget a = c.target, b = c.target;
      if (!a.pixels) a = b = PixelTarget{nullptr, 120, 200};
      a.pixels = fast.pixels.data();
      b.pixels = each.pixels.data();
      blendRasterSliced(*raster, across, down, alpha, a);
      // The reference: the same axes and opacity, sampled pixel by pixel.
      blendRasterSlicedEachPixel(*raster, across, down, alpha, b);
      EXPECT_TRUE(fast.pixels == each.pixels);
      EXPECT_FALSE(fast.pixels == stripes(120, 200).pixels);
    }
  }
}

// The renderer skips what later opaque items hide; drawing every item in full, in order, must give the
// same picture.
TEST(SoftwareRenderer, WhatOpaqueItemsHideBeneathThemIsLeftOutWithoutChangingThePicture) {
  Stage stage;
  stage.setScreenSize(640, 1000);  // large enough for two bands
  // Scaled to 60 * 12.8 = 768 units across and 40 * 30 = 1200 down, from -200 to 1000. The visible
  // area starts at -176 (1000 * 768 / 640 = 1200 units, less 1024), so the upper edge is cut off.
  auto sky = node(0, -200, Picture::svg(kMarbles, {0, 0, 60, 40}));
  sky->scaleX = 12.8f;
  sky->scaleY = 30;
  stage.addChild(sky);
  stage.addChild(node(100, 100, Picture::box({0, 0, 200, 120}, 0xFF3040A0, 20)));  // opaque middles
  stage.addChild(node(40, 500, Picture::box({0, 0, 300, 90}, 0xFF10A010)));        // an opaque box
  stage.addChild(node(120, 140, Picture::box({0, 0, 300, 300}, 0x8010A0A0)));      // seen through
  stage.addChild(node(-50, 700, Picture::box({0, 0, 250, 200}, 0xFFA0A010, 30)));  // off the left
  for (SoftwareRenderer::Threads threads : {SoftwareRenderer::Threads::One, SoftwareRenderer::Threads::Two}) {
    SoftwareRenderer renderer(threads);
    Image drawn;
    renderer.render(stage, drawn);
    Image full;
    // Starts from the background that render() itself uses; any other colour would show wherever
    // the items leave gaps or are see-through.
    full.resize(drawn.width, drawn.height, kBlack);
    const PixelTarget target{full.pixels.data(), full.width, full.height};
    // The list runs from back to front and must be replayed in that order, as later items are
    // blended over earlier ones.
    for (const DrawItem& item : renderer.drawList().items()) {
      const Matrix& m = item.toPixels;
      if (item.kind == DrawItem::Kind::Fill) {
        // A plain box has no raster: its two opposite corners are mapped to the output and rounded
        // to whole pixels.
        const Point a = m.apply(Point{item.rect.x, item.rect.y});
        const Point b = m.apply(Point{item.rect.right(), item.rect.bottom()});
        fillBox(static_cast<int>(std::lround(a.x)), static_cast<int>(std::lround(a.y)),
                static_cast<int>(std::lround(b.x)), static_cast<int>(std::lround(b.y)), item.argb, item.alpha,
                target);
      } else if (item.kind == DrawItem::Kind::Sliced) {
        blendRasterSliced(*item.raster, sliceAcross(item), sliceDown(item), item.alpha, target);
      } else if (item.snapped) {
        // A snapped raster is drawn one to one, so the translation alone places it.
        blendRaster(*item.raster, static_cast<int>(m.tx), static_cast<int>(m.ty), item.alpha, target);
      } else {
        // Anything turned, scaled or between pixels goes through the plain sampler, which keeps
        // the reference independent of the fast blend.
        blendRasterEachPixel(*item.raster, m, item.alpha, target);
      }
    }
    EXPECT_TRUE(drawn.pixels == full.pixels);
  }
}

}  // namespace
}  // namespace kf
