#pragma once
// Compositing loops for the common case of the software renderer: a raster drawn 1:1 at whole pixels,
// and an axis-aligned plain box. Premultiplied "over"; opaque runs are copied. No allocation, no Cairo
// call: a frame of such items costs only the pixels it touches.
//
//   blendRaster             a raster at (x, y) of the output, times an opacity
//   blendRasterTransformed  a raster through any affine transform (raster pixels to output pixels),
//                           sampled bilinearly; its transparent margin gives smooth edges
//   fillBox                 pixel rectangle [x0, x1) × [y0, y1) with a colour (0xAARRGGBB, not
//                           premultiplied)
#include <cstdint>

#include "platform/Geometry.h"
#include "platform/render/Raster.h"

namespace kf {

struct PixelTarget {
  uint32_t* pixels;  // premultiplied 0xAARRGGBB, row-major
  int width;
  int height;
  // Only rows [rowBegin, rowEnd) are written: threads can share one image by bands of rows.
  int rowBegin = 0;
  int rowEnd = 1 << 30;
};

void blendRaster(const Raster& raster, int x, int y, float alpha, const PixelTarget& target);
void blendRasterTransformed(const Raster& raster, const Matrix& toPixels, float alpha,
                            const PixelTarget& target);
void fillBox(int x0, int y0, int x1, int y1, uint32_t argb, float alpha, const PixelTarget& target);

}  // namespace kf
