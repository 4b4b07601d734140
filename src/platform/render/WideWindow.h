#pragma once
// Where the game shows in a desktop window, and the night sky beside it in a window wider than the
// game's shape. The window back end and the headless runner's `--window` both lay the game out so.
//
//   Viewport / gameViewport   the area of the window that shows the game: the whole of a window at
//                             least as tall as the game's 640 by 1136 shape, else a centred area of
//                             that shape and the window's full height
//   paintSkyBeside            copies of the sky picture in the bands beside the viewport, laid out
//                             outward from its edges in the game's design units, every other copy
//                             mirrored so that their edges meet (and the first meets the game's)
#include "platform/DisplayObject.h"
#include "platform/Geometry.h"
#include "platform/render/Image.h"

namespace kf {

struct Viewport {
  int x = 0;
  int y = 0;
  int width = 1;
  int height = 1;
  bool contains(Point p) const {
    return p.x >= static_cast<float>(x) && p.y >= static_cast<float>(y) &&
           p.x < static_cast<float>(x + width) && p.y < static_cast<float>(y + height);
  }
  bool operator==(const Viewport&) const = default;
};

// The game's shape on a desktop: a 640 by 1136 phone's, which its window opens at. A window switched to
// fullscreen or maximised keeps that shape, so the scenes built for it stay laid out right: a wider
// window shows the game at that shape and the sky beside it.
inline constexpr int kGameShapeWidth = 640;
inline constexpr int kGameShapeHeight = 1136;
Viewport gameViewport(int pixelWidth, int pixelHeight);

// Which column of a sky copy `tileWidth` wide shows at column x of the window, for a viewport
// [left, right): copies laid outward from the viewport's edges, every other one mirrored.
int skyColumnBeside(int x, int left, int right, int tileWidth);

// Paints the bands of `window` (at its size) beside `viewport` with the sky, drawn in design units
// through designToViewport's scale and vertical place (the stage's, so the sky stands as the scene's
// does); the viewport's pixels are left as they are.
void paintSkyBeside(const DisplayObject& sky, const Viewport& viewport, const Matrix& designToViewport,
                    Image& window);

}  // namespace kf
