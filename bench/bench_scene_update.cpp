// One frame update (Runtime::step) of a scene of 300 display objects, each with a frame listener,
// a few of them tweening and a clip playing, with the pointer resting on the stage.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/Clip.h"
#include "platform/Picture.h"
#include "platform/Runtime.h"

namespace {

struct Mover {
  float speed = 1;
  void onFrame(const kf::Event& e) {
    e.currentTarget->y += speed;
    if (e.currentTarget->y > 1024) e.currentTarget->y = 0;
  }
};

void BM_SceneUpdate(benchmark::State& state) {
  kf::Runtime rt({});
  auto picture = kf::Picture::box({0, 0, 192, 256}, 0xFF101018, 8);
  std::vector<std::unique_ptr<Mover>> movers;
  std::vector<kf::DisplayObject*> nodes;
  // 20 rows of 15 nodes: a container each, 14 children.
  for (int row = 0; row < 20; ++row) {
    auto container = std::make_shared<kf::DisplayObject>();
    kf::DisplayObject* parent = rt.stage().addChild(container);
    nodes.push_back(parent);
    for (int i = 0; i < 14; ++i) {
      auto o = std::make_shared<kf::DisplayObject>();
      o->picture = picture;
      o->x = static_cast<float>(i * 50);
      nodes.push_back(parent->addChild(o));
    }
  }
  for (size_t i = 0; i < nodes.size(); ++i) {
    movers.push_back(std::make_unique<Mover>());
    movers.back()->speed = 1.0f + static_cast<float>(i % 7);
    nodes[i]->addEventListener(kf::EventType::EnterFrame,
                               kf::Listener::of<&Mover::onFrame>(movers.back().get()));
  }
  auto clip = std::make_shared<kf::Clip>();
  for (int f = 0; f < 4; ++f) clip->addFrame(std::make_shared<kf::DisplayObject>());
  rt.stage().addChild(clip);
  clip->play();
  rt.stage().touchMove({384, 512}, 0);

  int64_t frame = 0;
  for (auto _ : state) {
    // Keep a few tweens going: restart them every second.
    if (frame++ % 60 == 0) {
      for (int i = 0; i < 8; ++i) {
        rt.tweens().to(*nodes[static_cast<size_t>(i * 30)], {{kf::TweenProperty::Alpha, 0.5f}}, 0.9f,
                       kf::Ease::SineOut);
      }
    }
    rt.step();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(nodes.size()));
}
BENCHMARK(BM_SceneUpdate);

}  // namespace

BENCHMARK_MAIN();
