// The web build's SVG rasteriser (platform/render/SvgRaster.h): the browser draws each document. The game
// runs on a thread of its own (the page's thread stays free), so a picture is handed to the page's
// thread, which loads it as an image, draws it onto a canvas at the raster's scale and writes the
// pixels, premultiplied, straight into the raster while this thread waits. Boxes and pixel pictures
// are drawn by Cairo, as on the desktop.
#include <cairo.h>
#include <emscripten/em_asm.h>
#include <emscripten/threading.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "platform/render/SvgRaster.h"

namespace kf {
namespace {

void roundedBox(cairo_t* cr, const Rect& r, float radius) {
  const double rad = std::clamp<double>(radius, 0, std::min(r.width, r.height) / 2.0);
  if (rad <= 0) {
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    return;
  }
  constexpr double kQuarter = M_PI / 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.right() - rad, r.y + rad, rad, -kQuarter, 0);
  cairo_arc(cr, r.right() - rad, r.bottom() - rad, rad, 0, kQuarter);
  cairo_arc(cr, r.x + rad, r.bottom() - rad, rad, kQuarter, 2 * kQuarter);
  cairo_arc(cr, r.x + rad, r.y + rad, rad, 2 * kQuarter, 3 * kQuarter);
  cairo_close_path(cr);
}

cairo_t* localContext(const Raster& raster) {
  cairo_t* cr = cairo_create(raster.surface);
  cairo_scale(cr, raster.scaleX, raster.scaleY);
  cairo_translate(cr, -raster.originX, -raster.originY);
  return cr;
}

// The page's thread always answers, from the image's load or error event: the state goes from 0 (at
// work) to 1 (drawn) or 2 (not drawable), and the wait has no time limit, so the state and the pixels
// outlive every write.
bool drawSvg(const Picture& picture, Raster& raster) {
  cairo_surface_flush(raster.surface);
  unsigned char* pixels = cairo_image_surface_get_data(raster.surface);
  alignas(4) std::atomic<int32_t> state{0};
  MAIN_THREAD_ASYNC_EM_ASM({ Module.keyfallBrowser.drawSvg($0, $1, $2, $3, $4, $5, $6, $7, $8, $9, $10); },
                           picture.document.data(), picture.document.size(), pixels, raster.width,
                           raster.height, raster.stridePixels(), raster.scaleX, raster.scaleY, raster.originX,
                           raster.originY, &state);
  while (state.load() == 0) emscripten_futex_wait(&state, 0, 1000);
  cairo_surface_mark_dirty(raster.surface);
  return state.load() == 1;
}

}  // namespace

std::unique_ptr<Raster> rasterizePicture(const Picture& picture, float scaleX, float scaleY) {
  std::unique_ptr<Raster> raster = rasterFor(picture.bounds, scaleX, scaleY);
  if (!raster) return nullptr;
  bool drawn = true;
  switch (picture.kind) {
    case Picture::Kind::Svg:
      drawn = drawSvg(picture, *raster);
      break;
    case Picture::Kind::Box: {
      cairo_t* cr = localContext(*raster);
      const double alpha = ((picture.argb >> 24) & 0xFF) / 255.0;
      cairo_set_source_rgba(cr, ((picture.argb >> 16) & 0xFF) / 255.0, ((picture.argb >> 8) & 0xFF) / 255.0,
                            (picture.argb & 0xFF) / 255.0, alpha);
      roundedBox(cr, picture.bounds, picture.radius);
      cairo_fill(cr);
      cairo_destroy(cr);
      break;
    }
    case Picture::Kind::Pixels: {
      if (picture.pixelWidth <= 0 || picture.pixelHeight <= 0) {
        drawn = false;
        break;
      }
      cairo_t* cr = localContext(*raster);
      // Cairo only reads the pixels here.
      auto* data = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(picture.data.data()));
      cairo_surface_t* source = cairo_image_surface_create_for_data(
          data, CAIRO_FORMAT_ARGB32, picture.pixelWidth, picture.pixelHeight, picture.pixelWidth * 4);
      cairo_translate(cr, picture.bounds.x, picture.bounds.y);
      cairo_scale(cr, picture.bounds.width / picture.pixelWidth, picture.bounds.height / picture.pixelHeight);
      cairo_set_source_surface(cr, source, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
      cairo_paint(cr);
      cairo_surface_destroy(source);
      cairo_destroy(cr);
      break;
    }
  }
  if (!drawn) return nullptr;
  raster->finish();
  return raster;
}

ErrorOr<Rect> measureSvgDocument(std::string_view document) {
  float box[4] = {0, 0, 0, 0};
  const int ok = MAIN_THREAD_EM_ASM_INT({ return Module.keyfallBrowser.measureSvg($0, $1, $2); },
                                        document.data(), document.size(), box);
  if (!ok) return Error{"the browser cannot read this SVG document"};
  return Rect{box[0], box[1], box[2], box[3]};
}

}  // namespace kf
