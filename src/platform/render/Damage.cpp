/*
 * A draw list is reduced to plain records, which are compared with those kept from the previous
 * call. Equal items at both ends are skipped, and the boxes of the others, old and new, are joined
 * into one and cut to the output. The new records then replace the kept ones, so each call changes
 * what the next is measured against.
 */
#include "platform/render/Damage.h"

#include <algorithm>
#include <cmath>

namespace kf {

PixelBox PixelBox::united(const PixelBox& o) const {
  // An empty box must not take part: joining {0, 0, 0, 0} with {50, 50, 60, 60} by minimum and
  // maximum would stretch the result to the origin.
  if (o.empty()) return *this;
  if (empty()) return o;
  return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

PixelBox PixelBox::clipped(int width, int height) const {
  PixelBox c{std::max(x0, 0), std::max(y0, 0), std::min(x1, width), std::min(y1, height)};
  // A box wholly outside gets crossed edges here; returning the zero box gives all empty results
  // one value.
  return c.empty() ? PixelBox{} : c;
}

PixelBox footprint(const DrawItem& item) {
  Rect area;
  if (item.kind == DrawItem::Kind::Fill) {
    area = item.toPixels.apply(item.rect);
  } else if (item.kind == DrawItem::Kind::Sliced) {
    const SliceAxis across = sliceAcross(item), down = sliceDown(item);
    area = {across.out0, down.out0, across.out1 - across.out0, down.out1 - down.out0};
  } else if (item.raster) {
    area = item.toPixels.apply(
        Rect{0, 0, static_cast<float>(item.raster->width), static_cast<float>(item.raster->height)});
  }
  // One pixel around it: bilinear sampling and smooth edges reach into the pixels beside.
  return {static_cast<int>(std::floor(area.x)) - 1, static_cast<int>(std::floor(area.y)) - 1,
          static_cast<int>(std::ceil(area.right())) + 1, static_cast<int>(std::ceil(area.bottom())) + 1};
}

bool DamageTracker::Drawn::operator==(const Drawn& o) const {
  return kind == o.kind && snapped == o.snapped && alpha == o.alpha && serial == o.serial &&
         toPixels == o.toPixels && rect == o.rect && argb == o.argb && sliceRaster == o.sliceRaster &&
         sliceOutput == o.sliceOutput;
}

DamageTracker::Drawn DamageTracker::drawn(const DrawItem& item) {
  // The serial identifies the raster because an address could be reused by a later one.
  return {item.kind,        item.snapped,   item.alpha, item.raster ? item.raster->serial : 0,
          item.toPixels,    item.rect,      item.argb,  item.sliceRaster,
          item.sliceOutput, footprint(item)};
}

PixelBox DamageTracker::compare(const DrawList& list, int width, int height) {
  const std::vector<DrawItem>& items = list.items();
  next_.clear();
  for (const DrawItem& item : items) next_.push_back(drawn(item));
  PixelBox damage;
  if (whole_ || width != width_ || height != height_) {
    damage = {0, 0, width, height};
  } else {
    const size_t shorter = std::min(last_.size(), next_.size());
    size_t head = 0;
    while (head < shorter && last_[head] == next_[head]) ++head;
    // The tail may not reach into the head, or an item would be matched twice. From A A to A A A
    // the head takes two, the tail none, and just the third A is damaged.
    size_t tail = 0;
    while (tail < shorter - head && last_[last_.size() - 1 - tail] == next_[next_.size() - 1 - tail]) ++tail;
    // Old boxes need repainting where something left, new ones where something came. From A B C to
    // A C, B alone counts.
    for (size_t i = head; i < last_.size() - tail; ++i) damage = damage.united(last_[i].box);
    for (size_t i = head; i < next_.size() - tail; ++i) damage = damage.united(next_[i].box);
  }
  // Swapping keeps the storage of both vectors for later frames.
  std::swap(last_, next_);
  whole_ = false;
  width_ = width;
  height_ = height;
  return damage.clipped(width, height);
}

}  // namespace kf
