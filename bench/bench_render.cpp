// Composite frames of the software renderer (headless screenshots) at 1080 by 1920: a scene of 300
// display objects (the loading scene's sky, record and bar; 24 tiles; 200 small notes that fall every
// frame, one in ten also turning; 50 text fields; their containers), one frame = Runtime::step plus
// the composite.
// A real round at three screen sizes, autoplayed: CompositeRound is our compositor drawing one frame
// (the draw list built, then replayed); CairoRound builds the same draw list and has Cairo replay it
// into an image surface, on one thread as Cairo works. The round advances a frame between iterations,
// untimed.
// Also the cold start: rasterising the loading scene once, and reading the largest symbol file (the
// windows) from scratch.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "keyfall/music/MMLManager.h"
#include "keyfall/music/Songs.h"
#include "keyfall/round/Game.h"
#include "lumen/DynEvent.h"
#include "platform/Picture.h"
#include "platform/Runtime.h"
#include "platform/TextField.h"
#include "platform/render/Artwork.h"
#include "platform/render/RasterCache.h"
#include "platform/render/SoftwareRenderer.h"

namespace {

constexpr const char* kNote =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"-32 -32 64 64\">"
    "<path d=\"M-4,-18 L10,-22 L10,6 A7,5 0 1 1 5,1 L5,-14 L1,-13 L1,12 A7,5 0 1 1 -4,8 Z\" "
    "fill=\"#FFC845\"/>"
    "</svg>";

// Falls like a tile; a spinner also turns (one in ten, like the effects of a scene).
struct Drifter {
  void onFrame(const kf::Event& e) {
    kf::DisplayObject* o = e.currentTarget;
    o->y += 3;
    if (o->y > 1024) o->y -= 1300;
  }
  void onSpin(const kf::Event& e) {
    onFrame(e);
    e.currentTarget->rotation += 6;
  }
};

int countNodes(const kf::DisplayObject& o) {
  int n = 1;
  o.forEachChild([&n](kf::DisplayObject& c) { n += countNodes(c); });
  return n;
}

struct Scene {
  kf::Runtime runtime{[] {
    kf::Runtime::Options o;
    o.device.screenWidth = 1080;
    o.device.screenHeight = 1920;
    return o;
  }()};
  Drifter drifter;
  int nodes = 0;

  // keyStretch: the keys' vertical scale (a round's rows on a tall phone are taller than drawn).
  explicit Scene(float keyStretch = 1) {
    kf::Stage& stage = runtime.stage();
    stage.setScreenSize(1080, 1920);
    kf::Artwork::setAssetDir(KEYFALL_SOURCE_DIR "/assets");
    if (auto art = kf::Artwork::load("loadingScene")) stage.addChild(art.value());

    auto tiles = std::make_shared<kf::DisplayObject>();
    auto key = kf::Picture::box({0, 0, 190, 254}, 0xFF0E0C1C, 14);
    for (int i = 0; i < 24; ++i) {
      auto tile = std::make_shared<kf::DisplayObject>();
      tile->picture = key;
      tile->x = 1 + 192.0f * static_cast<float>(i % 4);
      tile->y = -340 + 256.0f * static_cast<float>(i / 4);
      tile->alpha = i % 5 == 0 ? 0.6f : 1.0f;
      tile->scaleY = keyStretch;
      tiles->addChild(tile);
    }
    stage.addChild(tiles);

    auto note = kf::Picture::svg(kNote, {-32, -32, 64, 64});
    for (int group = 0; group < 10; ++group) {
      auto container = std::make_shared<kf::DisplayObject>();
      for (int i = 0; i < 20; ++i) {
        auto o = std::make_shared<kf::DisplayObject>();
        o->picture = note;
        o->x = static_cast<float>((group * 73 + i * 37) % 768);
        o->y = static_cast<float>((group * 131 + i * 59) % 1300) - 300;
        o->scaleX = o->scaleY = 0.5f + 0.05f * static_cast<float>(i % 5);
        if (i % 10 == 0) {
          o->addEventListener(kf::EventType::EnterFrame, kf::Listener::of<&Drifter::onSpin>(&drifter));
        } else {
          o->addEventListener(kf::EventType::EnterFrame, kf::Listener::of<&Drifter::onFrame>(&drifter));
        }
        container->addChild(o);
      }
      stage.addChild(container);
    }

    auto labels = std::make_shared<kf::DisplayObject>();
    for (int i = 0; i < 50; ++i) {
      auto t = std::make_shared<kf::TextField>();
      t->style.font = i % 2 ? "Lato" : "Comfortaa";
      t->style.bold = i % 2 == 0;
      t->style.size = 22;
      t->style.color = 0xE8E6FF;
      t->fieldWidth = 140;
      t->setText("Song " + std::to_string(i + 1));
      t->x = 10.0f + 150.0f * static_cast<float>(i % 5);
      t->y = -320.0f + 130.0f * static_cast<float>(i / 5);
      labels->addChild(t);
    }
    stage.addChild(labels);
    nodes = countNodes(stage) - 1;
  }
};

void compositeFrames(benchmark::State& state, float keyStretch) {
  Scene scene(keyStretch);
  kf::SoftwareRenderer renderer;
  kf::Image image;
  scene.runtime.step();
  renderer.render(scene.runtime.stage(), image);  // warm: every raster made
  const uint64_t warm = kf::RasterCache::shared().rasterizations();
  for (auto _ : state) {
    scene.runtime.step();
    renderer.render(scene.runtime.stage(), image);
    benchmark::DoNotOptimize(image.pixels.data());
  }
  state.counters["nodes"] = scene.nodes;
  state.counters["items"] = static_cast<double>(renderer.drawList().items().size());
  state.counters["rasterised"] = static_cast<double>(kf::RasterCache::shared().rasterizations() - warm);
}
void BM_CompositeFrame_1080x1920(benchmark::State& state) {
  compositeFrames(state, 1);
}
BENCHMARK(BM_CompositeFrame_1080x1920)->Unit(benchmark::kMillisecond);

// The keys drawn 1.33 times as tall as their picture: sliced, their rounded ends kept.
void BM_CompositeFrameStretchedKeys_1080x1920(benchmark::State& state) {
  compositeFrames(state, 1.33f);
}
BENCHMARK(BM_CompositeFrameStretchedKeys_1080x1920)->Unit(benchmark::kMillisecond);

// A round of the catalogue's first song on a screen of the given size, played by the bot for a while.
struct Round {
  kf::Runtime runtime;
  std::shared_ptr<Game> game;

  static kf::Runtime::Options screen(int width, int height) {
    kf::Runtime::Options o;
    o.device.screenWidth = width;
    o.device.screenHeight = height;
    o.device.osDescription = "Linux";
    return o;
  }
  Round(int width, int height) : runtime(screen(width, height)) {
    kf::Artwork::setAssetDir(KEYFALL_SOURCE_DIR "/assets");
    DynEvent::reset();
    MMLManager::reset();
    game = std::make_shared<Game>(Songs::songInfo[0], 0);
    runtime.stage().addChild(game);
    game->buildScene();
    for (int i = 0; i < 90; ++i) advance();
  }
  ~Round() {
    game->destroyScene();
    game->removeFromParent();
    DynEvent::stopAllEventListeners();
  }
  void advance() {
    game->autoplayStep();
    runtime.step();
    MMLManager::takeStartedNotes();
  }
};

void BM_CompositeRound(benchmark::State& state, int width, int height) {
  Round round(width, height);
  kf::SoftwareRenderer renderer;
  kf::Image image;
  renderer.render(round.runtime.stage(), image);
  for (auto _ : state) {
    state.PauseTiming();
    round.advance();
    state.ResumeTiming();
    renderer.render(round.runtime.stage(), image);
    benchmark::DoNotOptimize(image.pixels.data());
  }
  state.counters["items"] = static_cast<double>(renderer.drawList().items().size());
  state.counters["lost"] = round.game->lost() ? 1 : 0;
}

// A sliced item as nine patches of its raster, each stretched onto its part of the box (as the window
// back end draws it).
void cairoSliced(cairo_t* cr, const kf::DrawItem& item) {
  const kf::SliceAxis across = kf::sliceAcross(item), down = kf::sliceDown(item);
  const double xs[4] = {across.out0, across.middleBegin(), across.middleEnd(), across.out1};
  const double ys[4] = {down.out0, down.middleBegin(), down.middleEnd(), down.out1};
  const double us[4] = {0, across.rasterMiddleBegin(), across.rasterMiddleEnd(), across.size};
  const double vs[4] = {0, down.rasterMiddleBegin(), down.rasterMiddleEnd(), down.size};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      const double w = us[i + 1] - us[i], h = vs[j + 1] - vs[j];
      if (xs[i + 1] <= xs[i] || ys[j + 1] <= ys[j] || w <= 0 || h <= 0) continue;
      cairo_identity_matrix(cr);
      cairo_translate(cr, xs[i], ys[j]);
      cairo_scale(cr, (xs[i + 1] - xs[i]) / w, (ys[j + 1] - ys[j]) / h);
      cairo_translate(cr, -us[i], -vs[j]);
      cairo_set_source_surface(cr, item.raster->surface, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
      cairo_rectangle(cr, us[i], vs[j], w, h);
      cairo_clip(cr);
      cairo_paint_with_alpha(cr, item.alpha);
      cairo_reset_clip(cr);
    }
  }
}

// The draw list replayed by Cairo alone: rasters as surface patterns through their transforms
// (bilinear), sliced rasters as nine patches, boxes as filled rectangles.
void cairoReplay(cairo_t* cr, const kf::DrawList& list) {
  cairo_identity_matrix(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  for (const kf::DrawItem& item : list.items()) {
    const kf::Matrix& m = item.toPixels;
    const cairo_matrix_t cm{m.a, m.b, m.c, m.d, m.tx, m.ty};
    cairo_set_matrix(cr, &cm);
    if (item.kind == kf::DrawItem::Kind::Sliced) {
      cairoSliced(cr, item);
      continue;
    }
    if (item.kind == kf::DrawItem::Kind::Raster) {
      cairo_set_source_surface(cr, item.raster->surface, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
      cairo_rectangle(cr, 0, 0, item.raster->width, item.raster->height);
      if (item.alpha >= 1) {
        cairo_fill(cr);
      } else {
        cairo_clip(cr);
        cairo_paint_with_alpha(cr, item.alpha);
        cairo_reset_clip(cr);
      }
      continue;
    }
    const uint32_t c = item.argb;
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                          ((c >> 24) & 0xFF) / 255.0 * item.alpha);
    cairo_rectangle(cr, item.rect.x, item.rect.y, item.rect.width, item.rect.height);
    cairo_fill(cr);
  }
  cairo_surface_flush(cairo_get_target(cr));
}

void BM_CairoRound(benchmark::State& state, int width, int height) {
  Round round(width, height);
  kf::DrawList list;
  kf::RasterCache& cache = kf::RasterCache::shared();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  const kf::Stage& stage = round.runtime.stage();
  for (auto _ : state) {
    state.PauseTiming();
    round.advance();
    state.ResumeTiming();
    cache.beginFrame();
    list.build(stage, stage.designToScreen(), width, height, cache);
    cairoReplay(cr, list);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  state.counters["items"] = static_cast<double>(list.items().size());
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
// Named by size (CompositeRound/1080x1920), the two alternating, so that they run side by side.
const bool kRoundsRegistered = [] {
  for (const auto& [w, h] : {std::pair{640, 1136}, std::pair{1080, 1920}, std::pair{1242, 2688}}) {
    const std::string size = "/" + std::to_string(w) + "x" + std::to_string(h);
    for (const auto& [name, fn] :
         {std::pair{"CompositeRound", &BM_CompositeRound}, std::pair{"CairoRound", &BM_CairoRound}}) {
      benchmark::RegisterBenchmark((name + size).c_str(), fn, w, h)->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

void BM_UpdateOnly(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) scene.runtime.step();
  state.counters["nodes"] = scene.nodes;
}
BENCHMARK(BM_UpdateOnly)->Unit(benchmark::kMicrosecond);

void BM_RasteriseLoadingScene_1080x1920(benchmark::State& state) {
  kf::Artwork::setAssetDir(KEYFALL_SOURCE_DIR "/assets");
  auto art = kf::Artwork::load("loadingScene");
  kf::Stage stage;
  stage.setScreenSize(1080, 1920);
  if (art) stage.addChild(art.value());
  kf::SoftwareRenderer renderer;
  kf::Image image;
  for (auto _ : state) {
    kf::RasterCache::shared().clear();
    renderer.render(stage, image);
  }
}
BENCHMARK(BM_RasteriseLoadingScene_1080x1920)->Unit(benchmark::kMillisecond);

void BM_LoadWindowArtwork(benchmark::State& state) {
  kf::Artwork::setAssetDir(KEYFALL_SOURCE_DIR "/assets");
  for (auto _ : state) {
    kf::Artwork::clearCache();
    auto art = kf::Artwork::load("popUpWindow");
    if (!art) state.SkipWithError(art.error().message.c_str());
    benchmark::DoNotOptimize(art);
  }
}
BENCHMARK(BM_LoadWindowArtwork)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
