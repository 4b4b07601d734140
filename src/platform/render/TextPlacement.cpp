#include "platform/render/TextPlacement.h"

#include <algorithm>
#include <cmath>

#include "platform/render/Raster.h"

namespace kf {
namespace {

double alignShift(TextAlign align, double room) {
  switch (align) {
    case TextAlign::Left:
      return 0;
    case TextAlign::Center:
      return room / 2;
    case TextAlign::Right:
      return room;
  }
  return 0;
}

}  // namespace

double textPixelSize(const TextStyle& style, float scale) {
  return std::clamp<double>(static_cast<double>(style.size) * scale, 0.5, 4096);
}

double textWrapWidth(const TextField& field, float scale) {
  return field.wrap ? std::max(0.0f, field.fieldWidth) * static_cast<double>(scale) : 0;
}

TextPlacement placeText(const TextField& field, float scale, const PixelBox& ink, const PixelBox& logical) {
  TextPlacement out;
  const double s = scale;
  out.measuredHeight = static_cast<float>(logical.height / s);
  // Unwrapped, the layout is as wide as its longest line: that block is placed within the box.
  const double boxWidth = std::max(0.0f, field.fieldWidth) * s;
  const double shift = textWrapWidth(field, scale) > 0
                           ? 0
                           : std::round(alignShift(field.style.align, boxWidth - logical.width));
  const double x0 = std::floor(std::min(ink.x, logical.x));
  const double y0 = std::floor(std::min(ink.y, logical.y));
  const double x1 = std::ceil(std::max(ink.x + ink.width, logical.x + logical.width));
  const double y1 = std::ceil(std::max(ink.y + ink.height, logical.y + logical.height));
  // A field that stands its lines in the middle of its height moves the block down by half the room.
  const double drop = field.middle && field.fieldHeight > 0
                          ? std::round(std::max(0.0, field.fieldHeight * s - logical.height) / 2)
                          : 0;
  out.left = static_cast<int>(x0);
  out.top = static_cast<int>(y0);
  out.width = static_cast<int>(std::min<double>(x1 - x0, kMaxRasterSide));
  out.height = static_cast<int>(std::min<double>(y1 - y0, kMaxRasterSide));
  out.bounds = {static_cast<float>((x0 + shift) / s), static_cast<float>((y0 + drop) / s),
                static_cast<float>((x1 - x0) / s), static_cast<float>((y1 - y0) / s)};
  return out;
}

}  // namespace kf
