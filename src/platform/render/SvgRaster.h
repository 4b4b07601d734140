#pragma once
// Rasterising pictures (librsvg for SVG, Cairo for boxes and pixels) and measuring SVG documents.
//
//   rasterizePicture     a picture at a scale along each axis; null when it has nothing to draw or
//                        cannot be drawn
//   measureSvgDocument   the area a document's drawing covers, in its user space
#include <memory>
#include <string_view>

#include "platform/ErrorOr.h"
#include "platform/Geometry.h"
#include "platform/Picture.h"
#include "platform/render/Raster.h"

namespace kf {

// The document's user space (its viewBox, or its width and height from the origin) is the node's local
// space, so the picture is drawn where the artist placed it.
std::unique_ptr<Raster> rasterizePicture(const Picture& picture, float scaleX, float scaleY);

ErrorOr<Rect> measureSvgDocument(std::string_view document);

}  // namespace kf
