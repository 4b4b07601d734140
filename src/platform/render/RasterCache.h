#pragma once
// Pictures and texts rasterised once per scale and kept, shared by the software renderer and the
// window back end (which uploads each raster to a texture once).
//
//   RasterCache    lookups by picture (and its pixel scale along each axis) or by text field (and its
//                  one pixel scale); counters for tests
//   scale buckets  a node's pixel scale is rounded up to base × 2^(k/4), where base is the frame's
//                  pixels-per-unit: a node at scale 1 is drawn 1:1 (crisp), and a scale tween
//                  re-rasterises at most once per quarter octave instead of every frame
//
// Looking up a raster that exists allocates nothing. The window's GPU presenter may release the pixels
// its textures hold; a later reader of pixels (a screenshot) has them made again. Rasters whose owner is gone
// are dropped at the next sweep, and the least recently used go when the cache is over its memory budget.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/render/Raster.h"

namespace kf {

class Picture;
class TextField;

class RasterCache {
 public:
  RasterCache();
  ~RasterCache();
  RasterCache(const RasterCache&) = delete;
  RasterCache& operator=(const RasterCache&) = delete;

  // The cache both renderers use.
  static RasterCache& shared();

  // The raster scale for a node drawn at `pixelScale` pixels per local unit in a frame whose
  // pixels-per-unit is `base`.
  static float bucketScale(float pixelScale, float base);

  // The raster of a picture at those raster scales (from bucketScale); null for nothing to draw (an
  // empty picture, or a plain box, which renderers fill directly).
  const Raster* picture(const std::shared_ptr<const Picture>& picture, float scaleX, float scaleY);
  const Raster* picture(const std::shared_ptr<const Picture>& picture, float scale) {
    return this->picture(picture, scale, scale);
  }
  // The raster of a text field's current text and style; also sets its measuredHeight.
  const Raster* text(const TextField& field, float rasterScale);

  // A picture at raster scales that was asked for while misses were being collected.
  struct Request {
    std::shared_ptr<const Picture> picture;
    float scaleX;
    float scaleY;
  };
  // While set, a picture not yet rasterised is noted in `into` (once per key) and drawn as nothing;
  // texts are rasterised as always. Null stops collecting.
  void collectMisses(std::vector<Request>* into) { collecting_ = into; }
  // Rasterises the requests not yet held, on up to `threads` threads at once (the same pixels as one
  // at a time), and keeps them as picture() would have.
  void rasterize(const std::vector<Request>& requests, unsigned threads);

  // Call once per frame drawn: advances the use clock and sweeps now and then.
  void beginFrame();

  uint64_t rasterizations() const { return rasterizations_; }  // pictures and texts rasterised so far
  size_t size() const;
  size_t bytes() const { return bytes_; }
  void setBudgetBytes(size_t budget) { budget_ = budget; }
  // Drops everything.
  void clear();
  // Releases every texture (before the window's renderer goes away).
  void dropGpuTextures();
  // The window's GPU presenter draws from textures: while it builds its list, a raster whose pixels
  // were released but whose texture is there will do. Everyone else gets pixels, made again if need be.
  void setTexturesSuffice(bool suffice) { texturesSuffice_ = suffice; }
  // Frees the pixels of every raster a texture holds (they are made again if someone asks for them).
  void releasePixelsHeldByTextures();

 private:
  struct Key {
    const void* owner;  // the Picture or the TextField
    int32_t scaleKeyX;
    int32_t scaleKeyY;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };
  struct Entry {
    std::unique_ptr<Raster> raster;   // null: nothing to draw at this key
    std::weak_ptr<const void> alive;  // the owner, to notice it is gone (or reused)
    bool tracked = false;             // alive refers to an owner (texts may have none)
    uint64_t revision = 0;            // texts: the field's revision rasterised
    uint64_t lastUsed = 0;
  };
  Entry& entryFor(const Key& key, const std::shared_ptr<const Picture>& picture);
  bool usable(const Raster* raster) const {
    return !raster || raster->hasPixels() || (texturesSuffice_ && raster->gpuTexture);
  }
  void sweep();
  void store(Entry& entry, std::unique_ptr<Raster> raster);
  void release(Entry& entry);

  std::unordered_map<Key, Entry, KeyHash> entries_;
  uint64_t clock_ = 0;
  uint64_t rasterizations_ = 0;
  uint64_t nextSerial_ = 1;
  size_t bytes_ = 0;
  size_t budget_ = size_t{384} << 20;
  std::vector<Request>* collecting_ = nullptr;
  bool texturesSuffice_ = false;
};

}  // namespace kf
