#include "lumen/TransformableObject.h"

TransformableObject::TransformableObject() {
  saveProperties();
}

void TransformableObject::saveProperties() {
  iniX = x;
  iniY = y;
  iniWidth = width();
  iniHeight = height();
  iniScaleX = scaleX;
  iniScaleY = scaleY;
  iniRotation = rotation;
  iniVisible = visible;
  iniAlpha = alpha;
}

void TransformableObject::resetAllProperties() {
  x = iniX;
  y = iniY;
  // The sizes go first so that the scales written after them win where the two disagree.
  setWidth(iniWidth);
  setHeight(iniHeight);
  scaleX = iniScaleX;
  scaleY = iniScaleY;
  rotation = iniRotation;
  visible = iniVisible;
  alpha = iniAlpha;
}

void TransformableObject::setCustomScale(int horizontalScale, int verticalScale) {
  scaleX = static_cast<float>(horizontalScale);
  scaleY = static_cast<float>(verticalScale == -1 ? horizontalScale : verticalScale);
}
