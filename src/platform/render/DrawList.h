#pragma once
// One frame's drawing, flattened: what to draw, where, in which order. Both renderers replay it (the
// software renderer with Cairo, the window back end with SDL's GPU renderer).
//
//   DrawItem    a cached raster placed in output pixels, a raster stretched by slices (its side bands
//               kept in proportion, the middle stretched), or a plain box filled with a colour
//   DrawList    build() walks a display tree (visibility, transforms, opacity multiplied down the tree),
//               looks up or makes the rasters and skips what falls outside the output
//
// Building a frame whose rasters exist allocates nothing: the item list keeps its capacity.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/DisplayObject.h"
#include "platform/Geometry.h"
#include "platform/render/Blend.h"
#include "platform/render/RasterCache.h"

namespace kf {

struct DrawItem {
  enum class Kind : uint8_t { Raster, Fill, Sliced };
  Kind kind = Kind::Raster;
  // Raster only: drawn 1:1 on whole pixels (toPixels is a whole-pixel translation).
  bool snapped = false;
  float alpha = 1;
  const Raster* raster = nullptr;  // Raster and Sliced: its pixels
  // Raster: raster pixels to output pixels. Sliced: the same, an upright stretch (positive scales) that
  // maps the whole raster onto the output box. Fill: local to output pixels.
  Matrix toPixels;
  Rect rect;          // Fill: the box in local units
  uint32_t argb = 0;  // Fill: its colour, 0xAARRGGBB (not premultiplied)
  // Sliced: the side bands, in raster pixels and in output pixels (the same in both directions).
  float sliceRaster = 0;
  float sliceOutput = 0;
};

// The two directions of a sliced item.
SliceAxis sliceAcross(const DrawItem& item);
SliceAxis sliceDown(const DrawItem& item);

// Scales: a node drawn at a steady scale gets a raster of exactly that scale (drawn 1:1, crisp and on
// the fast path); while its scale changes (a tween), it uses the cache's buckets, and once the scale
// has rested for kSettleFrames it gets an exact raster again. A picture is rasterised at its node's
// own scale along each axis, so a node stretched in one direction is still drawn 1:1 (an opaque
// background stretched to the screen is a copy of rows); texts, and artwork holding text, take the
// larger of the two for both.
class DrawList {
 public:
  static constexpr uint64_t kSettleFrames = 30;

  // Draws `root`'s content and its visible descendants; rootToPixels maps root's local space to output
  // pixels. Root's own transform, opacity and visibility are not applied.
  void build(const DisplayObject& root, const Matrix& rootToPixels, int outputWidth, int outputHeight,
             RasterCache& cache);
  const std::vector<DrawItem>& items() const { return items_; }

  // Rasterises ahead what drawing `root` so would rasterise, the pictures on up to `threads` threads
  // side by side (a first frame, where nothing is rasterised yet), the texts one after another.
  static void rasterizeAhead(const DisplayObject& root, const Matrix& rootToPixels, int outputWidth,
                             int outputHeight, RasterCache& cache, unsigned threads);

 private:
  struct Walk;
  void visit(const DisplayObject& node, const Matrix& toPixels, float alpha, Walk& walk);
  void emitContent(const DisplayObject& node, const Matrix& toPixels, float alpha, Walk& walk);
  // With a slice: a sliced item whose bands are `slice` local units, drawn at the scale `even`.
  void emitRaster(const Raster& raster, const Matrix& nodeToPixels, float alpha, const Walk& walk,
                  float slice = 0, float even = 0);

  struct Scales {
    float x = 0;
    float y = 0;
    bool operator==(const Scales&) const = default;
  };
  Scales rasterScales(const DisplayObject& node, Scales pixel, float base);

  struct ScaleMemory {
    Scales scale;
    uint64_t changedAt = 0;
    uint64_t seenAt = 0;
    bool changed = false;
  };
  std::vector<DrawItem> items_;
  std::unordered_map<const DisplayObject*, ScaleMemory> scales_;
  uint64_t frame_ = 0;
};

}  // namespace kf
