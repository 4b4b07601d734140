#include "platform/render/SvgRaster.h"

#include <librsvg/rsvg.h>

#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/render/CairoPictures.h"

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

namespace {

// librsvg's measurement: the costly part (for a group with opacity librsvg makes a surface the size of
// the whole viewport).
ErrorOr<Rect> measureWithLibrsvg(std::string_view document) {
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

}  // namespace

// The same document text recurs many times in the artwork (a run measures about 2,000 documents, 400
// of them distinct), so each is measured once and its bounds remembered: the artwork is finite, and
// pictures are made on more than one thread. A failure is not remembered.
ErrorOr<Rect> measureSvgDocument(std::string_view document) {
  static std::mutex mutex;
  static std::unordered_map<std::string, Rect> measured;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (auto it = measured.find(std::string(document)); it != measured.end()) return it->second;
  }
  ErrorOr<Rect> bounds = measureWithLibrsvg(document);
  if (bounds) {
    const std::lock_guard<std::mutex> lock(mutex);
    measured.emplace(std::string(document), bounds.value());
  }
  return bounds;
}

}  // namespace kf
