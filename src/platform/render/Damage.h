#pragma once
// What changed on the screen between two drawn frames, found from their draw lists.
//
//   PixelBox       a box of output pixels [x0, x1) × [y0, y1)
//   DamageTracker  compare() takes this frame's list and gives the box of pixels that differ from the
//                  last frame compared: the old and new footprints of every item that moved, changed,
//                  came or went. Empty when nothing visible changed. invalidate() makes the next
//                  compare damage the whole output (a resize, an expose, a lost picture)
//
// The lists are compared rather than the tree watched: every change to what is shown (a node's
// transform, a clip's frame, a text, an opacity, a child added or removed, a tween) ends up in the list,
// through whichever of the tree's plain fields it was made, so nothing can be missed. A change in the
// middle of the list damages what lies between the first and the last difference: items are matched by
// their common beginning and end. Comparing allocates nothing once the kept list has its capacity.
#include <cstdint>
#include <vector>

#include "platform/render/DrawList.h"

namespace kf {

struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  PixelBox united(const PixelBox& o) const;
  PixelBox clipped(int width, int height) const;
  bool operator==(const PixelBox&) const = default;
};

// The output pixels an item may touch (its sampling fringe included).
PixelBox footprint(const DrawItem& item);

class DamageTracker {
 public:
  PixelBox compare(const DrawList& list, int width, int height);
  void invalidate() { whole_ = true; }

 private:
  // An item as it was drawn: what makes its pixels, without pointers that may since have gone.
  struct Drawn {
    DrawItem::Kind kind;
    bool snapped;
    float alpha;
    uint64_t serial;  // of its raster; 0 for a box
    Matrix toPixels;
    Rect rect;
    uint32_t argb;
    float sliceRaster, sliceOutput;
    PixelBox box;
    bool operator==(const Drawn& o) const;
  };
  static Drawn drawn(const DrawItem& item);

  std::vector<Drawn> last_;
  std::vector<Drawn> next_;
  int width_ = 0;
  int height_ = 0;
  bool whole_ = true;
};

}  // namespace kf
