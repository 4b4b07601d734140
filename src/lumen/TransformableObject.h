#pragma once
// A clip that remembers how it was placed, so that a recycled one can be put back exactly.
//
//   saveProperties        remembers position, size, scale, rotation, visibility and opacity
//   resetAllProperties    restores them, in the order x, y, width, height, scaleX, scaleY, rotation,
//                         visible, alpha
//   setCustomScale        sets both scales; the vertical one follows the horizontal one when -1
#include "platform/Clip.h"

class TransformableObject : public kf::Clip {
 public:
  // Remembers the (default) placement at once; call saveProperties again once the clip is placed.
  TransformableObject();

  void saveProperties();
  void resetAllProperties();
  void setCustomScale(int horizontalScale, int verticalScale = -1);

  float iniX = 0;
  float iniY = 0;
  float iniWidth = 0;
  float iniHeight = 0;
  float iniScaleX = 1;
  float iniScaleY = 1;
  float iniRotation = 0;
  bool iniVisible = true;
  float iniAlpha = 1;
};
