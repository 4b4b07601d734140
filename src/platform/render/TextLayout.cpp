/*
 * Turns a text field into a raster by laying it out with Pango and drawing the layout with Cairo.
 * Each entry point builds a short-lived layout on one shared context, applies the style at a
 * scale, sets the content and then measures. Rasterising hands the measured boxes to placeText,
 * which decides the raster's size and its place in the field. The two metric functions stop at
 * measuring and divide the scale out again, so their results are in local units.
 */
#include "platform/render/TextLayout.h"

#include <pango/pangocairo.h>

#include <string>

#include "platform/render/RichText.h"
#include "platform/render/TextPlacement.h"

namespace kf {
namespace {

// Layouts are made in pixels: the font size and widths below are local units times the scale.
PangoContext* context() {
  // Built on the first call and kept for the life of the program, so every layout shares one font
  // map and the same font options.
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
  // Pango counts in units of 1/PANGO_SCALE (1024 to a pixel): size 20 at scale 2 is 40 pixels,
  // passed as 40960.
  pango_font_description_set_absolute_size(font, textPixelSize(style, scale) * PANGO_SCALE);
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
  if (pango_parse_markup(markup.c_str(), -1, 0, &attributes, &text, nullptr, nullptr)) {
    pango_layout_set_text(layout, text, -1);
    // The layout takes its own reference to the attributes, so ours is released next.
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
    g_free(text);
    return;
  }
  // The plain text is escaped and parsed again, which turns its entities back into characters; no
  // attributes are asked for, so colour spans are lost.
  const std::string safe = plainToPangoMarkup(plain);
  if (pango_parse_markup(safe.c_str(), -1, 0, nullptr, &text, nullptr, nullptr)) {
    pango_layout_set_text(layout, text, -1);
    g_free(text);
  }
}

}  // namespace

std::unique_ptr<Raster> rasterizeText(const TextField& field, float scale, float& measuredHeight) {
  measuredHeight = 0;
  // Written as a negation so that a NaN scale is refused too; measuredHeight is already 0 by then.
  if (field.text().empty() || !(scale > 0)) return nullptr;
  Layout l;
  applyStyle(l.layout, field.style, scale);
  // With a width set, Pango aligns the lines within it. Without one, lines align only against the
  // longest line, and placeText shifts the whole block within the field instead.
  if (const double wrapWidth = textWrapWidth(field, scale); wrapWidth > 0) {
    pango_layout_set_width(l.layout, static_cast<int>(wrapWidth * PANGO_SCALE));
    pango_layout_set_wrap(l.layout, PANGO_WRAP_WORD_CHAR);
  }
  setContent(l.layout,
             field.isRich() ? richTextToPangoMarkup(field.markup()) : plainToPangoMarkup(field.text()),
             field.text());

  PangoRectangle ink{}, logical{};
  pango_layout_get_pixel_extents(l.layout, &ink, &logical);
  const auto box = [](const PangoRectangle& r) {
    return PixelBox{1.0 * r.x, 1.0 * r.y, 1.0 * r.width, 1.0 * r.height};
  };
  const TextPlacement place = placeText(field, scale, box(ink), box(logical));
  // Set before the raster is made, so a caller can get a null raster together with a real height.
  measuredHeight = place.measuredHeight;
  std::unique_ptr<Raster> raster =
      Raster::create(place.width, place.height, scale, place.bounds.x, place.bounds.y);
  if (!raster) return nullptr;
  cairo_t* cr = cairo_create(raster->surface);
  const uint32_t rgb = field.style.color;
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
  // Moves the layout's pixel (left, top) to the raster's (0, 0): with left at -3, drawing starts
  // at x 3, so ink overhanging the origin is kept.
  cairo_move_to(cr, -place.left, -place.top);
  pango_cairo_show_layout(cr, l.layout);
  cairo_destroy(cr);
  raster->finish();
  return raster;
}

float firstBaseline(const TextStyle& style) {
  // Measured at a large size so that rounding to Pango units does not show.
  constexpr float kScale = 8;
  Layout l;
  applyStyle(l.layout, style, kScale);
  pango_layout_set_text(l.layout, "Hg", -1);
  // The baseline comes in Pango units at eight times the size: 155648 / 1024 / 8 gives 19 local
  // units.
  return static_cast<float>(pango_layout_get_baseline(l.layout) / static_cast<double>(PANGO_SCALE) / kScale);
}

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
