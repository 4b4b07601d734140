#pragma once
// The pictures Cairo draws for both SVG rasterisers, whoever draws their SVG (librsvg on the desktop,
// the browser in the web build).
//
//   localContext   a Cairo context whose user space is the raster's local space (destroy it after use)
//   drawBox        a Box picture: its colour filling its rectangle, the corners rounded by its radius
//   drawPixels     a Pixels picture, scaled onto its bounds; false when it has no pixels
#include "platform/Picture.h"
#include "platform/render/Raster.h"

namespace kf {

cairo_t* localContext(const Raster& raster);
void drawBox(cairo_t* cr, const Picture& picture);
bool drawPixels(cairo_t* cr, const Picture& picture);

}  // namespace kf
