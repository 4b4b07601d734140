#pragma once
// Where a laid-out text's raster stands, the same for both text back ends (Pango on the desktop, the
// browser's Canvas 2D in the web build): they lay the text out in pixels and hand over its boxes.
//
//   textPixelSize   the font's size in pixels at a scale
//   textWrapWidth   the width in pixels the lines wrap at; 0 when they do not wrap
//   placeText       from the layout's ink and logical boxes (pixels, at the scale): the raster's
//                   first pixel in the layout's space, its size, and its bounds in the field's local
//                   space, the block aligned in the field's width and, for a `middle` field, stood in
//                   the middle of its height; `measuredHeight` is the lines' height in local units
#include "platform/Geometry.h"
#include "platform/TextField.h"

namespace kf {

struct PixelBox {
  double x = 0, y = 0, width = 0, height = 0;
};

struct TextPlacement {
  int left = 0, top = 0;      // the layout's pixel at the raster's (0, 0)
  int width = 0, height = 0;  // at most kMaxRasterSide each
  Rect bounds;
  float measuredHeight = 0;
};

double textPixelSize(const TextStyle& style, float scale);
double textWrapWidth(const TextField& field, float scale);
TextPlacement placeText(const TextField& field, float scale, const PixelBox& ink, const PixelBox& logical);

}  // namespace kf
