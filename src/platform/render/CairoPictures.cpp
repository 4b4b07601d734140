/*
 * Pictures are painted through Cairo in local units. The context made for a raster holds its scale
 * and origin, so the drawing functions take picture bounds as they stand and know nothing of the
 * raster.
 */
#include "platform/render/CairoPictures.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace kf {

cairo_t* localContext(const Raster& raster) {
  cairo_t* cr = cairo_create(raster.surface);
  // A local point p lands on pixel (p - origin) * scale: with scale 2 and origin -3, local 0 lands
  // on pixel 6. Translating first would shift by unscaled pixels.
  cairo_scale(cr, raster.scaleX, raster.scaleY);
  cairo_translate(cr, -raster.originX, -raster.originY);
  return cr;
}

void drawBox(cairo_t* cr, const Picture& picture) {
  const double alpha = ((picture.argb >> 24) & 0xFF) / 255.0;
  cairo_set_source_rgba(cr, ((picture.argb >> 16) & 0xFF) / 255.0, ((picture.argb >> 8) & 0xFF) / 255.0,
                        (picture.argb & 0xFF) / 255.0, alpha);
  const Rect& r = picture.bounds;
  // Beyond half the shorter side the corner arcs would cross: a 10 by 4 box with radius 5 gets 2.
  const double rad = std::clamp<double>(picture.radius, 0, std::min(r.width, r.height) / 2.0);
  if (rad <= 0) {
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  } else {
    constexpr double kQuarter = M_PI / 2;
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.right() - rad, r.y + rad, rad, -kQuarter, 0);
    cairo_arc(cr, r.right() - rad, r.bottom() - rad, rad, 0, kQuarter);
    cairo_arc(cr, r.x + rad, r.bottom() - rad, rad, kQuarter, 2 * kQuarter);
    cairo_arc(cr, r.x + rad, r.y + rad, rad, 2 * kQuarter, 3 * kQuarter);
    cairo_close_path(cr);
  }
  cairo_fill(cr);
}

bool drawPixels(cairo_t* cr, const Picture& picture) {
  if (picture.pixelWidth <= 0 || picture.pixelHeight <= 0) return false;
  // Cairo only reads the pixels here.
  auto* data = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(picture.data.data()));
  // The surface borrows the picture's pixels without a copy, so it must not outlive them.
  cairo_surface_t* source = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, picture.pixelWidth,
                                                                picture.pixelHeight, picture.pixelWidth * 4);
  // Restoring brings back the caller's matrix and drops the source pattern, which otherwise would
  // keep the borrowed pixels referenced.
  cairo_save(cr);
  cairo_translate(cr, picture.bounds.x, picture.bounds.y);
  cairo_scale(cr, picture.bounds.width / picture.pixelWidth, picture.bounds.height / picture.pixelHeight);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(source);
  return true;
}

}  // namespace kf
