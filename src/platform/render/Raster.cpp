#include "platform/render/Raster.h"

#include <cairo.h>

namespace kf {

Raster::~Raster() {
  gpuTexture.reset();
  if (pattern) cairo_pattern_destroy(pattern);
  if (surface) cairo_surface_destroy(surface);
}

std::unique_ptr<Raster> Raster::create(int width, int height, float scale, float originX, float originY) {
  if (width <= 0 || height <= 0) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  auto raster = std::make_unique<Raster>();
  raster->surface = surface;
  raster->width = width;
  raster->height = height;
  raster->scale = scale;
  raster->originX = originX;
  raster->originY = originY;
  return raster;
}

void Raster::finish() {
  cairo_surface_flush(surface);
  const uint32_t* p = pixels();
  const int stride = stridePixels();
  opaque = true;
  for (int y = 0; y < height && opaque; ++y) {
    const uint32_t* row = p + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      if ((row[x] >> 24) != 0xFF) {
        opaque = false;
        break;
      }
    }
  }
  if (pattern) cairo_pattern_destroy(pattern);
  if (opaque) {
    // Read as RGB24, Cairo copies instead of blending.
    cairo_surface_t* view =
        cairo_image_surface_create_for_data(cairo_image_surface_get_data(surface), CAIRO_FORMAT_RGB24, width,
                                            height, cairo_image_surface_get_stride(surface));
    // The view borrows the raster's pixels: keep the raster's surface alive as long as the view.
    static cairo_user_data_key_t ownerKey;
    cairo_surface_set_user_data(view, &ownerKey, cairo_surface_reference(surface), [](void* owner) {
      cairo_surface_destroy(static_cast<cairo_surface_t*>(owner));
    });
    pattern = cairo_pattern_create_for_surface(view);
    cairo_surface_destroy(view);
  } else {
    pattern = cairo_pattern_create_for_surface(surface);
  }
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
}

const uint32_t* Raster::pixels() const {
  return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface));
}

int Raster::stridePixels() const {
  return cairo_image_surface_get_stride(surface) / 4;
}

}  // namespace kf
