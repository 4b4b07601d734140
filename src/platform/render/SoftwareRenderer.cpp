#include "platform/render/SoftwareRenderer.h"

#include <cairo.h>

#include <algorithm>

namespace kf {
namespace {

cairo_matrix_t toCairo(const Matrix& m) {
  return {m.a, m.b, m.c, m.d, m.tx, m.ty};
}

}  // namespace

SoftwareRenderer::~SoftwareRenderer() {
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
}

void SoftwareRenderer::render(const Stage& stage, Image& out) {
  const int w = stage.screenWidth(), h = stage.screenHeight();
  if (out.width != w || out.height != h) out.resize(w, h, 0xFF000000);
  renderObject(stage, out, stage.designToScreen(), 0xFF000000);
}

void SoftwareRenderer::renderObject(const DisplayObject& object, Image& out, const Matrix& objectToPixels,
                                    uint32_t backgroundArgb) {
  if (out.empty() || out.pixels.size() != static_cast<size_t>(out.width) * static_cast<size_t>(out.height))
    return;
  // The background is stored premultiplied, like every pixel.
  const uint32_t a = backgroundArgb >> 24;
  auto premultiply = [a](uint32_t c) { return (c * a + 127) / 255; };
  const uint32_t background = a << 24 | premultiply((backgroundArgb >> 16) & 0xFF) << 16 |
                              premultiply((backgroundArgb >> 8) & 0xFF) << 8 |
                              premultiply(backgroundArgb & 0xFF);
  std::fill(out.pixels.begin(), out.pixels.end(), background);
  RasterCache& cache = RasterCache::shared();
  cache.beginFrame();
  list_.build(object, objectToPixels, out.width, out.height, cache);
  if (!bind(out)) return;
  replay();
  cairo_surface_flush(surface_);
}

bool SoftwareRenderer::bind(Image& out) {
  if (surface_ && boundPixels_ == out.pixels.data() && boundWidth_ == out.width &&
      boundHeight_ == out.height) {
    cairo_surface_mark_dirty(surface_);
    return true;
  }
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
  surface_ = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(out.pixels.data()),
                                                 CAIRO_FORMAT_ARGB32, out.width, out.height, out.width * 4);
  cr_ = cairo_create(surface_);
  boundPixels_ = out.pixels.data();
  boundWidth_ = out.width;
  boundHeight_ = out.height;
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
    cr_ = nullptr;
    surface_ = nullptr;
    boundPixels_ = nullptr;
    return false;
  }
  return true;
}

void SoftwareRenderer::replay() {
  for (const DrawItem& item : list_.items()) {
    if (item.kind == DrawItem::Kind::Fill) {
      const cairo_matrix_t m = toCairo(item.toPixels);
      cairo_set_matrix(cr_, &m);
      const uint32_t c = item.argb;
      cairo_set_source_rgba(cr_, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                            ((c >> 24) & 0xFF) / 255.0 * item.alpha);
      cairo_rectangle(cr_, item.rect.x, item.rect.y, item.rect.width, item.rect.height);
      cairo_fill(cr_);
      continue;
    }
    cairo_pattern_t* pattern = item.raster->pattern;
    if (!pattern) continue;
    // Pattern space is the raster's pixels; the pattern matrix maps output pixels back to them.
    cairo_matrix_t m = toCairo(item.toPixels);
    if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) continue;
    cairo_pattern_set_matrix(pattern, &m);
    cairo_pattern_set_filter(pattern, item.snapped ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    cairo_identity_matrix(cr_);
    cairo_set_source(cr_, pattern);
    if (item.alpha >= 1) {
      cairo_paint(cr_);
    } else {
      cairo_paint_with_alpha(cr_, item.alpha);
    }
  }
  cairo_set_source_rgb(cr_, 0, 0, 0);  // let go of the last raster's pattern
}

}  // namespace kf
