#pragma once
// Pixels of one picture or text at one scale, placed in its node's local space.
//
//   Raster::create   a transparent ARGB32 raster of a size, scale and local origin
//   finish           call after drawing into it: notes whether it is opaque and makes its pattern
//   toLocal          raster pixel space to the node's local space
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Geometry.h"

// Cairo's types, declared here so that users of this header need not see Cairo.
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_pattern cairo_pattern_t;

namespace kf {

struct Raster {
  cairo_surface_t* surface = nullptr;  // ARGB32, premultiplied
  cairo_pattern_t* pattern = nullptr;  // for the software renderer (an opaque raster is read as RGB24)
  int width = 0;
  int height = 0;
  float scale = 1;    // pixels per local unit
  float originX = 0;  // local coordinates of pixel (0, 0)'s top-left corner
  float originY = 0;
  bool opaque = false;
  uint64_t serial = 0;  // unique per raster (set by the cache)
  // Set by the window back end: its texture of these pixels, released with the raster.
  std::shared_ptr<void> gpuTexture;

  Raster() = default;
  ~Raster();
  Raster(const Raster&) = delete;
  Raster& operator=(const Raster&) = delete;

  // Null when the size is not positive or Cairo cannot make the surface.
  static std::unique_ptr<Raster> create(int width, int height, float scale, float originX, float originY);
  void finish();

  Matrix toLocal() const { return {1 / scale, 0, 0, 1 / scale, originX, originY}; }
  const uint32_t* pixels() const;  // row-major, stridePixels() apart
  int stridePixels() const;
  size_t bytes() const { return static_cast<size_t>(height) * static_cast<size_t>(stridePixels()) * 4; }
};

}  // namespace kf
