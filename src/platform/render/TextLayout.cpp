/*
 * Lays out text with Pango and either draws it into a raster through Cairo or measures it. Drawing
 * and measuring go through the same style and content steps on one shared context, so their
 * results agree. A layout is built in pixels, and its results are divided by the scale to get back
 * to local units.
 */
#include "platform/render/TextLayout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/render/RichText.h"

namespace kf {
namespace {

// Layouts are made in pixels: the font size and widths below are local units times the scale.
PangoContext* context() {
  // Created on the first call and kept for the life of the process; callers must not release it.
  static PangoContext* shared = [] {
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* ctx = pango_font_map_create_context(map);
    g_object_unref(map);  // the context keeps it
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(ctx, options);
    cairo_font_options_destroy(options);
    return ctx;
  }();
  return shared;
}

// Owns one layout reference, so early returns release it too. Copying is deleted because two
// destructors would drop the same reference.
struct Layout {
  PangoLayout* layout = nullptr;
  Layout() : layout(pango_layout_new(context())) {}
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;
  ~Layout() { g_object_unref(layout); }
};

void applyStyle(PangoLayout* layout, const TextStyle& style, float scale) {
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, style.font.empty() ? "Lato" : style.font.c_str());
  pango_font_description_set_weight(font, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  // Size 12 at scale 2 gives 24 pixels, or 24576 Pango units. A zero or negative size ends up as
  // half a pixel.
  const double pixels = std::clamp<double>(static_cast<double>(style.size) * scale, 0.5, 4096);
  pango_font_description_set_absolute_size(font, pixels * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  switch (style.align) {
    case TextAlign::Left:
      pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
      break;
    case TextAlign::Center:
      pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
      break;
    case TextAlign::Right:
      pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
      break;
  }
}

// Markup made by RichText is always well formed; should Pango still refuse it, the text shows plain.
void setContent(PangoLayout* layout, const std::string& markup, const std::string& plain) {
  PangoAttrList* attributes = nullptr;
  char* text = nullptr;
  // On success the caller owns both results. The layout copies the text and takes its own
  // reference to the attributes, so both are released here.
  if (pango_parse_markup(markup.c_str(), -1, 0, &attributes, &text, nullptr, nullptr)) {
    pango_layout_set_text(layout, text, -1);
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
    g_free(text);
    return;
  }
  const std::string safe = plainToPangoMarkup(plain);
  if (pango_parse_markup(safe.c_str(), -1, 0, nullptr, &text, nullptr, nullptr)) {
    pango_layout_set_text(layout, text, -1);
    g_free(text);
  }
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

}  // namespace

std::unique_ptr<Raster> rasterizeText(const TextField& field, float scale, float& measuredHeight) {
  measuredHeight = 0;
  // The negated comparison also turns away a NaN scale, which would otherwise reach the divisions
  // below.
  if (field.text().empty() || !(scale > 0)) return nullptr;
  Layout l;
  applyStyle(l.layout, field.style, scale);
  const double boxWidth = std::max(0.0f, field.fieldWidth) * static_cast<double>(scale);
  if (field.wrap && boxWidth > 0) {
    // Once a width is set, Pango aligns the lines within it itself, which is why the shift below
    // is 0 in this case.
    pango_layout_set_width(l.layout, static_cast<int>(boxWidth * PANGO_SCALE));
    pango_layout_set_wrap(l.layout, PANGO_WRAP_WORD_CHAR);
  }
  setContent(l.layout,
             field.isRich() ? richTextToPangoMarkup(field.markup()) : plainToPangoMarkup(field.text()),
             field.text());

  PangoRectangle ink{}, logical{};
  pango_layout_get_pixel_extents(l.layout, &ink, &logical);
  // Set before the raster is made, so the caller gets the height even when null is returned for
  // want of a raster.
  measuredHeight = static_cast<float>(logical.height / static_cast<double>(scale));
  // Without wrapping the layout is as wide as its longest line: place that block within the box.
  const double shift =
      field.wrap && boxWidth > 0 ? 0 : alignShift(field.style.align, boxWidth - logical.width);

  // Ink can reach past the logical box, as with slanted glyphs, so the raster covers the union of
  // both.
  const int x0 = std::min(ink.x, logical.x), y0 = std::min(ink.y, logical.y);
  const int x1 = std::max(ink.x + ink.width, logical.x + logical.width);
  const int y1 = std::max(ink.y + ink.height, logical.y + logical.height);
  const double shiftPixels = std::round(shift);
  // A field that stands its lines in the middle of its height moves the block down by half the room.
  const double drop =
      field.middle && field.fieldHeight > 0
          ? std::round(std::max(0.0, field.fieldHeight * static_cast<double>(scale) - logical.height) / 2)
          : 0;
  // With field height 40, scale 2 and a layout 50 pixels high, the drop is (80 - 50) / 2 = 15
  // pixels, or 7.5 local units. Text taller than the field stays at the top.
  const Rect bounds{static_cast<float>((x0 + shiftPixels) / scale), static_cast<float>((y0 + drop) / scale),
                    static_cast<float>((x1 - x0) / scale), static_cast<float>((y1 - y0) / scale)};
  // Each side is capped at 4096 pixels; longer text loses its right or bottom end rather than
  // being scaled down.
  std::unique_ptr<Raster> raster =
      Raster::create(std::min(x1 - x0, 4096), std::min(y1 - y0, 4096), scale, bounds.x, bounds.y);
  if (!raster) return nullptr;
  cairo_t* cr = cairo_create(raster->surface);
  const uint32_t rgb = field.style.color;
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
  // The raster's corner stands for (x0, y0), so an ink edge at -2 puts the layout origin at pixel
  // 2.
  cairo_move_to(cr, -x0, -y0);
  pango_cairo_show_layout(cr, l.layout);
  cairo_destroy(cr);
  raster->finish();
  return raster;
}

// Gives the distance from the layout's top to its first baseline: 98304 Pango units are 96 pixels,
// or 12 local units at scale 8. Sizes above 512 meet the 4096 pixel clamp in applyStyle and
// measure as 512.
float firstBaseline(const TextStyle& style) {
  // Measured at a large size so that rounding to Pango units does not show.
  constexpr float kScale = 8;
  Layout l;
  applyStyle(l.layout, style, kScale);
  pango_layout_set_text(l.layout, "Hg", -1);
  return static_cast<float>(pango_layout_get_baseline(l.layout) / static_cast<double>(PANGO_SCALE) / kScale);
}

// No width is set, so lines break only where the text itself breaks them, and the longest one
// decides the result.
float naturalWidth(const TextStyle& style, std::string_view text) {
  constexpr float kScale = 8;
  Layout l;
  applyStyle(l.layout, style, kScale);
  setContent(l.layout, plainToPangoMarkup(text), std::string(text));
  PangoRectangle logical{};
  pango_layout_get_extents(l.layout, nullptr, &logical);
  return static_cast<float>(logical.width / static_cast<double>(PANGO_SCALE) / kScale);
}

}  // namespace kf
