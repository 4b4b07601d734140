// The web build's text (platform/render/TextLayout.h): the browser's Canvas 2D lays out and draws it, in
// the page's fonts, on the page's thread, which this thread calls and waits for. The layout follows the
// desktop's Pango path: the same markup (RichText), lines wrapped at words and, for a word longer than
// the box, at characters, the block aligned the same way, the raster covering both the ink and the
// logical box, pixels premultiplied.
#include <cairo.h>
#include <emscripten/em_asm.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/render/RichText.h"
#include "platform/render/TextLayout.h"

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

double alignShift(TextAlign align, double room) {
  switch (align) {
    case TextAlign::Left:
      return 0;
    case TextAlign::Center:
      return room / 2;
    case TextAlign::Right:
      return room;
  }
  return 0;
}

double pixelSize(const TextStyle& style, float scale) {
  return std::clamp<double>(static_cast<double>(style.size) * scale, 0.5, 4096);
}

}  // namespace

std::unique_ptr<Raster> rasterizeText(const TextField& field, float scale, float& measuredHeight) {
  measuredHeight = 0;
  if (field.text().empty() || !(scale > 0)) return nullptr;
  const double boxWidth = std::max(0.0f, field.fieldWidth) * static_cast<double>(scale);
  const bool wrapped = field.wrap && boxWidth > 0;
  Extents e;
  const int id =
      layOut(field.isRich() ? richTextToPangoMarkup(field.markup()) : plainToPangoMarkup(field.text()),
             field.style, pixelSize(field.style, scale), wrapped ? boxWidth : 0, e);
  if (id <= 0) return nullptr;
  measuredHeight = static_cast<float>(e.logicalHeight / static_cast<double>(scale));
  const double shift = wrapped ? 0 : alignShift(field.style.align, boxWidth - e.logicalWidth);
  const int x0 = static_cast<int>(std::floor(std::min(e.inkX, e.logicalX)));
  const int y0 = static_cast<int>(std::floor(std::min(e.inkY, e.logicalY)));
  const int x1 = static_cast<int>(std::ceil(std::max(e.inkX + e.inkWidth, e.logicalX + e.logicalWidth)));
  const int y1 = static_cast<int>(std::ceil(std::max(e.inkY + e.inkHeight, e.logicalY + e.logicalHeight)));
  const double shiftPixels = std::round(shift);
  const double drop =
      field.middle && field.fieldHeight > 0
          ? std::round(std::max(0.0, field.fieldHeight * static_cast<double>(scale) - e.logicalHeight) / 2)
          : 0;
  const Rect bounds{static_cast<float>((x0 + shiftPixels) / scale), static_cast<float>((y0 + drop) / scale),
                    static_cast<float>((x1 - x0) / scale), static_cast<float>((y1 - y0) / scale)};
  std::unique_ptr<Raster> raster =
      Raster::create(std::clamp(x1 - x0, 1, 4096), std::clamp(y1 - y0, 1, 4096), scale, bounds.x, bounds.y);
  if (!raster) {
    MAIN_THREAD_EM_ASM({ Module.keyfallBrowser.dropText($0); }, id);
    return nullptr;
  }
  cairo_surface_flush(raster->surface);
  MAIN_THREAD_EM_ASM({ Module.keyfallBrowser.drawText($0, $1, $2, $3, $4, $5, $6, $7); }, id,
                     cairo_image_surface_get_data(raster->surface), raster->width, raster->height,
                     raster->stridePixels(), -x0, -y0, field.style.color);
  cairo_surface_mark_dirty(raster->surface);
  raster->finish();
  return raster;
}

float firstBaseline(const TextStyle& style) {
  // Measured at a large size, as the desktop does, so that rounding does not show.
  constexpr float kScale = 8;
  Extents e;
  const int id = layOut("Hg", style, pixelSize(style, kScale), 0, e);
  if (id > 0) MAIN_THREAD_EM_ASM({ Module.keyfallBrowser.dropText($0); }, id);
  return e.baseline / kScale;
}

float naturalWidth(const TextStyle& style, std::string_view text) {
  constexpr float kScale = 8;
  Extents e;
  const int id = layOut(plainToPangoMarkup(text), style, pixelSize(style, kScale), 0, e);
  if (id > 0) MAIN_THREAD_EM_ASM({ Module.keyfallBrowser.dropText($0); }, id);
  return e.logicalWidth / kScale;
}

}  // namespace kf
