#pragma once
// Reading the few SVG attribute values the artwork loader needs.
//
//   parseSvgTransform   a transform list (matrix, translate, scale, rotate, skewX, skewY) to a Matrix
//   decompose           a Matrix to a display object's x, y, scale and rotation (skew is lost)
//   parseSvgColor       #RGB, #RRGGBB, rgb(r, g, b) and the basic colour names to 0xRRGGBB
//   parseSvgLength      a number with an optional px or pt unit
//   styleProperty       one declaration of a style="a: b; c: d" attribute
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/ErrorOr.h"
#include "platform/Geometry.h"

namespace kf {

// An error's message says what is wrong with the text (the caller adds the file and element).
ErrorOr<Matrix> parseSvgTransform(std::string_view text);

struct TransformParts {
  float x = 0;
  float y = 0;
  float scaleX = 1;
  float scaleY = 1;
  float rotation = 0;  // degrees, clockwise
};
TransformParts decompose(const Matrix& m);

std::optional<uint32_t> parseSvgColor(std::string_view text);
std::optional<float> parseSvgLength(std::string_view text);

// The value of `name` in a style attribute, trimmed; empty when absent.
std::string_view styleProperty(std::string_view style, std::string_view name);

}  // namespace kf
