// A steady frame allocates nothing: counts every allocation while frames run.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <new>

#include "platform/Clip.h"
#include "platform/Picture.h"
#include "platform/Runtime.h"
#include "support/CountingAllocator.h"

namespace kf {
namespace {

// The handlers only write numbers on the node they were called for, so they add no allocations of
// their own to the count.
struct Spinner {
  void onFrame(const Event& e) { e.currentTarget->rotation += 1; }
  void onClick(const Event& e) { e.currentTarget->alpha = 0.5f; }
};

// Otherwise every test that expects no allocation would pass for nothing. The pointers go through a
// volatile so that the compiler cannot drop the allocations.
TEST(SteadyFrame, TheCounterSeesEveryWayToAllocate) {
  static void* volatile sink = nullptr;
  // The C libraries' ways in, each released the way it was made.
  const auto release = [](void* p) { std::free(p); };
  // Lambdas without captures convert to plain function pointers, so walking this table needs no
  // function wrapper that might itself allocate.
  const struct {
    const char* name;
    void* (*allocate)();
    void (*release)(void*);
  } ways[] = {
      {"new", [] { return static_cast<void*>(new int(7)); }, [](void* p) { delete static_cast<int*>(p); }},
      {"aligned new", [] { return static_cast<void*>(new (std::align_val_t{64}) int[4]); },
       [](void* p) { operator delete[](p, std::align_val_t{64}); }},
      {"malloc", [] { return std::malloc(16); }, release},
      {"calloc", [] { return std::calloc(4, 4); }, release},
      {"realloc", [] { return std::realloc(nullptr, 16); }, release},
      {"memalign", [] { return memalign(64, 16); }, release},
      {"aligned_alloc", [] { return std::aligned_alloc(64, 64); }, release},
      {"posix_memalign",
       [] {
         void* p = nullptr;
         // When posix_memalign fails, p cannot be relied on, so null is returned in its place.
         return posix_memalign(&p, 64, 16) == 0 ? p : nullptr;
       },
       release},
  };
  for (const auto& way : ways) {
    // A new scope for each way starts counting from zero, so one missed way cannot be hidden by
    // another that counted twice.
    testsupport::CountAllocations scope;
    sink = way.allocate();
    EXPECT_EQ(scope.count(), 1) << way.name;
    way.release(sink);
  }
  testsupport::CountAllocations scope;
  sink = std::malloc(16);
  // Growing the block counts as one more allocation and freeing counts as none, which makes two
  // with the malloc.
  sink = std::realloc(sink, 4096);
  std::free(sink);
  EXPECT_EQ(scope.count(), 2) << "a scope adds up";
}

TEST(SteadyFrame, StepAndInputAllocateNothingOnceWarm) {
  Runtime rt({});
  Spinner spinner;
  std::vector<DisplayObject*> nodes;
  for (int i = 0; i < 100; ++i) {
    auto o = std::make_shared<DisplayObject>();
    o->picture = Picture::box({0, 0, 50, 50}, 0xFFFFFFFF);
    // Lays the nodes out ten to a row at steps of 60, so 50-unit boxes start with gaps of 10. Node
    // 37 goes to x 420, y 180.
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
    // Starts a tween every 20 frames. At 0.2 s it lasts 12 frames, so it has ended before the next
    // one starts, and tweens keep being made and finished during the count.
    if (i % 20 == 0) rt.tweens().to(*nodes[static_cast<size_t>(i % 100)], {{TweenProperty::X, 5}}, 0.2f);
    if (i % 7 == 0) {
      rt.stage().touchDown({25, 25}, 0);
      rt.stage().touchMove({30, 30}, 0);
      rt.stage().touchUp({30, 30}, 0);
    }
    rt.step();
  };
  // In 120 frames each of the five tweened nodes, 0, 20, 40, 60 and 80, has had a turn.
  for (int i = 0; i < 120; ++i) frame(i);  // warm: pools and lists reach their size
  long made = 0;
  {
    testsupport::CountAllocations scope;
    for (int i = 0; i < 600; ++i) frame(i);
    // Read inside the scope and checked outside it, so that the assertion's own work is not
    // counted.
    made = scope.count();
  }
  EXPECT_EQ(made, 0);
  // Proves the timer really ran: 720 frames are 12 seconds, or about 120 ticks of 100 ms.
  EXPECT_GT(ticks, 50);
}

}  // namespace
}  // namespace kf
