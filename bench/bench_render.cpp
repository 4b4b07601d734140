// Composite frames of the software renderer (headless screenshots) at 1080 by 1920: a scene of 300
// display objects (the loading scene's sky, record and bar; 24 tiles; 200 small notes that fall every
// frame, one in ten also turning; 50 text fields; their containers), one frame = Runtime::step plus
// the composite.
// Also the cold start: rasterising the loading scene once, and reading the largest symbol file (the
// windows) from scratch.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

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
