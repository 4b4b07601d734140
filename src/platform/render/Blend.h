#pragma once
// Compositing loops for the common case of the software renderer: a raster drawn 1:1 at whole pixels,
// and an axis-aligned plain box. Premultiplied "over"; opaque runs are copied. No allocation, no Cairo
// call: a frame of such items costs only the pixels it touches.
//
//   blendRaster             a raster at (x, y) of the output, times an opacity
//   blendRasterRow          one output row of that, columns [from, to) only
//   blendRasterTransformed  a raster through any affine transform (raster pixels to output pixels),
//                           sampled bilinearly; its transparent margin gives smooth edges. Upright
//                           transforms take loops of their own (a stretch in y alone mixes whole rows)
//   blendRasterEachPixel    the same, every pixel sampled on its own whatever the transform: the
//                           pixels the faster loops must give
//   blendRasterSliced       a raster stretched upright by slices (SliceAxis per direction), sampled
//                           bilinearly; where its columns land on whole texels (a box as wide as its
//                           raster, on whole pixels), a row at a time
//   blendRasterSlicedEachPixel  the same, every pixel sampled on its own: the pixels the rows must give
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

// Where a sliced item puts a raster coordinate along one axis: the output box [out0, out1) shows
// raster [0, size); bands `inner` raster pixels wide at both ends are drawn `outer` pixels wide (less
// when the box is too small for both) and the middle takes what is left. sourceAt gives the raster
// coordinate of an output coordinate.
struct SliceAxis {
  float out0 = 0, out1 = 0, size = 0, inner = 0, outer = 0;
  SliceAxis(float o0, float o1, float rasterSize, float sliceRaster, float sliceOutput);
  float sourceAt(float out) const;
  // The output coordinates where the bands meet the middle.
  float middleBegin() const { return out0 + outer; }
  float middleEnd() const { return out1 - outer; }
  float rasterMiddleBegin() const { return inner; }
  float rasterMiddleEnd() const { return size - inner; }
};

void blendRaster(const Raster& raster, int x, int y, float alpha, const PixelTarget& target);
void blendRasterRow(const Raster& raster, int x, int y, float alpha, int row, int from, int to,
                    const PixelTarget& target);
void blendRasterTransformed(const Raster& raster, const Matrix& toPixels, float alpha,
                            const PixelTarget& target);
void blendRasterSliced(const Raster& raster, const SliceAxis& across, const SliceAxis& down, float alpha,
                       const PixelTarget& target);
void blendRasterSlicedEachPixel(const Raster& raster, const SliceAxis& across, const SliceAxis& down,
                                float alpha, const PixelTarget& target);
void blendRasterEachPixel(const Raster& raster, const Matrix& toPixels, float alpha,
                          const PixelTarget& target);
void fillBox(int x0, int y0, int x1, int y1, uint32_t argb, float alpha, const PixelTarget& target);

}  // namespace kf
