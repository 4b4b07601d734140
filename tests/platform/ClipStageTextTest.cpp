#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Clip.h"
#include "platform/Picture.h"
#include "platform/Runtime.h"
#include "platform/Stage.h"
#include "platform/TextField.h"

namespace kf {
namespace {

// --- Clips ---

// Three frames, each with one part named "part<n>"; frame 2 is labelled "hover".
std::shared_ptr<Clip> makeClip() {
  auto clip = std::make_shared<Clip>();
  clip->name = "clip";
  for (int i = 1; i <= 3; ++i) {
    auto frame = std::make_shared<DisplayObject>();
    auto part = std::make_shared<DisplayObject>();
    part->name = "part" + std::to_string(i);
    part->picture = Picture::box({0, 0, 10.0f * i, 10}, 0xFFFFFFFF);
    frame->addChild(part);
    clip->addFrame(frame, i == 2 ? "hover" : "");
  }
  return clip;
}

TEST(Clip, FramesLabelsAndClamping) {
  Clip empty;
  EXPECT_EQ(empty.currentFrame(), 0);
  empty.gotoAndStop(3);
  EXPECT_EQ(empty.currentFrame(), 0);

  auto clip = makeClip();
  EXPECT_EQ(clip->currentFrame(), 1);
  EXPECT_EQ(clip->totalFrames(), 3);
  EXPECT_NE(clip->getChildByName("part1"), nullptr);
  EXPECT_EQ(clip->getChildByName("part2"), nullptr);  // not the current frame
  EXPECT_EQ(clip->getChildByName("part1")->parent(), clip.get());

  clip->gotoAndStop("hover");
  EXPECT_EQ(clip->currentFrame(), 2);
  EXPECT_EQ(clip->currentLabel(), "hover");
  EXPECT_EQ(clip->findByName("part2"), clip->getChildByName("part2"));
  EXPECT_FLOAT_EQ(clip->width(), 20);
  clip->gotoAndStop("nowhere");
  EXPECT_EQ(clip->currentFrame(), 2);
  clip->gotoAndStop(99);
  EXPECT_EQ(clip->currentFrame(), 3);
  clip->gotoAndStop(-1);
  EXPECT_EQ(clip->currentFrame(), 1);
  EXPECT_EQ(clip->frameContent(4), nullptr);
}

TEST(Clip, CodeChildrenStayAboveFrameParts) {
  auto clip = makeClip();
  auto extra = std::make_shared<DisplayObject>();
  extra->name = "extra";
  clip->addChild(extra);
  clip->gotoAndStop(3);
  std::vector<std::string> order;
  clip->forEachChild([&](DisplayObject& c) { order.push_back(c.name); });
  EXPECT_EQ(order, (std::vector<std::string>{"part3", "extra"}));
}

TEST(Clip, PlayingClipsOnTheStageAdvanceAndLoop) {
  Runtime rt({});
  auto onStage = makeClip();
  auto offStage = makeClip();
  rt.stage().addChild(onStage);
  onStage->play();
  offStage->play();
  std::vector<int> frames;
  for (int i = 0; i < 4; ++i) {
    rt.step();
    frames.push_back(onStage->currentFrame());
  }
  EXPECT_EQ(frames, (std::vector<int>{2, 3, 1, 2}));
  EXPECT_EQ(offStage->currentFrame(), 1);
  onStage->stop();
  rt.step();
  EXPECT_EQ(onStage->currentFrame(), 2);
  onStage->nextFrame();
  onStage->nextFrame();
  EXPECT_EQ(onStage->currentFrame(), 3);  // stopped: no wrap
  onStage->gotoAndPlay(3);
  rt.step();
  EXPECT_EQ(onStage->currentFrame(), 1);
}

// The stage keeps its playing clips in a list of its own: whatever joins, leaves or moves them, the
// clips that play on the stage are the ones that advance, once a frame.
TEST(Clip, APlayingClipAdvancesWhereverItIsOnTheStageAndOnlyThere) {
  Runtime rt({});
  // A clip deep in the tree, and one inside frame 2 of an outer clip (on the stage with that frame).
  auto holder = std::make_shared<DisplayObject>();
  auto deep = makeClip();
  holder->addChild(std::make_shared<DisplayObject>())->addChild(deep);
  auto inner = makeClip();
  auto outer = std::make_shared<Clip>();
  outer->addFrame(nullptr);
  auto second = std::make_shared<DisplayObject>();
  second->addChild(inner);
  outer->addFrame(second);
  deep->play();
  inner->play();
  rt.stage().addChild(holder);
  rt.stage().addChild(outer);
  EXPECT_EQ(rt.stage().playingClipCount(), 1);
  rt.step();
  EXPECT_EQ(deep->currentFrame(), 2);
  EXPECT_EQ(inner->currentFrame(), 1);  // frame 1 of outer is showing: inner is not on the stage

  // The outer clip's frame 2 brings inner onto the stage, its frame 1 takes it off again.
  outer->gotoAndStop(2);
  EXPECT_EQ(rt.stage().playingClipCount(), 2);
  rt.step();
  EXPECT_EQ(inner->currentFrame(), 2);
  outer->gotoAndStop(1);
  EXPECT_EQ(rt.stage().playingClipCount(), 1);
  rt.step();
  EXPECT_EQ(inner->currentFrame(), 2);

  EXPECT_EQ(deep->currentFrame(), 1);  // three frames: looped

  // Taken off the stage, a playing clip rests; back on it, it goes on, once a frame.
  Stage elsewhere;
  DisplayObject::Ptr kept = deep->parent()->removeChild(deep.get());
  EXPECT_EQ(rt.stage().playingClipCount(), 0);
  rt.step();
  EXPECT_EQ(deep->currentFrame(), 1);
  elsewhere.addChild(kept);  // another stage, never run
  EXPECT_EQ(elsewhere.playingClipCount(), 1);
  rt.step();
  EXPECT_EQ(deep->currentFrame(), 1);
  holder->addChild(kept);
  holder->addChild(kept);  // already there: no second entry
  EXPECT_EQ(elsewhere.playingClipCount(), 0);
  EXPECT_EQ(rt.stage().playingClipCount(), 1);
  rt.step();
  EXPECT_EQ(deep->currentFrame(), 2);

  // Stopped, played and stopped again between two frames: it rests.
  deep->stop();
  deep->play();
  deep->stop();
  EXPECT_EQ(rt.stage().playingClipCount(), 0);
  rt.step();
  EXPECT_EQ(deep->currentFrame(), 2);
}

TEST(Clip, AClipOutlivesTheStageItPlayedOn) {
  auto clip = makeClip();
  {
    Runtime rt({});
    rt.stage().addChild(clip);
    clip->play();
    rt.step();
  }
  EXPECT_EQ(clip->stage(), nullptr);
  EXPECT_TRUE(clip->isPlaying());
  Runtime again({});
  again.stage().addChild(clip);
  again.step();
  EXPECT_EQ(clip->currentFrame(), 3);
  EXPECT_EQ(again.stage().playingClipCount(), 1);
  clip->removeFromParent();
  EXPECT_EQ(again.stage().playingClipCount(), 0);
}

TEST(Clip, OnlyTheCurrentFramesPartsAreOnTheStage) {
  auto stage = std::make_shared<Stage>();
  auto clip = makeClip();
  DisplayObject* second = clip->frameContent(2)->childAt(0);
  static int added = 0;
  added = 0;
  second->addEventListener(EventType::AddedToStage, Listener::of([](const Event&) { ++added; }));
  stage->addChild(clip);
  EXPECT_EQ(second->stage(), nullptr);
  clip->gotoAndStop(2);
  EXPECT_EQ(second->stage(), stage.get());
  EXPECT_EQ(added, 1);
  clip->gotoAndStop(1);
  EXPECT_EQ(second->stage(), nullptr);

  // A part moved out of its frame leaves it for good.
  auto other = std::make_shared<DisplayObject>();
  DisplayObject* first = clip->getChildByName("part1");
  other->addChild(first->self());
  EXPECT_EQ(first->parent(), other.get());
  EXPECT_EQ(clip->getChildByName("part1"), nullptr);
}

// --- Stage fit ---

TEST(StageFit, FullWidthBottomAligned) {
  struct Case {
    int w, h;
    float ppu, extra;
  };
  for (Case c : {Case{640, 1136, 640 / 768.0f, 339.2f}, Case{1080, 1920, 1.40625f, 341.3333f},
                 Case{768, 1024, 1, 0}, Case{1536, 1024, 2, -512}}) {
    Stage s;
    s.setScreenSize(c.w, c.h);
    EXPECT_NEAR(s.pixelsPerUnit(), c.ppu, 1e-5) << c.w;
    EXPECT_NEAR(s.additionalHeight(), c.extra, 1e-3) << c.w;
    Point topLeft = s.designToScreen().apply(Point{0, -c.extra});
    EXPECT_NEAR(topLeft.y, 0, 1e-3) << c.w;
    Point bottom = s.designToScreen().apply(Point{768, 1024});
    EXPECT_NEAR(bottom.x, c.w, 1e-3);
    EXPECT_NEAR(bottom.y, c.h, 1e-3) << c.w;
    Rect v = s.visibleArea();
    EXPECT_NEAR(v.y, -c.extra, 1e-3);
    EXPECT_NEAR(v.bottom(), 1024, 1e-3);
    Point back = s.screenToDesign({0, 0});
    EXPECT_NEAR(back.y, -c.extra, 1e-3);
  }
}

TEST(StageFit, TopAndCenterAlignment) {
  Stage s;
  s.setScreenSize(640, 1136);
  s.setAlign(StageAlign::Top);
  EXPECT_EQ(s.designToScreen().apply(Point{0, 0}), (Point{0, 0}));
  EXPECT_NEAR(s.visibleArea().y, 0, 1e-4);
  s.setAlign(StageAlign::Center);
  EXPECT_NEAR(s.visibleArea().y, -169.6, 1e-3);
  s.setScreenSize(0, -5);  // nonsense sizes do not divide by zero
  EXPECT_TRUE(std::isfinite(s.additionalHeight()));
}

// --- Text fields ---

TEST(TextField, RichTextKeepsMarkupAndStripsTagsForText) {
  TextField t;
  uint64_t r0 = t.revision();
  t.setRichText("Hello <font color = '#FFCC00'>gold</font>\n<b>x</b> &amp; 1 < 2");
  EXPECT_TRUE(t.isRich());
  EXPECT_EQ(t.text(), "Hello gold\nx & 1 < 2");
  EXPECT_EQ(t.markup(), "Hello <font color = '#FFCC00'>gold</font>\n<b>x</b> &amp; 1 < 2");
  uint64_t r1 = t.revision();
  EXPECT_GT(r1, r0);
  t.setText("plain <b>");
  EXPECT_FALSE(t.isRich());
  EXPECT_EQ(t.text(), "plain <b>");
  uint64_t r2 = t.revision();
  EXPECT_GT(r2, r1);
  EXPECT_EQ(t.revision(), r2);  // nothing changed
  t.style.color = 0xFF0000;
  EXPECT_GT(t.revision(), r2);
  uint64_t r3 = t.revision();
  t.fieldWidth = 300;
  EXPECT_GT(t.revision(), r3);
}

TEST(TextField, BoxIsFieldWidthByTextHeight) {
  TextField t;
  EXPECT_TRUE(t.contentBounds().empty());
  t.setText("a\nb");
  t.style.size = 10;
  EXPECT_EQ(t.contentBounds(), (Rect{0, 0, 200, 24}));
  t.measuredHeight = 30;
  EXPECT_EQ(t.contentBounds().height, 30);
  t.fieldHeight = 40;
  EXPECT_EQ(t.contentBounds().height, 40);
}

}  // namespace
}  // namespace kf
