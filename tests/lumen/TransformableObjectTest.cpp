/*
 * Checks that a TransformableObject can store its placement and return to it, and that its scale
 * can be set in one call. saveProperties copies the current values into the ini fields, and
 * resetAllProperties writes them back.
 */
#include "lumen/TransformableObject.h"

#include <gtest/gtest.h>

#include "platform/Picture.h"

TEST(TransformableObject, ResetRestoresTheSavedPlacement) {
  TransformableObject ball;
  ball.picture = kf::Picture::box({0, 0, 40, 20}, 0xFFFFFFFF);
  ball.x = 12;
  ball.y = -30;
  ball.scaleX = 2;
  ball.scaleY = 0.5f;
  ball.rotation = 45;
  ball.alpha = 0.25f;
  ball.visible = false;
  ball.saveProperties();
  EXPECT_FLOAT_EQ(ball.iniX, 12);
  EXPECT_FLOAT_EQ(ball.iniScaleY, 0.5f);
  EXPECT_FALSE(ball.iniVisible);

  // Each saved field is changed to a different value, so one that the reset forgets would show
  // below.
  ball.x = 500;
  ball.y = 1;
  ball.scaleX = 7;
  ball.scaleY = 3;
  ball.rotation = 0;
  ball.alpha = 1;
  ball.visible = true;
  ball.resetAllProperties();
  EXPECT_FLOAT_EQ(ball.x, 12);
  EXPECT_FLOAT_EQ(ball.y, -30);
  EXPECT_FLOAT_EQ(ball.scaleX, 2);
  EXPECT_FLOAT_EQ(ball.scaleY, 0.5f);
  EXPECT_FLOAT_EQ(ball.rotation, 45);
  EXPECT_FLOAT_EQ(ball.alpha, 0.25f);
  EXPECT_FALSE(ball.visible);
  // Compared with a tolerance, as the sizes are computed from scale and may round.
  EXPECT_NEAR(ball.width(), ball.iniWidth, 1e-3);
  EXPECT_NEAR(ball.height(), ball.iniHeight, 1e-3);
}

TEST(TransformableObject, ConstructionSavesTheDefaults) {
  // Nothing is saved by hand here, so the reset must fall back on what the constructor stored: x
  // 0, alpha 1 and scale 1.
  TransformableObject clip;
  clip.x = 5;
  clip.alpha = 0;
  clip.resetAllProperties();  // an empty clip: sizes do nothing, the rest comes back
  EXPECT_FLOAT_EQ(clip.x, 0);
  EXPECT_FLOAT_EQ(clip.alpha, 1);
  EXPECT_FLOAT_EQ(clip.scaleX, 1);
}

TEST(TransformableObject, CustomScale) {
  TransformableObject clip;
  clip.setCustomScale(2);
  EXPECT_FLOAT_EQ(clip.scaleX, 2);
  EXPECT_FLOAT_EQ(clip.scaleY, 2);
  // A single argument sets both axes, two set them apart. The scale is replaced, not multiplied: 3
  // after 2 gives 3, not 6.
  clip.setCustomScale(3, 1);
  EXPECT_FLOAT_EQ(clip.scaleX, 3);
  EXPECT_FLOAT_EQ(clip.scaleY, 1);
}
