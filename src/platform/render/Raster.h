#pragma once
// Pixels of one picture or text at one scale, placed in its node's local space.
//
//   Raster::create   a transparent ARGB32 raster of a size, scale (one for both axes, or one each) and
//                    local origin
//   finish           call after drawing into it: notes its opaque runs (copied, not blended) and
//                    whether it is blank
//   releasePixels    frees the pixels a window's texture holds (the cache makes them again if asked)
//   toLocal          raster pixel space to the node's local space
//   kMaxRasterSide   no raster side exceeds this (textures on most GPUs allow it)
//   rasterFor        a blank raster covering an area at a scale along each axis, within that side
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Geometry.h"

// Cairo's types, declared here so that users of this header need not see Cairo.
typedef struct _cairo cairo_t;                  // NOLINT(bugprone-reserved-identifier): Cairo's name
typedef struct _cairo_surface cairo_surface_t;  // NOLINT(bugprone-reserved-identifier): Cairo's name

namespace kf {

struct Raster {
  cairo_surface_t* surface = nullptr;  // ARGB32, premultiplied
  int width = 0;
  int height = 0;
  float scaleX = 1;  // pixels per local unit, along each axis
  float scaleY = 1;
  float originX = 0;  // local coordinates of pixel (0, 0)'s top-left corner
  float originY = 0;
  bool opaque = false;
  bool blank = false;   // every pixel transparent: nothing to draw
  uint64_t serial = 0;  // unique per raster (set by the cache)
  // Set by the window back end: its texture of these pixels, released with the raster.
  std::shared_ptr<void> gpuTexture;

  Raster() = default;
  ~Raster();
  Raster(const Raster&) = delete;
  Raster& operator=(const Raster&) = delete;

  // Null when the size is not positive or Cairo cannot make the surface.
  static std::unique_ptr<Raster> create(int width, int height, float scaleX, float scaleY, float originX,
                                        float originY);
  static std::unique_ptr<Raster> create(int width, int height, float scale, float originX, float originY) {
    return create(width, height, scale, scale, originX, originY);
  }
  void finish();
  // Drops the pixels once a texture of the window holds them; the size, runs and placement stay.
  void releasePixels();
  bool hasPixels() const { return surface != nullptr; }

  // The longest run of fully opaque pixels of a row (empty when there is none): drawn by copying.
  struct Span {
    int begin = 0;
    int end = 0;
  };
  Span opaqueSpan(int row) const {
    return row >= 0 && row < static_cast<int>(spans.size()) ? spans[static_cast<size_t>(row)] : Span{};
  }
  std::vector<Span> spans;  // one per row, made by finish()

  Matrix toLocal() const { return {1 / scaleX, 0, 0, 1 / scaleY, originX, originY}; }
  const uint32_t* pixels() const;  // row-major, stridePixels() apart
  int stridePixels() const;
  // The pixels' memory; 0 once released.
  size_t bytes() const {
    return surface ? static_cast<size_t>(height) * static_cast<size_t>(stridePixels()) * 4 : 0;
  }
};

constexpr int kMaxRasterSide = 4096;

// A blank raster covering `bounds` (local units) at those scales, lowered so that no side exceeds
// kMaxRasterSide (an even scale stays even); null for empty bounds.
std::unique_ptr<Raster> rasterFor(const Rect& bounds, float scaleX, float scaleY);

}  // namespace kf
