/*
 * Pixel storage with a scale and origin that tie it to local units. rasterFor chooses a size
 * covering the bounds and create allocates it; after drawing, finish scans the pixels for solid
 * runs and sets the flags. These describe the pixels as they were at that scan, so later drawing
 * needs another finish. Once releasePixels has run, the pixels can no longer be read.
 */
#include "platform/render/Raster.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace kf {

Raster::~Raster() {
  gpuTexture.reset();
  if (surface) cairo_surface_destroy(surface);
}

std::unique_ptr<Raster> Raster::create(int width, int height, float scaleX, float scaleY, float originX,
                                       float originY) {
  if (width <= 0 || height <= 0) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    // On failure Cairo returns an error surface, not null, and destroying that is allowed.
    cairo_surface_destroy(surface);
    return nullptr;
  }
  auto raster = std::make_unique<Raster>();
  raster->surface = surface;
  raster->width = width;
  raster->height = height;
  raster->scaleX = scaleX;
  raster->scaleY = scaleY;
  raster->originX = originX;
  raster->originY = originY;
  return raster;
}

void Raster::finish() {
  // Pending drawing must reach memory before the pixels are read directly.
  cairo_surface_flush(surface);
  const uint32_t* p = pixels();
  const int stride = stridePixels();
  opaque = true;
  blank = true;
  spans.assign(static_cast<size_t>(height), Span{});
  for (int y = 0; y < height; ++y) {
    const uint32_t* row = p + static_cast<ptrdiff_t>(y) * stride;
    Span best;
    int runStart = -1;
    // One step past the last column closes a run that touches the right edge; the width tests come
    // first so nothing is read there.
    for (int x = 0; x <= width; ++x) {
      if (x < width && row[x] != 0) blank = false;
      const bool solid = x < width && (row[x] >> 24) == 0xFF;
      if (solid && runStart < 0) runStart = x;
      if (!solid && runStart >= 0) {
        // Just the longest run is kept, the first among equals: solid pixels 0 to 2 and 5 to 9
        // give {5, 10}.
        if (x - runStart > best.end - best.begin) best = {runStart, x};
        runStart = -1;
      }
    }
    spans[static_cast<size_t>(y)] = best;
    if (best.begin != 0 || best.end != width) opaque = false;
  }
}

// Size, flags and spans stay; the null surface keeps the destructor from destroying it twice.
void Raster::releasePixels() {
  if (surface) cairo_surface_destroy(surface);
  surface = nullptr;
}

const uint32_t* Raster::pixels() const {
  return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface));
}

// Cairo counts the stride in bytes, and rows may be padded beyond the width.
int Raster::stridePixels() const {
  return cairo_image_surface_get_stride(surface) / 4;
}

std::unique_ptr<Raster> rasterFor(const Rect& bounds, float scaleX, float scaleY) {
  auto usable = [](float s) { return s > 0 && std::isfinite(s); };
  if (bounds.empty() || !usable(scaleX) || !usable(scaleY)) return nullptr;
  // A side too long comes down alone; a raster asked for at one scale for both axes keeps it.
  const float limit = static_cast<float>(kMaxRasterSide - 2);
  // The two pixels held back from the limit leave room for rounding outwards, which can add almost
  // one at each edge.
  double sx = std::min(scaleX, limit / bounds.width), sy = std::min(scaleY, limit / bounds.height);
  if (scaleX == scaleY) sx = sy = std::min(sx, sy);
  // Edges round outwards to whole pixels: 1.3 to 9.2 at scale 2 is 2.6 to 18.4, so pixels 2 to 19,
  // width 17, and the origin becomes 2 / 2 = 1.
  const double x0 = std::floor(static_cast<double>(bounds.x) * sx);
  const double y0 = std::floor(static_cast<double>(bounds.y) * sy);
  const double x1 = std::ceil(static_cast<double>(bounds.right()) * sx);
  const double y1 = std::ceil(static_cast<double>(bounds.bottom()) * sy);
  const int w = std::clamp(static_cast<int>(x1 - x0), 1, kMaxRasterSide);
  const int h = std::clamp(static_cast<int>(y1 - y0), 1, kMaxRasterSide);
  return Raster::create(w, h, static_cast<float>(sx), static_cast<float>(sy), static_cast<float>(x0 / sx),
                        static_cast<float>(y0 / sy));
}

}  // namespace kf
