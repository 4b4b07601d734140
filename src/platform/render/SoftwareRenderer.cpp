#include "platform/render/SoftwareRenderer.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/render/Blend.h"

namespace kf {
namespace {

cairo_matrix_t toCairo(const Matrix& m) {
  return {m.a, m.b, m.c, m.d, m.tx, m.ty};
}

}  // namespace

SoftwareRenderer::SoftwareRenderer(Threads threads)
    : splitsBands_(threads == Threads::Two && std::thread::hardware_concurrency() > 1) {
  occluders_.reserve(64);
}

SoftwareRenderer::~SoftwareRenderer() {
  if (helper_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    helper_.join();
  }
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
}

void SoftwareRenderer::render(const Stage& stage, Image& out) {
  const int w = stage.screenWidth(), h = stage.screenHeight();
  if (out.width != w || out.height != h) out.resize(w, h, 0xFF000000);
  renderObject(stage, out, stage.designToScreen(), 0xFF000000);
}

void SoftwareRenderer::renderObject(const DisplayObject& object, Image& out, const Matrix& objectToPixels,
                                    uint32_t backgroundArgb) {
  if (out.empty() || out.pixels.size() != static_cast<size_t>(out.width) * static_cast<size_t>(out.height))
    return;
  RasterCache& cache = RasterCache::shared();
  cache.beginFrame();
  list_.build(object, objectToPixels, out.width, out.height, cache);
  paint(out, backgroundArgb, 0, out.height);
}

PixelBox SoftwareRenderer::renderChanges(const Stage& stage, Image& out) {
  const int w = stage.screenWidth(), h = stage.screenHeight();
  if (out.width != w || out.height != h) {
    out.resize(w, h, 0xFF000000);
    damage_.invalidate();
  }
  RasterCache& cache = RasterCache::shared();
  cache.beginFrame();
  list_.build(stage, stage.designToScreen(), w, h, cache);
  const PixelBox changed = damage_.compare(list_, w, h);
  if (changed.empty()) return {};
  paint(out, 0xFF000000, changed.y0, changed.y1);
  return {0, changed.y0, w, changed.y1};
}

void SoftwareRenderer::paint(Image& out, uint32_t backgroundArgb, int top, int bottom) {
  if (!coversOutput(out)) {
    // The background is stored premultiplied, like every pixel.
    const uint32_t a = backgroundArgb >> 24;
    auto premultiply = [a](uint32_t c) { return (c * a + 127) / 255; };
    const uint32_t background = a << 24 | premultiply((backgroundArgb >> 16) & 0xFF) << 16 |
                                premultiply((backgroundArgb >> 8) & 0xFF) << 8 |
                                premultiply(backgroundArgb & 0xFF);
    const auto row = [&out](int y) { return out.pixels.begin() + static_cast<ptrdiff_t>(y) * out.width; };
    std::fill(row(top), row(bottom), background);
  }
  if (!bind(out)) return;
  replay(out, top, bottom);
}

// Most frames start with an opaque sky over the whole screen: then there is nothing to clear.
bool SoftwareRenderer::coversOutput(const Image& out) const {
  const auto& items = list_.items();
  if (items.empty()) return false;
  const DrawItem& first = items[0];
  if (first.kind != DrawItem::Kind::Raster || !first.snapped || first.alpha < 1) return false;
  const int x = static_cast<int>(first.toPixels.tx), y = static_cast<int>(first.toPixels.ty);
  for (int row = 0; row < out.height; ++row) {
    const Raster::Span span = first.raster->opaqueSpan(row - y);
    if (span.begin > -x || span.end < out.width - x) return false;
  }
  return true;
}

bool SoftwareRenderer::bind(Image& out) {
  if (surface_ && boundPixels_ == out.pixels.data() && boundWidth_ == out.width &&
      boundHeight_ == out.height) {
    cairo_surface_mark_dirty(surface_);
    return true;
  }
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
  surface_ = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(out.pixels.data()),
                                                 CAIRO_FORMAT_ARGB32, out.width, out.height, out.width * 4);
  cr_ = cairo_create(surface_);
  boundPixels_ = out.pixels.data();
  boundWidth_ = out.width;
  boundHeight_ = out.height;
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
    cr_ = nullptr;
    surface_ = nullptr;
    boundPixels_ = nullptr;
    return false;
  }
  return true;
}

namespace {

bool isUprightBox(const DrawItem& item) {
  const Matrix& m = item.toPixels;
  return item.kind == DrawItem::Kind::Fill && m.b == 0 && m.c == 0 && m.a > 0 && m.d > 0;
}

// Output pixels of a raster drawn 1:1, as a box.
PixelBox snappedBox(const DrawItem& item) {
  const int x = static_cast<int>(item.toPixels.tx), y = static_cast<int>(item.toPixels.ty);
  return {x, y, x + item.raster->width, y + item.raster->height};
}

PixelBox roundedBox(const DrawItem& item) {
  const Matrix& m = item.toPixels;
  const Point topLeft = m.apply(Point{item.rect.x, item.rect.y});
  const Point bottomRight = m.apply(Point{item.rect.right(), item.rect.bottom()});
  return {static_cast<int>(std::lround(topLeft.x)), static_cast<int>(std::lround(topLeft.y)),
          static_cast<int>(std::lround(bottomRight.x)), static_cast<int>(std::lround(bottomRight.y))};
}

// A raster (plain or sliced), or an upright box with its edges rounded to whole pixels: our own loops
// draw these.
void drawDirect(const DrawItem& item, const PixelTarget& target) {
  const Matrix& m = item.toPixels;
  if (item.kind == DrawItem::Kind::Sliced) {
    blendRasterSliced(*item.raster, sliceAcross(item), sliceDown(item), item.alpha, target);
    return;
  }
  if (item.kind == DrawItem::Kind::Raster) {
    if (item.snapped) {
      blendRaster(*item.raster, static_cast<int>(m.tx), static_cast<int>(m.ty), item.alpha, target);
    } else {
      blendRasterTransformed(*item.raster, m, item.alpha, target);
    }
    return;
  }
  const PixelBox b = roundedBox(item);
  fillBox(b.x0, b.y0, b.x1, b.y1, item.argb, item.alpha, target);
}

}  // namespace

// What an item leaves unchanged beneath its opaque pixels need not be drawn: a large raster drawn 1:1
// (the sky behind the whole screen) skips the runs of each row that a later opaque raster or box
// covers. Every pixel it still draws is computed as before, so the picture is the same.
void SoftwareRenderer::findOccluders() {
  occluders_.clear();
  const auto& items = list_.items();
  for (size_t i = 0; i < items.size(); ++i) {
    const DrawItem& item = items[i];
    if (item.alpha < 1) continue;
    if (item.kind == DrawItem::Kind::Raster && item.snapped) {
      const PixelBox b = snappedBox(item);
      occluders_.push_back({i, b.y0, b.y1, b.x0, 0, item.raster});
    } else if (isUprightBox(item) && (item.argb >> 24) == 0xFF) {
      const PixelBox b = roundedBox(item);
      occluders_.push_back({i, b.y0, b.y1, b.x0, b.x1, nullptr});
    }
  }
  // By their first row, so that a walk down the rows meets them in turn.
  std::sort(occluders_.begin(), occluders_.end(), [](const Occluder& l, const Occluder& r) {
    return l.top != r.top ? l.top < r.top : l.index < r.index;
  });
}

void SoftwareRenderer::drawUncovered(size_t index, const PixelTarget& target) const {
  const DrawItem& item = list_.items()[index];
  const PixelBox box = snappedBox(item);
  // Beyond these, what lies beneath is drawn anyway: the picture is the same either way.
  constexpr size_t kMostActive = 128;
  constexpr size_t kMostRuns = 32;
  constexpr int kShortestRun = 48;  // pixels: skipping less saves less than the cut costs
  std::array<const Occluder*, kMostActive> active;
  size_t activeCount = 0;
  std::array<Raster::Span, kMostRuns> runs;
  const int top = std::max({box.y0, 0, target.rowBegin});
  const int bottom = std::min({box.y1, target.height, target.rowEnd});
  size_t next = 0;  // the first occluder not yet met
  for (int row = top; row < bottom; ++row) {
    // The occluders over this row: those met so far that have not ended.
    for (; next < occluders_.size() && occluders_[next].top <= row; ++next) {
      const Occluder& o = occluders_[next];
      if (o.index > index && o.bottom > row && activeCount < kMostActive) active[activeCount++] = &o;
    }
    size_t kept = 0;
    for (size_t a = 0; a < activeCount; ++a)
      if (active[a]->bottom > row) active[kept++] = active[a];
    activeCount = kept;
    size_t count = 0;
    for (size_t a = 0; a < activeCount; ++a) {
      const Occluder& o = *active[a];
      Raster::Span run{o.left, o.right};
      if (o.raster) {
        const Raster::Span span = o.raster->opaqueSpan(row - o.top);
        run = {o.left + span.begin, o.left + span.end};
      }
      if (run.end - run.begin < kShortestRun || count == kMostRuns) continue;
      // Kept in order of their left ends.
      size_t at = count++;
      for (; at > 0 && runs[at - 1].begin > run.begin; --at) runs[at] = runs[at - 1];
      runs[at] = run;
    }
    int from = box.x0;
    for (size_t r = 0; r < count; ++r) {
      if (runs[r].begin > from)
        blendRasterRow(*item.raster, box.x0, box.y0, item.alpha, row, from, runs[r].begin, target);
      from = std::max(from, runs[r].end);
    }
    blendRasterRow(*item.raster, box.x0, box.y0, item.alpha, row, from, box.x1, target);
  }
}

// Worth looking for what covers a raster from an eighth of the output on.
bool SoftwareRenderer::drawsUncovered(const DrawItem& item, const PixelTarget& target) {
  if (item.kind != DrawItem::Kind::Raster || !item.snapped) return false;
  return static_cast<int64_t>(item.raster->width) * item.raster->height * 8 >=
         static_cast<int64_t>(target.width) * target.height;
}

void SoftwareRenderer::draw(size_t index, const PixelTarget& target) const {
  const DrawItem& item = list_.items()[index];
  if (drawsUncovered(item, target)) {
    drawUncovered(index, target);
  } else {
    drawDirect(item, target);
  }
}

// Splitting pays for itself from about a phone screen's worth of pixels; Cairo's fills need the whole
// surface, so a list with one of them is replayed whole.
bool SoftwareRenderer::replayableInBands() const {
  if (!splitsBands_) return false;
  for (const DrawItem& item : list_.items()) {
    if (item.kind == DrawItem::Kind::Fill && !isUprightBox(item)) return false;
  }
  return true;
}

// The raster and box items, clipped to rows [top, bottom).
void SoftwareRenderer::replayBand(Image& out, int top, int bottom) const {
  const PixelTarget target{out.pixels.data(), out.width, out.height, top, bottom};
  for (size_t i = 0; i < list_.items().size(); ++i) draw(i, target);
}

void SoftwareRenderer::runHelper() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || helperImage_ != nullptr; });
    if (stopping_) return;
    Image* image = helperImage_;
    const int top = helperTop_, bottom = helperBottom_;
    lock.unlock();
    replayBand(*image, top, bottom);
    lock.lock();
    helperImage_ = nullptr;
    helperDone_ = true;
    wake_.notify_all();
  }
}

void SoftwareRenderer::replay(Image& out, int top, int bottom) {
  findOccluders();
  constexpr int64_t kBandedPixels = 640 * 960;
  if (static_cast<int64_t>(out.width) * (bottom - top) >= kBandedPixels && replayableInBands()) {
    if (!helper_.joinable()) helper_ = std::thread([this] { runHelper(); });
    const int middle = top + (bottom - top) / 2;
    {
      std::lock_guard lock(mutex_);
      helperImage_ = &out;
      helperTop_ = middle;
      helperBottom_ = bottom;
      helperDone_ = false;
    }
    wake_.notify_all();
    replayBand(out, top, middle);
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return helperDone_; });
    cairo_surface_mark_dirty(surface_);
    return;
  }
  const PixelTarget target{out.pixels.data(), out.width, out.height, top, bottom};
  // Cairo's fills keep to the same rows as the rest.
  cairo_reset_clip(cr_);
  if (top > 0 || bottom < out.height) {
    cairo_identity_matrix(cr_);
    cairo_rectangle(cr_, 0, top, out.width, bottom - top);
    cairo_clip(cr_);
  }
  // Pixels are written both directly and through Cairo: tell Cairo whenever the writer changes.
  bool cairoWrote = false;
  auto direct = [&] {
    if (cairoWrote) cairo_surface_flush(surface_);
    cairoWrote = false;
  };
  auto throughCairo = [&] {
    if (!cairoWrote) cairo_surface_mark_dirty(surface_);
    cairoWrote = true;
  };
  for (size_t i = 0; i < list_.items().size(); ++i) {
    const DrawItem& item = list_.items()[i];
    if (item.kind != DrawItem::Kind::Fill || isUprightBox(item)) {
      direct();
      draw(i, target);
      continue;
    }
    // A turned box: Cairo fills it with smooth edges.
    throughCairo();
    const cairo_matrix_t cm = toCairo(item.toPixels);
    cairo_set_matrix(cr_, &cm);
    const uint32_t c = item.argb;
    cairo_set_source_rgba(cr_, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                          ((c >> 24) & 0xFF) / 255.0 * item.alpha);
    cairo_rectangle(cr_, item.rect.x, item.rect.y, item.rect.width, item.rect.height);
    cairo_fill(cr_);
  }
  if (cairoWrote) cairo_surface_flush(surface_);
}

}  // namespace kf
