// The web build's SVG rasteriser (platform/render/SvgRaster.h): the browser draws each document. The game
// runs on a thread of its own (the page's thread stays free), so a picture is handed to the page's
// thread, which loads it as an image, draws it onto a canvas at the raster's scale and writes the
// pixels, premultiplied, straight into the raster while this thread waits. Boxes and pixel pictures
// are drawn by Cairo, with the desktop's code (platform/render/CairoPictures.h).
#include <cairo.h>
#include <emscripten/em_asm.h>
#include <emscripten/threading.h>

#include <atomic>
#include <string>

#include "platform/render/CairoPictures.h"
#include "platform/render/SvgRaster.h"

namespace kf {
namespace {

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
  cairo_t* cr = localContext(*raster);
  bool drawn = true;
  switch (picture.kind) {
    case Picture::Kind::Svg:
      drawn = drawSvg(picture, *raster);
      break;
    case Picture::Kind::Box:
      drawBox(cr, picture);
      break;
    case Picture::Kind::Pixels:
      drawn = drawPixels(cr, picture);
      break;
  }
  cairo_destroy(cr);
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
