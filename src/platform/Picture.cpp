/*
 * Builds pictures of three kinds. Each factory fills a fresh object, stamps it with a new id and
 * returns it as a pointer to const, so equal inputs still give distinct ids.
 */
#include "platform/Picture.h"

#include <atomic>
#include <utility>

namespace kf {

namespace {

uint64_t nextPictureId() {
  // Ids start at 1. Relaxed order is enough because the counter only has to hand out unique
  // values, not order other memory.
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

std::shared_ptr<const Picture> Picture::svg(std::string document, Rect bounds, float slice) {
  auto p = std::make_shared<Picture>();
  p->kind = Kind::Svg;
  p->bounds = bounds;
  p->slice = slice > 0 ? slice : 0;
  p->document = std::move(document);
  // A plain substring search, so a longer tag name that begins with text also sets it.
  p->evenScaleOnly = p->document.find("<text") != std::string::npos;
  p->id = nextPictureId();
  return p;
}

std::shared_ptr<const Picture> Picture::box(Rect bounds, uint32_t argb, float radius) {
  auto p = std::make_shared<Picture>();
  p->kind = Kind::Box;
  p->bounds = bounds;
  p->argb = argb;
  p->radius = radius;
  // A radius of 8 gives slice 8; zero or less gives 0.
  p->slice = radius > 0 ? radius : 0;
  p->id = nextPictureId();
  return p;
}

std::shared_ptr<const Picture> Picture::pixels(int width, int height, std::vector<uint32_t> data,
                                               Rect bounds) {
  auto p = std::make_shared<Picture>();
  p->kind = Kind::Pixels;
  p->bounds = bounds;
  // A buffer that does not match its size is unusable; keep the picture but with no pixels.
  if (width > 0 && height > 0 && data.size() == static_cast<size_t>(width) * static_cast<size_t>(height)) {
    p->pixelWidth = width;
    p->pixelHeight = height;
    p->data = std::move(data);
  }
  p->id = nextPictureId();
  return p;
}

}  // namespace kf
