// The web build's text (platform/render/TextLayout.h): the browser's Canvas 2D lays out and draws it, in
// the page's fonts, on the page's thread, which this thread calls and waits for. The layout follows the
// desktop's Pango path: the same markup (RichText), lines wrapped at words and, for a word longer than
// the box, at characters, the block aligned the same way, the raster covering both the ink and the
// logical box, pixels premultiplied.
#include <cairo.h>
#include <emscripten/em_asm.h>

#include <string>

#include "platform/render/RichText.h"
#include "platform/render/TextLayout.h"
#include "platform/render/TextPlacement.h"

namespace kf {
namespace {

// What the page's layout reports, in pixels: the logical box (lines' advances and heights) and the ink.
struct Extents {
  float logicalX = 0, logicalY = 0, logicalWidth = 0, logicalHeight = 0;
  float inkX = 0, inkY = 0, inkWidth = 0, inkHeight = 0;
  float baseline = 0;
};

const char* family(const TextStyle& style) {
  return style.font.empty() ? "Lato" : style.font.c_str();
}

int alignCode(TextAlign align) {
  switch (align) {
    case TextAlign::Left:
      return 0;
    case TextAlign::Center:
      return 1;
    case TextAlign::Right:
      return 2;
  }
  return 0;
}

// Lays the markup out on the page's thread; the layout stays there under the returned id until drawn
// or dropped.
int layOut(const std::string& markup, const TextStyle& style, double pixels, double wrapWidth, Extents& out) {
  return MAIN_THREAD_EM_ASM_INT({ return Module.keyfallBrowser.layOutText($0, $1, $2, $3, $4, $5, $6); },
                                markup.c_str(), family(style), style.bold ? 1 : 0, pixels,
                                alignCode(style.align), wrapWidth, &out);
}

}  // namespace

std::unique_ptr<Raster> rasterizeText(const TextField& field, float scale, float& measuredHeight) {
  measuredHeight = 0;
  if (field.text().empty() || !(scale > 0)) return nullptr;
  Extents e;
  const int id =
      layOut(field.isRich() ? richTextToPangoMarkup(field.markup()) : plainToPangoMarkup(field.text()),
             field.style, textPixelSize(field.style, scale), textWrapWidth(field, scale), e);
  if (id <= 0) return nullptr;
  const TextPlacement place = placeText(field, scale, {e.inkX, e.inkY, e.inkWidth, e.inkHeight},
                                        {e.logicalX, e.logicalY, e.logicalWidth, e.logicalHeight});
  measuredHeight = place.measuredHeight;
  std::unique_ptr<Raster> raster =
      Raster::create(place.width, place.height, scale, place.bounds.x, place.bounds.y);
  if (!raster) {
    MAIN_THREAD_EM_ASM({ Module.keyfallBrowser.dropText($0); }, id);
    return nullptr;
  }
  cairo_surface_flush(raster->surface);
  MAIN_THREAD_EM_ASM({ Module.keyfallBrowser.drawText($0, $1, $2, $3, $4, $5, $6, $7); }, id,
                     cairo_image_surface_get_data(raster->surface), raster->width, raster->height,
                     raster->stridePixels(), -place.left, -place.top, field.style.color);
  cairo_surface_mark_dirty(raster->surface);
  raster->finish();
  return raster;
}

float firstBaseline(const TextStyle& style) {
  // Measured at a large size, as the desktop does, so that rounding does not show.
  constexpr float kScale = 8;
  Extents e;
  const int id = layOut("Hg", style, textPixelSize(style, kScale), 0, e);
  if (id > 0) MAIN_THREAD_EM_ASM({ Module.keyfallBrowser.dropText($0); }, id);
  return e.baseline / kScale;
}

float naturalWidth(const TextStyle& style, std::string_view text) {
  constexpr float kScale = 8;
  Extents e;
  const int id = layOut(plainToPangoMarkup(text), style, textPixelSize(style, kScale), 0, e);
  if (id > 0) MAIN_THREAD_EM_ASM({ Module.keyfallBrowser.dropText($0); }, id);
  return e.logicalWidth / kScale;
}

}  // namespace kf
