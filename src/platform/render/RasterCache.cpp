#include "platform/render/RasterCache.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "platform/Picture.h"
#include "platform/TextField.h"
#include "platform/render/SvgRaster.h"
#include "platform/render/TextLayout.h"

namespace kf {
namespace {

constexpr uint64_t kSweepEvery = 120;  // frames
constexpr int kStepsPerOctave = 4;
constexpr int kLowestStep = -24;  // 1/64 of the base scale: smaller nodes use that raster, shrunk

// Scale keys compare raster scales exactly enough to tell buckets apart and nothing finer.
int32_t scaleKeyOf(float rasterScale) {
  return static_cast<int32_t>(std::lround(rasterScale * 4096.0f));
}

// Whether a weak reference was made from no owner at all (as opposed to one that has expired).
bool isUnowned(const std::weak_ptr<const void>& w) {
  const std::weak_ptr<const void> none;
  return !w.owner_before(none) && !none.owner_before(w);
}

}  // namespace

size_t RasterCache::KeyHash::operator()(const Key& k) const {
  const uint64_t scales =
      static_cast<uint64_t>(static_cast<uint32_t>(k.scaleKeyX)) << 32 | static_cast<uint32_t>(k.scaleKeyY);
  return std::hash<const void*>()(k.owner) ^ (std::hash<uint64_t>()(scales) * 0x9E3779B97F4A7C15ull);
}

RasterCache::RasterCache() {
  entries_.reserve(1024);
}

RasterCache::~RasterCache() = default;

RasterCache& RasterCache::shared() {
  static RasterCache cache;
  return cache;
}

float RasterCache::bucketScale(float pixelScale, float base) {
  if (!(base > 0) || !std::isfinite(base)) base = 1;
  if (!(pixelScale > 0) || !std::isfinite(pixelScale)) return base;
  // A small tolerance keeps a scale a hair above a bucket (float noise) in that bucket.
  const double steps = std::log2(static_cast<double>(pixelScale) / base) * kStepsPerOctave;
  const int step = std::max(kLowestStep, static_cast<int>(std::ceil(steps - 1e-3)));
  return static_cast<float>(base * std::exp2(static_cast<double>(step) / kStepsPerOctave));
}

void RasterCache::store(Entry& entry, std::unique_ptr<Raster> raster) {
  release(entry);
  if (raster && raster->blank) raster.reset();  // an invisible shape (a hit area) draws nothing
  if (raster) {
    raster->serial = nextSerial_++;
    bytes_ += raster->bytes();
  }
  entry.raster = std::move(raster);
  ++rasterizations_;
}

void RasterCache::release(Entry& entry) {
  if (entry.raster) bytes_ -= entry.raster->bytes();
  entry.raster.reset();
}

const Raster* RasterCache::picture(const std::shared_ptr<const Picture>& picture, float scaleX,
                                   float scaleY) {
  if (!picture || picture->bounds.empty()) return nullptr;
  if (picture->kind == Picture::Kind::Box && picture->radius <= 0) return nullptr;
  const Key key{picture.get(), scaleKeyOf(scaleX), scaleKeyOf(scaleY)};
  auto it = entries_.find(key);
  if (it != entries_.end() && !it->second.alive.expired() && usable(it->second.raster.get())) {
    it->second.lastUsed = clock_;
    return it->second.raster.get();
  }
  if (collecting_) {
    const bool noted = std::any_of(collecting_->begin(), collecting_->end(), [&](const Request& r) {
      return r.picture == picture && scaleKeyOf(r.scaleX) == key.scaleKeyX &&
             scaleKeyOf(r.scaleY) == key.scaleKeyY;
    });
    if (!noted) collecting_->push_back({picture, scaleX, scaleY});
    return nullptr;
  }
  Entry& entry = entryFor(key, picture);
  store(entry, rasterizePicture(*picture, scaleX, scaleY));
  return entry.raster.get();
}

RasterCache::Entry& RasterCache::entryFor(const Key& key, const std::shared_ptr<const Picture>& picture) {
  Entry& entry = entries_[key];
  entry.alive = picture;
  entry.tracked = true;
  entry.lastUsed = clock_;
  return entry;
}

void RasterCache::rasterize(const std::vector<Request>& requests, unsigned threads) {
  std::vector<std::unique_ptr<Raster>> made(requests.size());
  std::atomic<size_t> next{0};
  // Each raster is its own: the threads share nothing but the pictures, which they only read.
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < requests.size();)
      made[i] = rasterizePicture(*requests[i].picture, requests[i].scaleX, requests[i].scaleY);
  };
  std::vector<std::thread> helpers;
  const size_t extra = std::min<size_t>(std::max(threads, 1u), requests.size()) - (requests.empty() ? 0 : 1);
  helpers.reserve(extra);
  for (size_t i = 0; i < extra; ++i) helpers.emplace_back(work);
  work();
  for (std::thread& t : helpers) t.join();
  for (size_t i = 0; i < requests.size(); ++i) {
    const Request& r = requests[i];
    const Key key{r.picture.get(), scaleKeyOf(r.scaleX), scaleKeyOf(r.scaleY)};
    if (auto it = entries_.find(key);
        it != entries_.end() && !it->second.alive.expired() && usable(it->second.raster.get()))
      continue;
    store(entryFor(key, r.picture), std::move(made[i]));
  }
}

const Raster* RasterCache::text(const TextField& field, float rasterScale) {
  const Key key{&field, scaleKeyOf(rasterScale), scaleKeyOf(rasterScale)};
  const uint64_t revision = field.revision();
  std::weak_ptr<const DisplayObject> owner = field.weak_from_this();
  auto it = entries_.find(key);
  if (it != entries_.end()) {
    Entry& entry = it->second;
    // A field not owned by a shared_ptr cannot be told from a later one at its address; it is cached
    // by revision alone.
    const bool sameField = entry.tracked ? !entry.alive.expired() && !owner.owner_before(entry.alive) &&
                                               !entry.alive.owner_before(owner)
                                         : isUnowned(owner);
    if (sameField && entry.revision == revision && usable(entry.raster.get())) {
      entry.lastUsed = clock_;
      return entry.raster.get();
    }
  } else {
    it = entries_.emplace(key, Entry{}).first;
  }
  Entry& entry = it->second;
  entry.alive = owner;
  entry.tracked = !isUnowned(entry.alive);
  entry.revision = revision;
  entry.lastUsed = clock_;
  float measured = 0;
  store(entry, rasterizeText(field, rasterScale, measured));
  // The field is the caller's, drawn through a const tree; measuring is part of drawing it.
  const_cast<TextField&>(field).measuredHeight = measured;
  return entry.raster.get();
}

void RasterCache::beginFrame() {
  ++clock_;
  if (clock_ % kSweepEvery == 0) sweep();
}

void RasterCache::sweep() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    // Fields not owned by a shared_ptr never expire; they go by age and budget like the rest.
    if (it->second.tracked && it->second.alive.expired()) {
      release(it->second);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  if (bytes_ <= budget_) return;
  std::vector<std::pair<uint64_t, Key>> byAge;
  byAge.reserve(entries_.size());
  // What the last frame drew stays: dropping it would only rasterise it again at once.
  for (const auto& [key, entry] : entries_)
    if (entry.lastUsed + 1 < clock_) byAge.emplace_back(entry.lastUsed, key);
  std::sort(byAge.begin(), byAge.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
  for (const auto& [age, key] : byAge) {
    if (bytes_ <= budget_) break;
    auto it = entries_.find(key);
    release(it->second);
    entries_.erase(it);
  }
}

size_t RasterCache::size() const {
  return entries_.size();
}

void RasterCache::clear() {
  entries_.clear();
  bytes_ = 0;
}

void RasterCache::releasePixelsHeldByTextures() {
  for (auto& [key, entry] : entries_) {
    Raster* raster = entry.raster.get();
    if (!raster || !raster->gpuTexture || !raster->hasPixels()) continue;
    bytes_ -= raster->bytes();
    raster->releasePixels();
  }
}

void RasterCache::dropGpuTextures() {
  for (auto& [key, entry] : entries_)
    if (entry.raster) entry.raster->gpuTexture.reset();
}

}  // namespace kf
