/*
 * Lays out one middle row of a long tile and remembers how its ball rests, so that a burst ball
 * returns to the exact pose saveBall last copied.
 */
#include "keyfall/round/MiddleTile.h"

#include "keyfall/round/RoundArt.h"
#include "platform/Runtime.h"

BallPose BallPose::of(const kf::DisplayObject& ball) {
  return {ball.x, ball.y, ball.scaleX, ball.scaleY, ball.alpha, ball.visible};
}

void BallPose::applyTo(kf::DisplayObject& ball) const {
  ball.x = x;
  ball.y = y;
  ball.scaleX = scaleX;
  ball.scaleY = scaleY;
  ball.alpha = alpha;
  ball.visible = visible;
}

MiddleTile::MiddleTile() : view_(RoundArt::loadSymbol("middleTile")) {
  name = "middleTile";
  mouseEnabled = false;
  mouseChildren = false;
  addChild(view_);
  ball = RoundArt::clipPart(*view_, "ball");
  if (ball) ball->gotoAndStop(BALL_WHOLE);
  saveBall();
}

void MiddleTile::saveBall() {
  if (ball) ballPose = BallPose::of(*ball);
}

void MiddleTile::resetBall() {
  if (!ball) return;
  // Must come first: a burst still running would go on changing the values restored below.
  kf::Runtime::get().tweens().killTweensOf(*ball);
  ball->gotoAndStop(BALL_WHOLE);
  ballPose.applyTo(*ball);
}
