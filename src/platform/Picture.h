#pragma once
// What a node draws for itself: a piece of vector artwork, a filled (rounded) box, or raw pixels.
// Immutable once made; renderers rasterise a picture once per scale and cache it.
//
// A picture with a slice keeps its edges in proportion when its node is stretched on one axis (a key
// made taller keeps round corners): a band of `slice` local units along each side is drawn at the
// smaller of the two scales, and only the middle is stretched. A rounded box slices at its radius.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Geometry.h"

namespace kf {

class Picture {
 public:
  enum class Kind : uint8_t { Svg, Box, Pixels };

  // A standalone SVG document whose user space is the node's local space; `bounds` is the area it
  // covers in that space (what gets rasterised).
  static std::shared_ptr<const Picture> svg(std::string document, Rect bounds, float slice = 0);
  // A filled box in local space, 0xAARRGGBB, with rounded corners of `radius`.
  static std::shared_ptr<const Picture> box(Rect bounds, uint32_t argb, float radius = 0);
  // Premultiplied 0xAARRGGBB pixels, drawn over `bounds`.
  static std::shared_ptr<const Picture> pixels(int width, int height, std::vector<uint32_t> data,
                                               Rect bounds);

  Kind kind = Kind::Box;
  Rect bounds;
  std::string document;        // Svg
  uint32_t argb = 0xFF000000;  // Box
  float radius = 0;            // Box
  float slice = 0;             // Svg and Box: the band along each side kept in proportion
  // Svg: the document holds text, which librsvg lays out right only under one scale for both axes;
  // such a picture is rasterised at an even scale even where its node is stretched.
  bool evenScaleOnly = false;
  int pixelWidth = 0;          // Pixels
  int pixelHeight = 0;         // Pixels
  std::vector<uint32_t> data;  // Pixels
  uint64_t id = 0;             // unique per picture, for caches
};

}  // namespace kf
