#include "platform/render/DrawList.h"

#include <algorithm>
#include <cmath>

#include "platform/Picture.h"
#include "platform/TextField.h"

namespace kf {
namespace {

constexpr float kSnapTolerance = 1e-3f;
constexpr float kInvisibleAlpha = 0.5f / 255.0f;
constexpr float kSmallestScale = 1e-4f;  // pixels per unit below which nothing shows

// The larger of the two axis scales: enough pixels in both directions.
float pixelScale(const Matrix& m) {
  return std::max(std::hypot(m.a, m.b), std::hypot(m.c, m.d));
}

bool onOutput(const Rect& pixels, float width, float height) {
  return pixels.right() > 0 && pixels.bottom() > 0 && pixels.x < width && pixels.y < height;
}

// Upright (no turn), not mirrored, and scaled differently along the two axes.
bool isStretch(const Matrix& m) {
  return m.b == 0 && m.c == 0 && m.a > 0 && m.d > 0 && std::abs(m.a - m.d) > 1e-4f * std::max(m.a, m.d);
}

}  // namespace

SliceAxis sliceAcross(const DrawItem& item) {
  const float w = item.raster ? static_cast<float>(item.raster->width) : 0;
  const Matrix& m = item.toPixels;
  return {m.tx, m.tx + m.a * w, w, item.sliceRaster, item.sliceOutput};
}

SliceAxis sliceDown(const DrawItem& item) {
  const float h = item.raster ? static_cast<float>(item.raster->height) : 0;
  const Matrix& m = item.toPixels;
  return {m.ty, m.ty + m.d * h, h, item.sliceRaster, item.sliceOutput};
}

struct DrawList::Walk {
  RasterCache* cache;
  float base;  // the frame's pixels per unit
  float width;
  float height;
  DrawList* list;
  const Matrix* toPixels;  // of the node whose children are being visited
  float alpha;
};

DrawList::Scales DrawList::rasterScales(const DisplayObject& node, Scales pixel, float base) {
  auto it = scales_.find(&node);
  if (it == scales_.end()) {
    scales_.emplace(&node, ScaleMemory{pixel, frame_, frame_, false});
    return pixel;
  }
  ScaleMemory& m = it->second;
  m.seenAt = frame_;
  if (m.scale != pixel) {
    m.scale = pixel;
    m.changedAt = frame_;
    m.changed = true;
  }
  const bool settled = !m.changed || frame_ - m.changedAt >= kSettleFrames;
  if (settled) return pixel;
  return {RasterCache::bucketScale(pixel.x, base), RasterCache::bucketScale(pixel.y, base)};
}

void DrawList::build(const DisplayObject& root, const Matrix& rootToPixels, int outputWidth, int outputHeight,
                     RasterCache& cache) {
  items_.clear();
  ++frame_;
  if (frame_ % 600 == 0) {
    // Forget nodes not drawn for a while (the memory is only a hint: a reused address is harmless).
    for (auto it = scales_.begin(); it != scales_.end();)
      it = frame_ - it->second.seenAt > 600 ? scales_.erase(it) : ++it;
  }
  Walk walk{&cache,
            pixelScale(rootToPixels),
            static_cast<float>(outputWidth),
            static_cast<float>(outputHeight),
            this,
            nullptr,
            1};
  if (outputWidth <= 0 || outputHeight <= 0 || !(walk.base > 0)) return;
  visit(root, rootToPixels, 1, walk);
}

void DrawList::rasterizeAhead(const DisplayObject& root, const Matrix& rootToPixels, int outputWidth,
                              int outputHeight, RasterCache& cache, unsigned threads) {
  std::vector<RasterCache::Request> misses;
  DrawList scratch;
  cache.collectMisses(&misses);
  scratch.build(root, rootToPixels, outputWidth, outputHeight, cache);
  cache.collectMisses(nullptr);
  cache.rasterize(misses, threads);
}

void DrawList::visit(const DisplayObject& node, const Matrix& toPixels, float alpha, Walk& walk) {
  emitContent(node, toPixels, alpha, walk);
  const Matrix* outerMatrix = walk.toPixels;
  const float outerAlpha = walk.alpha;
  walk.toPixels = &toPixels;
  walk.alpha = alpha;
  // One captured pointer keeps std::function from allocating.
  node.forEachChild([&walk](DisplayObject& child) {
    if (!child.visible) return;
    const float childAlpha = walk.alpha * child.alpha;
    if (childAlpha < kInvisibleAlpha) return;
    const Matrix childToPixels = *walk.toPixels * child.localTransform();
    walk.list->visit(child, childToPixels, childAlpha, walk);
  });
  walk.toPixels = outerMatrix;
  walk.alpha = outerAlpha;
}

void DrawList::emitContent(const DisplayObject& node, const Matrix& toPixels, float alpha, Walk& walk) {
  // How far one local unit reaches along each of the node's axes.
  const float alongX = std::hypot(toPixels.a, toPixels.b), alongY = std::hypot(toPixels.c, toPixels.d);
  const float scale = std::max(alongX, alongY);
  if (scale < kSmallestScale) return;
  const auto* field = dynamic_cast<const TextField*>(&node);
  if (const Picture* p = node.picture.get(); p && !p->bounds.empty()) {
    if (p->kind == Picture::Kind::Box && p->radius <= 0) {
      if (onOutput(toPixels.apply(p->bounds), walk.width, walk.height)) {
        DrawItem item;
        item.kind = DrawItem::Kind::Fill;
        item.alpha = alpha;
        item.toPixels = toPixels;
        item.rect = p->bounds;
        item.argb = p->argb;
        items_.push_back(item);
      }
    } else if (onOutput(toPixels.apply(p->bounds), walk.width, walk.height)) {
      if (p->slice > 0 && isStretch(toPixels)) {
        // Rasterised at the smaller scale, which the bands keep; a growing highlight so needs one raster.
        const float even = std::min(toPixels.a, toPixels.d);
        const Scales s = rasterScales(node, {even, even}, walk.base);
        if (const Raster* r = walk.cache->picture(node.picture, s.x, s.y))
          emitRaster(*r, toPixels, alpha, walk, p->slice, even);
      } else {
        // A text field keeps one scale memory for its picture and its text: both even.
        const bool even = field || p->evenScaleOnly;
        const Scales s = rasterScales(node, even ? Scales{scale, scale} : Scales{alongX, alongY}, walk.base);
        if (const Raster* r = walk.cache->picture(node.picture, s.x, s.y))
          emitRaster(*r, toPixels, alpha, walk);
      }
    }
  }
  if (field) {
    if (const Raster* r = walk.cache->text(*field, rasterScales(node, {scale, scale}, walk.base).x))
      emitRaster(*r, toPixels, alpha, walk);
  }
}

void DrawList::emitRaster(const Raster& raster, const Matrix& nodeToPixels, float alpha, const Walk& walk,
                          float slice, float even) {
  DrawItem item;
  item.kind = slice > 0 ? DrawItem::Kind::Sliced : DrawItem::Kind::Raster;
  item.alpha = alpha;
  item.raster = &raster;
  item.toPixels = nodeToPixels * raster.toLocal();
  const Rect area{0, 0, static_cast<float>(raster.width), static_cast<float>(raster.height)};
  if (!onOutput(item.toPixels.apply(area), walk.width, walk.height)) return;
  if (slice > 0) {
    item.sliceOutput = slice * even;
    item.sliceRaster = slice * raster.scaleX;
    // As wide as its raster (stretched in y alone): on whole pixels, like a raster drawn 1:1, so that
    // its columns are the raster's and its bands its rows.
    Matrix& m = item.toPixels;
    if (std::abs(m.a - 1) < kSnapTolerance) m = {1, 0, 0, m.d, std::round(m.tx), std::round(m.ty)};
    items_.push_back(item);
    return;
  }
  // 1:1 across puts the columns on whole pixels; 1:1 both ways, the whole raster.
  Matrix& m = item.toPixels;
  if (std::abs(m.a - 1) < kSnapTolerance && std::abs(m.b) < kSnapTolerance &&
      std::abs(m.c) < kSnapTolerance && m.d > 0) {
    m = {1, 0, 0, m.d, std::round(m.tx), m.ty};
    if (std::abs(m.d - 1) < kSnapTolerance) {
      m = Matrix::translation(m.tx, std::round(m.ty));
      item.snapped = true;
    }
  }
  items_.push_back(item);
}

}  // namespace kf
