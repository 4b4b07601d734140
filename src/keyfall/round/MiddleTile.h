#pragma once
// One middle row of a long tile: the same look as the tile's rows, with its own ball. Made by code
// when the pool lays out a long tile, never during play.
//
//   MiddleTile   loads the "middleTile" symbol (a row holding a clip named "ball")
//   ball         the row's ball, showing one of BALL_* (the long tile's own two balls too)
//   saveBall / resetBall   remember the ball's placement once laid out; put it back when recycled
#include <memory>

#include "platform/Clip.h"
#include "platform/DisplayObject.h"

// Where a ball stands when whole, so that a burst one can be put back exactly.
struct BallPose {
  float x = 0;
  float y = 0;
  float scaleX = 1;
  float scaleY = 1;
  float alpha = 1;
  bool visible = true;

  static BallPose of(const kf::DisplayObject& ball);
  void applyTo(kf::DisplayObject& ball) const;
};

class MiddleTile : public kf::DisplayObject {
 public:
  // The pictures of a ball, by frame.
  static constexpr int BALL_WHOLE = 1;
  static constexpr int BALL_BURST = 2;      // a middle ball
  static constexpr int BALL_TOP_BURST = 3;  // the top ball

  MiddleTile();

  kf::Clip* ball = nullptr;
  BallPose ballPose;

  void saveBall();
  void resetBall();

 private:
  std::shared_ptr<kf::DisplayObject> view_;
};
