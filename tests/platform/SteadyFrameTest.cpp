// A steady frame allocates nothing: counts every global allocation while frames run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/Clip.h"
#include "platform/Picture.h"
#include "platform/Runtime.h"

// The replacement pair below matches; GCC cannot see that once it inlines them into this file.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace kf {
namespace {

struct Spinner {
  void onFrame(const Event& e) { e.currentTarget->rotation += 1; }
  void onClick(const Event& e) { e.currentTarget->alpha = 0.5f; }
};

TEST(SteadyFrame, StepAndInputAllocateNothingOnceWarm) {
  Runtime rt({});
  Spinner spinner;
  std::vector<DisplayObject*> nodes;
  for (int i = 0; i < 100; ++i) {
    auto o = std::make_shared<DisplayObject>();
    o->picture = Picture::box({0, 0, 50, 50}, 0xFFFFFFFF);
    o->x = static_cast<float>(i % 10 * 60);
    o->y = static_cast<float>(i / 10 * 60);
    nodes.push_back(rt.stage().addChild(o));
    o->addEventListener(EventType::EnterFrame, Listener::of<&Spinner::onFrame>(&spinner));
    o->addEventListener(EventType::Click, Listener::of<&Spinner::onClick>(&spinner));
  }
  auto clip = std::make_shared<Clip>();
  for (int f = 0; f < 3; ++f) clip->addFrame(std::make_shared<DisplayObject>());
  rt.stage().addChild(clip);
  clip->play();
  int ticks = 0;
  rt.timers().setInterval(100, [&ticks] { ++ticks; });

  auto frame = [&](int i) {
    if (i % 20 == 0) rt.tweens().to(*nodes[static_cast<size_t>(i % 100)], {{TweenProperty::X, 5}}, 0.2f);
    if (i % 7 == 0) {
      rt.stage().touchDown({25, 25}, 0);
      rt.stage().touchMove({30, 30}, 0);
      rt.stage().touchUp({30, 30}, 0);
    }
    rt.step();
  };
  for (int i = 0; i < 120; ++i) frame(i);  // warm: pools and lists reach their size
  counting = true;
  for (int i = 0; i < 600; ++i) frame(i);
  counting = false;
  EXPECT_EQ(allocations.load(), 0);
  EXPECT_GT(ticks, 50);
}

}  // namespace
}  // namespace kf
