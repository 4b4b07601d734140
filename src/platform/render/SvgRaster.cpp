#include "platform/render/SvgRaster.h"

#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace kf {
namespace {

struct Handle {
  RsvgHandle* handle = nullptr;
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (handle) g_object_unref(handle);
  }
};

// Parses a document; on failure returns the parser's reason.
bool open(std::string_view document, Handle& out, std::string& reason) {
  GError* error = nullptr;
  // Data without a base address: librsvg then refuses every outside reference (files, network).
  out.handle =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(document.data()), document.size(), &error);
  if (!out.handle) {
    reason = error ? error->message : "unreadable SVG";
    if (error) g_error_free(error);
    return false;
  }
  return true;
}

// The rectangle of the document's user space that maps 1:1 onto local space.
RsvgRectangle userViewport(RsvgHandle* handle) {
  gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
  RsvgLength width{}, height{};
  RsvgRectangle viewBox{};
  rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &width, &hasHeight, &height, &hasViewBox, &viewBox);
  if (hasViewBox) return viewBox;
  double w = 0, h = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) w = h = 0;
  return {0, 0, w, h};
}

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

// A Cairo context whose user space is the raster's local space.
cairo_t* localContext(const Raster& raster) {
  cairo_t* cr = cairo_create(raster.surface);
  cairo_scale(cr, raster.scaleX, raster.scaleY);
  cairo_translate(cr, -raster.originX, -raster.originY);
  return cr;
}

}  // namespace

std::unique_ptr<Raster> rasterizePicture(const Picture& picture, float scaleX, float scaleY) {
  std::unique_ptr<Raster> raster = rasterFor(picture.bounds, scaleX, scaleY);
  if (!raster) return nullptr;
  cairo_t* cr = localContext(*raster);
  bool drawn = true;
  switch (picture.kind) {
    case Picture::Kind::Svg: {
      Handle handle;
      std::string reason;
      drawn = open(picture.document, handle, reason);
      if (drawn) {
        const RsvgRectangle box = userViewport(handle.handle);
        // See measureSvgDocument: the viewport sits at the origin, the translation puts it back.
        cairo_translate(cr, box.x, box.y);
        const RsvgRectangle viewport{0, 0, box.width, box.height};
        drawn = rsvg_handle_render_document(handle.handle, cr, &viewport, nullptr) != FALSE;
      }
      break;
    }
    case Picture::Kind::Box: {
      const double alpha = ((picture.argb >> 24) & 0xFF) / 255.0;
      cairo_set_source_rgba(cr, ((picture.argb >> 16) & 0xFF) / 255.0, ((picture.argb >> 8) & 0xFF) / 255.0,
                            (picture.argb & 0xFF) / 255.0, alpha);
      roundedBox(cr, picture.bounds, picture.radius);
      cairo_fill(cr);
      break;
    }
    case Picture::Kind::Pixels: {
      if (picture.pixelWidth <= 0 || picture.pixelHeight <= 0) {
        drawn = false;
        break;
      }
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
      break;
    }
  }
  cairo_destroy(cr);
  if (!drawn) return nullptr;
  raster->finish();
  return raster;
}

ErrorOr<Rect> measureSvgDocument(std::string_view document) {
  Handle handle;
  std::string reason;
  if (!open(document, handle, reason)) return Error{reason};
  // librsvg (2.54) misplaces the extents of groups with opacity when the viewport does not start at
  // the origin: measure in a viewport at the origin and move the result back into user space.
  const RsvgRectangle box = userViewport(handle.handle);
  const RsvgRectangle viewport{0, 0, box.width, box.height};
  RsvgRectangle ink{}, logical{};
  GError* error = nullptr;
  if (!rsvg_handle_get_geometry_for_layer(handle.handle, nullptr, &viewport, &ink, &logical, &error)) {
    std::string message = error ? error->message : "cannot measure the drawing";
    if (error) g_error_free(error);
    return Error{message};
  }
  // The logical box counts too: an invisible shape (a hit area) still has a size.
  Rect inkRect{static_cast<float>(ink.x + box.x), static_cast<float>(ink.y + box.y),
               static_cast<float>(ink.width), static_cast<float>(ink.height)};
  Rect logicalRect{static_cast<float>(logical.x + box.x), static_cast<float>(logical.y + box.y),
                   static_cast<float>(logical.width), static_cast<float>(logical.height)};
  return inkRect.united(logicalRect);
}

}  // namespace kf
