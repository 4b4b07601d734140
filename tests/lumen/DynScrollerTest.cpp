#include "lumen/DynScroller.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "lumen/DynEvent.h"
#include "platform/Picture.h"
#include "platform/Runtime.h"
#include "support/CountingAllocator.h"

namespace {

constexpr int kSpacing = 130;  // entries are 120 high, one every 130 units
constexpr int kTop = 100;      // the list's set-up position
constexpr int kWindow = 774;   // 1024 - 250
constexpr int kLastIndex = 109;
constexpr float kBottom = kTop + kWindow - (kLastIndex + 1) * kSpacing;  // -13426

// A song-list-like list on a 768 by 1024 stage: ten placed entry views (only eight are taken), each with
// a "button" at its right end, and an indicator; 110 entries. The fill callback notes the index each
// pool view shows, without allocating.
class DynScrollerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DynEvent::reset();
    kf::Runtime::Options o;
    o.device.screenWidth = 768;
    o.device.screenHeight = 1024;
    runtime = std::make_unique<kf::Runtime>(o);
    runtime->stage().setScreenSize(768, 1024);
    auto scene = std::make_shared<kf::DisplayObject>();
    auto placed = std::make_shared<kf::DisplayObject>();
    placed->name = "menu";
    placed->y = kTop;
    for (int i = 0; i < 10; ++i) {
      auto entry = std::make_shared<kf::DisplayObject>();
      entry->name = "item" + std::to_string(i);
      entry->picture = kf::Picture::box({0, 0, 768, 120}, 0xFF1A1550);
      entry->y = static_cast<float>(i * kSpacing);
      auto button = std::make_shared<kf::DisplayObject>();
      button->name = "button";
      button->picture = kf::Picture::box({-80, -40, 160, 80}, 0xFFFFC845);
      button->x = 640;
      button->y = 60;
      entry->addChild(button);
      placed->addChild(entry);
    }
    auto indicator = std::make_shared<kf::DisplayObject>();
    indicator->name = "indicator";
    indicator->picture = kf::Picture::box({750, 0, 10, 40}, 0xFF7A4FD0);
    placed->addChild(indicator);
    scene->addChild(placed);
    runtime->stage().addChild(scene);
    list = DynScroller::standIn(*placed);
    ASSERT_NE(list, nullptr);
    setUp();
  }
  void TearDown() override {
    DynEvent::stopAllEventListeners();
    runtime.reset();
  }

  // init and activation as an owning screen does them, optionally at a remembered position.
  void setUp(float remembered = kTop, int lastIndex = kLastIndex) {
    list->deactivate();
    runtime->tweens().killTweensOf(*list);
    list->y = kTop;
    list->currentY = 0;
    shown.fill(-1);
    list->init(
        lastIndex, kWindow,
        [this](kf::DisplayObject& entry, int index) { shown[poolPosition(entry)] = index; },
        [this](kf::DisplayObject& element) { selected = &element; });
    list->setCustomInitialY(remembered);
    list->activateHorizontalScroll();
  }
  size_t poolPosition(const kf::DisplayObject& entry) const {
    for (size_t i = 0; i < list->itens.size(); ++i) {
      if (list->itens[i] == &entry) return i;
    }
    return shown.size() - 1;
  }

  void frames(int n) {
    for (int i = 0; i < n; ++i) runtime->step();
  }
  void down(float y, float x = 300) { runtime->stage().touchDown({x, y}, 0); }
  void move(float y, float x = 300) { runtime->stage().touchMove({x, y}, 0); }
  void up(float y, float x = 300) { runtime->stage().touchUp({x, y}, 0); }

  // Every visible entry shows the index that belongs at its place, and the pool shows consecutive
  // indices from firstItemIDPointer; returns the last index shown (or -1).
  int checkEntries() const {
    int last = -1;
    const int n = static_cast<int>(list->itens.size());
    for (int i = 0; i < n; ++i) {
      const kf::DisplayObject* entry = list->itens[static_cast<size_t>((list->firstItemIndex + i) % n)];
      const int index = list->firstItemIDPointer + i;
      if (index > list->totalItens) {
        EXPECT_FALSE(entry->visible) << "index " << index;
        continue;
      }
      EXPECT_TRUE(entry->visible) << "index " << index;
      EXPECT_EQ(shown[poolPosition(*entry)], index);
      EXPECT_FLOAT_EQ(entry->y, static_cast<float>(index * kSpacing));
      last = index;
    }
    return last;
  }
  // The stage y of a pool entry's button centre.
  float buttonY(int poolIndex) const {
    return list->itens[static_cast<size_t>(poolIndex)]->getChildByName("button")->localToGlobal({0, 0}).y;
  }

  std::unique_ptr<kf::Runtime> runtime;
  DynScroller* list = nullptr;
  std::array<int, 9> shown{};
  kf::DisplayObject* selected = nullptr;
};

TEST_F(DynScrollerTest, ThePoolIsAtMostEightPlacedViewsAndAShortListHidesTheRest) {
  EXPECT_EQ(list->name, "menu");
  ASSERT_EQ(list->itens.size(), 8u) << "item8 and item9 are never taken";
  EXPECT_EQ(list->itemHeight, 120);
  EXPECT_EQ(list->itemSpacing, kSpacing);
  EXPECT_EQ(list->totalHeight, 110 * kSpacing);
  EXPECT_EQ(checkEntries(), 7);

  setUp(kTop, 2);
  EXPECT_EQ(checkEntries(), 2) << "three entries, five views hidden";
  down(500);
  move(200);
  frames(3);
  up(200);
  frames(60);
  EXPECT_FLOAT_EQ(list->y, kTop) << "a list that fits rests at its top";
}

TEST_F(DynScrollerTest, APressReleasedInItsOwnFrameLeavesTheVelocityAsItWas) {
  for (double running : {-30.0, 0.0, 12.5}) {
    SCOPED_TRACE(running);
    setUp(-5000);
    list->velocityY = running;
    down(500);
    up(540);
    EXPECT_EQ(list->velocityY, running);
    EXPECT_EQ(list->currentState, DynScroller::STATE_IDLE);
  }
}

TEST_F(DynScrollerTest, APressHeldStillElevenFramesIsADragThatSelectsOnRelease) {
  const float at = buttonY(2);
  down(at, 640);
  kf::DisplayObject* button = list->itens[2]->getChildByName("button");
  EXPECT_FLOAT_EQ(button->scaleX, 0.8f);
  frames(10);
  EXPECT_EQ(list->currentState, DynScroller::STATE_SWIPING);
  frames(1);
  EXPECT_EQ(list->currentState, DynScroller::STATE_SCROLLING);
  up(at, 640);
  EXPECT_EQ(selected, button);
  EXPECT_FLOAT_EQ(button->scaleX, 1);
  EXPECT_EQ(list->velocityY, 0);
  frames(10);
  EXPECT_FLOAT_EQ(list->y, kTop);
}

TEST_F(DynScrollerTest, ADragMovesTheListTwoAndAHalfTimesTheFingerThenFlings) {
  setUp(-5000);
  down(600);
  move(560);
  frames(10);
  EXPECT_FLOAT_EQ(list->y, -5000) << "nothing moves before the press is a drag";
  frames(1);
  for (int i = 1; i <= 4; ++i) {
    move(560 - 25.0f * static_cast<float>(i));
    frames(1);
  }
  EXPECT_FLOAT_EQ(list->y, -5250) << "100 units of finger, 250 of list";
  EXPECT_EQ(list->deltaY, 148);  // each step leaves 37.5, summed and truncated
  EXPECT_EQ(list->lastDy, 37);
  up(460);
  EXPECT_NEAR(list->velocityY, -148.0 / 6, 1e-9) << "the travel over the drag's frames plus one";
  checkEntries();

  // A finger that rests before it lifts leaves no fling.
  setUp(-5000);
  down(600);
  frames(11);
  move(500);
  frames(2);
  up(500);
  EXPECT_EQ(list->velocityY, 0);
}

TEST_F(DynScrollerTest, AFlickAddsToAFlingAlongItOrAFasterOneAgainstItElseReplacesIt) {
  // A fling runs while the finger flicks for four frames. The fling carries the list (at -40 a frame,
  // 143 units; at -166.7, 596) under the finger meanwhile: the flick is the finger's travel on the
  // screen, 2.5 times it over the four frames, whatever the list did under it.
  struct Case {
    const char* what;
    double fling;
    float fingerTravel;
    double velocity;
  };
  const Case cases[] = {
      {"a flick along the fling speeds it up", -40, -100, -29.401 - 62},
      {"a weaker flick against it slows it", -40, 40, -29.401 + 25},
      {"a stronger flick against it reverses it", -40, 100, 62},
      {"the sum is capped at 210", -40, -400, -210},
      {"a flick along a fast fling speeds it up", -166.7, -100, -122.529 - 62},
      {"a weak flick against a fast fling slows it", -166.7, 20, -122.529 + 12},
      {"from rest the flick is the velocity", 0, -100, -62},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setUp(-5000);
    list->velocityY = c.fling;
    down(500);
    move(500 + c.fingerTravel);
    frames(4);
    up(500 + c.fingerTravel);
    EXPECT_NEAR(list->velocityY, c.velocity, 0.01);
    EXPECT_EQ(list->maxVelocityY, 210);
  }

  // Flick after flick up the list: each one carries it further down its entries, never back.
  setUp(-3000);
  float last = list->y;
  for (int flick = 1; flick <= 6; ++flick) {
    SCOPED_TRACE(flick);
    down(600);
    move(500);
    frames(4);
    up(500);
    EXPECT_LT(list->velocityY, 0);
    frames(3);
    EXPECT_LT(list->y, last);
    last = list->y;
  }
}

TEST_F(DynScrollerTest, APressOnAListStillFlyingSelectsNothing) {
  // The press and its release in one frame: a tap, which leaves the fling as it is.
  struct Case {
    double fling;
    bool selects;
  };
  const Case cases[] = {{0, true}, {-3, true}, {2.5, true}, {-3.5, false}, {-40, false}, {166, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fling);
    setUp(-5000);
    selected = nullptr;
    list->velocityY = c.fling;
    const int pool = (list->firstItemIndex + 2) % static_cast<int>(list->itens.size());
    const float at = buttonY(pool);
    down(at, 640);
    up(at, 640);
    EXPECT_EQ(selected != nullptr, c.selects);
    EXPECT_EQ(list->velocityY, c.fling);
    for (kf::DisplayObject* entry : list->itens) EXPECT_FLOAT_EQ(entry->getChildByName("button")->scaleX, 1);
  }

  // Three frames into a flick's fling the list still flies: a tap there stops nothing and buys nothing.
  setUp(-5000);
  selected = nullptr;
  down(600);
  move(400);
  frames(3);
  up(400);
  frames(3);
  const float at = buttonY(list->firstItemIndex) + kSpacing * 3;
  down(at, 640);
  frames(1);
  up(at, 640);
  EXPECT_EQ(selected, nullptr);
  EXPECT_LT(list->velocityY, -100);
}

TEST_F(DynScrollerTest, AnEntryWhoseLookJustChangedTakesNoPressForThreeTenthsOfASecond) {
  // At 60 frames a second: 17 frames are 283 ms, 18 are 300.
  struct Case {
    int framesAfter;
    int pool;  // the entry tapped
    bool selects;
  };
  const Case cases[] = {{0, 2, false}, {17, 2, false}, {18, 2, true}, {0, 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.framesAfter << " frames, entry " << c.pool);
    setUp();
    selected = nullptr;
    list->lookChanged(*list->itens[2]);
    frames(c.framesAfter);
    const float at = buttonY(c.pool);
    down(at, 640);
    up(at, 640);
    EXPECT_EQ(selected != nullptr, c.selects);
    EXPECT_FLOAT_EQ(list->itens[static_cast<size_t>(c.pool)]->getChildByName("button")->scaleX, 1);
  }
}

TEST_F(DynScrollerTest, TheWheelMovesTheListAsADragWithTheSameLimitsAndEscapes) {
  struct Case {
    const char* what;
    float from, wheel;
    float moved;  // right after the wheel: 2.5 times it, as a drag of that much finger
    float rests;  // 0.6 s on
  };
  const Case cases[] = {
      {"down the list", -5000, -40, -5100, -5100},
      {"back up", -5000, 40, -4900, -4900},
      {"past the top, back to it", kTop, 40, kTop + 100, kTop},
      {"past the bottom, back to it", kBottom, -40, kBottom - 100, kBottom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setUp(c.from);
    list->velocityY = -20;
    runtime->stage().wheel({300, 500}, c.wheel);
    EXPECT_FLOAT_EQ(list->y, c.moved);
    EXPECT_EQ(list->velocityY, 0) << "the wheel stops a fling";
    frames(37);
    EXPECT_FLOAT_EQ(list->y, c.rests);
    checkEntries();
  }

  // A finger on the list, or a window above it, takes the wheel's turn.
  setUp(-5000);
  down(500);
  runtime->stage().wheel({300, 500}, -40);
  EXPECT_FLOAT_EQ(list->y, -5000);
  up(500);
  list->takesPresses = [] { return false; };
  runtime->stage().wheel({300, 500}, -40);
  EXPECT_FLOAT_EQ(list->y, -5000);
  list->takesPresses = {};
}

TEST_F(DynScrollerTest, PastTheFirstOrTheLastEntryTheListEscapesToItsLimitOverSixTenthsOfASecond) {
  // Pulled down at the top.
  down(500);
  frames(11);
  move(540);
  frames(2);
  EXPECT_FLOAT_EQ(list->y, kTop + 100);
  up(540);
  EXPECT_EQ(list->currentState, DynScroller::STATE_IDLE);
  frames(18);
  EXPECT_GT(list->y, kTop);
  EXPECT_LT(list->y, kTop + 100);
  frames(19);
  EXPECT_FLOAT_EQ(list->y, kTop);

  // Flung up past the last entry.
  setUp(kBottom + 200);
  down(600);
  move(400);
  frames(3);
  up(400);
  EXPECT_EQ(list->velocityY, -166);
  frames(2);
  EXPECT_LT(list->y, kBottom);
  EXPECT_EQ(list->velocityY, 0) << "the escape ends the fling";
  frames(37);
  EXPECT_FLOAT_EQ(list->y, kBottom);
  EXPECT_EQ(checkEntries(), kLastIndex);

  // A slow fling back from past the top that dies short of it still ends at the top.
  setUp(kTop);
  list->y = kTop + 80;
  list->velocityY = -3;
  frames(60);
  EXPECT_FLOAT_EQ(list->y, kTop);

  // A press stops an escape where it is; a tap leaves nothing hanging past the end.
  setUp(kTop);
  down(500);
  frames(11);
  move(540);
  frames(2);
  up(540);
  frames(9);
  down(540);
  frames(1);
  const float stopped = list->y;
  EXPECT_GT(stopped, kTop);
  frames(8);
  EXPECT_FLOAT_EQ(list->y, stopped);
  EXPECT_EQ(list->currentState, DynScroller::STATE_SWIPING);
  up(540);
  frames(37);
  EXPECT_FLOAT_EQ(list->y, kTop);
}

TEST_F(DynScrollerTest, ARememberedPositionOpensTheListWithinItsLimitsShowingThatPlace) {
  struct Case {
    const char* what;
    float remembered;
    float y;
    int first;     // firstItemIDPointer
    int last;      // the last index shown
    float marker;  // the indicator's stage y
  };
  const Case cases[] = {
      {"below the top", kTop + 500, kTop, 0, 7, kTop},
      {"just below the top", kTop - 100, kTop - 100, 0, 7, kTop + 774 * 100.0f / 13526},
      {"in between", -5000, -5000, 38, 45, kTop + 774 * 5100.0f / 13526},
      {"beyond the bottom", -20000, kBottom, 103, kLastIndex, kTop + kWindow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setUp(c.remembered);
    EXPECT_FLOAT_EQ(list->y, c.y);
    EXPECT_EQ(list->firstItemIDPointer, c.first);
    EXPECT_EQ(checkEntries(), c.last);
    EXPECT_NEAR(list->indicator->localToGlobal({0, 0}).y, c.marker, 0.01);
    frames(2);
    EXPECT_FLOAT_EQ(list->y, c.y) << "it rests there";
    EXPECT_EQ(checkEntries(), c.last);
  }
}

TEST_F(DynScrollerTest, APointerOutCancelsTheSelection) {
  // The finger slides off the button.
  down(buttonY(1), 640);
  kf::DisplayObject* button = list->itens[1]->getChildByName("button");
  move(buttonY(1), 300);
  EXPECT_EQ(list->selectedObj, nullptr);
  EXPECT_FLOAT_EQ(button->scaleX, 1);
  up(buttonY(1), 300);
  EXPECT_EQ(selected, nullptr);

  // A fling slow enough to take the press carries the button away from under a resting finger, pressed
  // near its lower edge.
  setUp(-5000);
  list->velocityY = -3;
  const int pool = list->firstItemIndex;
  const float at = buttonY(pool) + 130 * 2 + 35;
  down(at, 640);
  ASSERT_NE(list->selectedObj, nullptr);
  frames(2);
  EXPECT_EQ(list->selectedObj, nullptr);
  up(at, 640);
  EXPECT_EQ(selected, nullptr);
}

TEST_F(DynScrollerTest, AFlingThroughTheWholeListRecyclesWithoutAllocating) {
  // Warm-up: the first snap-back makes the tween the later ones reuse.
  down(500);
  frames(11);
  move(540);
  frames(1);
  up(540);
  frames(40);

  int flicks = 0;
  {
    testsupport::CountAllocations counting;
    while (list->y > kBottom + 1 && flicks < 40) {
      down(700);
      move(500);
      frames(2);
      up(500);
      ++flicks;
      for (int i = 0; i < 60 && list->velocityY != 0; ++i) {
        frames(1);
      }
    }
    frames(40);
    EXPECT_EQ(counting.count(), 0);
  }
  EXPECT_FLOAT_EQ(list->y, kBottom);
  EXPECT_EQ(checkEntries(), kLastIndex);
  EXPECT_EQ(list->firstItemIDPointer, kLastIndex - 7);
}

TEST_F(DynScrollerTest, ListenersLiveUnderTheScrollerContext) {
  int mine = 0;
  for (const DynEventStruct& r : DynEvent::records()) mine += r.context == DynScroller::context ? 1 : 0;
  EXPECT_EQ(mine, 5);
  list->deactivate();
  EXPECT_TRUE(DynEvent::records().empty());
  list->activate();
  list->parent()->removeChild(list);  // a list that goes while the stage stays leaves nothing behind
  EXPECT_TRUE(DynEvent::records().empty());
  down(500);
  frames(2);
  up(500);
}

}  // namespace
