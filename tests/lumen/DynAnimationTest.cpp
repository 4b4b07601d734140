/*
 * Checks that stopping animations reaches the playing clips below a given object, through plain
 * objects and through the parts of a clip's current frame, and that the same call empties the
 * registry of animations.
 */
#include "lumen/DynAnimation.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/Clip.h"

namespace {

std::shared_ptr<kf::Clip> playingClip() {
  auto clip = std::make_shared<kf::Clip>();
  clip->addFrame(std::make_shared<kf::DisplayObject>());
  clip->addFrame(std::make_shared<kf::DisplayObject>());
  clip->play();
  return clip;
}

}  // namespace

TEST(DynAnimation, StopsEveryClipInsideAtEveryDepth) {
  auto container = playingClip();
  auto plain = std::make_shared<kf::DisplayObject>();  // no timeline: searched, not stopped
  auto outer = playingClip();
  auto inner = playingClip();
  auto deep = playingClip();
  container->addChild(plain);
  plain->addChild(outer);
  outer->addChild(inner);
  inner->addChild(deep);

  // A part of a clip's current frame counts as its child.
  auto framePart = playingClip();
  auto frame = std::make_shared<kf::DisplayObject>();
  frame->addChild(framePart);
  auto designed = std::make_shared<kf::Clip>();
  designed->addFrame(frame);
  container->addChild(designed);

  DynAnimation::stopAllAnimations(*container);
  // The object passed in is the root of the search and is not stopped itself; its descendants are.
  EXPECT_TRUE(container->isPlaying());
  for (const auto& clip : {outer, inner, deep, framePart}) EXPECT_FALSE(clip->isPlaying());
}

TEST(DynAnimation, EmptiesTheRegistry) {
  auto clip = playingClip();
  DynAnimation::registerAnimation(clip);
  // A null clip is ignored, so the count stays at one.
  DynAnimation::registerAnimation(nullptr);
  EXPECT_EQ(DynAnimation::registeredAnimations(), 1);
  // This object has no link to the registered clip, so the count can fall to zero only because the
  // call clears the whole registry.
  kf::DisplayObject empty;
  DynAnimation::stopAllAnimations(empty);
  EXPECT_EQ(DynAnimation::registeredAnimations(), 0);
}
