/*
 * Splits a window between the game and the sky beside it. gameViewport picks the game's area;
 * paintSkyBeside then renders the sky once into a tile and fills the columns outside that area
 * from it, asking skyColumnBeside which tile column each one shows.
 */
#include "platform/render/WideWindow.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/Stage.h"
#include "platform/render/SoftwareRenderer.h"

namespace kf {

// A 1920 by 1080 window is wider than the shape: the width becomes 1080 * 640 / 1136, rounded to
// 608, and x is (1920 - 608) / 2 = 656. The shapes are compared by 64-bit cross products, so
// nothing is rounded or overflows.
Viewport gameViewport(int pixelWidth, int pixelHeight) {
  const int w = std::max(1, pixelWidth);
  const int h = std::max(1, pixelHeight);
  if (static_cast<int64_t>(h) * kGameShapeWidth >= static_cast<int64_t>(w) * kGameShapeHeight)
    return {0, 0, w, h};
  const int width = std::clamp(
      static_cast<int>(std::lround(static_cast<double>(h) * kGameShapeWidth / kGameShapeHeight)), 1, w);
  return {(w - width) / 2, 0, width, h};
}

int skyColumnBeside(int x, int left, int right, int tileWidth) {
  const bool leftSide = x < left;
  // The column touching the viewport counts as 0 on either side. x must lie outside [left, right)
  // and tileWidth be at least 1.
  const int fromEdge = leftSide ? left - 1 - x : x - right;
  const int copy = fromEdge / tileWidth, within = fromEdge % tileWidth;
  const bool mirrored = (copy % 2 == 1) == leftSide;
  const int fromTileLeft = leftSide ? tileWidth - 1 - within : within;
  return mirrored ? tileWidth - 1 - fromTileLeft : fromTileLeft;
}

void paintSkyBeside(const DisplayObject& sky, const Viewport& v, const Matrix& designToViewport,
                    Image& window) {
  if (window.empty() || v.width >= window.width) return;
  const Matrix& m = designToViewport;
  const int tileWidth = static_cast<int>(std::lround(kDesignWidth * m.a));
  if (tileWidth < 1) return;
  Image tile;
  // As tall as the window, so tile row y serves window row y directly.
  tile.resize(tileWidth, window.height, 0xFF000000);
  SoftwareRenderer(SoftwareRenderer::Threads::One)
      .renderObject(sky, tile, Matrix{m.a, 0, 0, m.a, 0, static_cast<float>(v.y) + m.ty}, 0xFF000000);
  for (int y = 0; y < window.height; ++y) {
    const uint32_t* from = tile.pixels.data() + static_cast<ptrdiff_t>(y) * tileWidth;
    uint32_t* to = window.pixels.data() + static_cast<ptrdiff_t>(y) * window.width;
    for (int x = 0; x < window.width; ++x) {
      if (x >= v.x && x < v.x + v.width) continue;
      to[x] = from[skyColumnBeside(x, v.x, v.x + v.width, tileWidth)];
    }
  }
}

}  // namespace kf
