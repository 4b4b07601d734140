/*
 * Turns a draw list into batches of coloured, optionally textured triangles for SDL. draw walks
 * the items in order, gets each raster's texture, works out a vertex colour and appends quads to
 * shared vertex and index buffers. Those buffers belong to batchTexture_, so they are flushed
 * before it changes and once more at the end. The blend mode chosen in the constructor decides
 * both the pixel format uploaded and the way colours are computed, and the two must agree.
 */
#include "backend/GpuRenderer.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace kf {
namespace {

Uint8 channel(float v) {
  return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// Cairo keeps premultiplied pixels; a driver without custom blending gets them straight.
std::vector<uint32_t> unpremultiplied(const Raster& raster) {
  // The copy is tightly packed, while source rows may be longer than the width; that is why the
  // upload of this copy uses width * 4 as its pitch and the direct upload uses the stride.
  std::vector<uint32_t> out(static_cast<size_t>(raster.width) * static_cast<size_t>(raster.height));
  const uint32_t* src = raster.pixels();
  for (int y = 0; y < raster.height; ++y) {
    for (int x = 0; x < raster.width; ++x)
      out[static_cast<size_t>(y) * static_cast<size_t>(raster.width) + static_cast<size_t>(x)] =
          straightAlpha(src[static_cast<ptrdiff_t>(y) * raster.stridePixels() + x]);
  }
  return out;
}

}  // namespace

uint32_t straightAlpha(uint32_t p) {
  const uint32_t a = p >> 24;
  // Alpha 0 must leave here, since the division below would be by zero.
  if (a == 255 || a == 0) return a == 0 ? 0 : p;
  // Rounded division by alpha: with a = 128 and c = 64, (64 * 255 + 64) / 128 = 128. The cap holds
  // a channel larger than its alpha at 255, so it cannot spill into the neighbouring byte.
  auto un = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
  return a << 24 | un((p >> 16) & 0xFF) << 16 | un((p >> 8) & 0xFF) << 8 | un(p & 0xFF);
}

GpuRenderer::GpuRenderer(SDL_Renderer* renderer) : renderer_(renderer) {
  // Room for 1024 quads at four vertices and six indices each; larger batches simply grow the
  // vectors.
  vertices_.reserve(4096);
  indices_.reserve(6144);
  // Premultiplied "over": one, one minus source alpha. Probe it on a texture: not every driver blends so.
  const SDL_BlendMode premultipliedOver = SDL_ComposeCustomBlendMode(
      SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ONE,
      SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD);
  if (SDL_Texture* probe =
          SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 1, 1)) {
    // Textured quads use the texture's blend mode and plain fills the renderer's, so both must
    // accept the custom mode. If either refuses, or no probe texture can be made, straight alpha
    // is used for everything.
    premultiplied_ = SDL_SetTextureBlendMode(probe, premultipliedOver) == 0 &&
                     SDL_SetRenderDrawBlendMode(renderer_, premultipliedOver) == 0;
    SDL_DestroyTexture(probe);
  }
  blend_ = premultiplied_ ? premultipliedOver : SDL_BLENDMODE_BLEND;
  SDL_SetRenderDrawBlendMode(renderer_, blend_);
}

SDL_Texture* GpuRenderer::textureFor(const Raster& raster) {
  // The texture stays with its raster, so pixels changed after the first upload would not reach
  // the screen.
  if (raster.gpuTexture) return static_cast<SDL_Texture*>(raster.gpuTexture.get());
  SDL_Texture* texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                           raster.width, raster.height);
  if (!texture) return nullptr;
  if (premultiplied_) {
    SDL_UpdateTexture(texture, nullptr, raster.pixels(), raster.stridePixels() * 4);
  } else {
    const std::vector<uint32_t> straight = unpremultiplied(raster);
    SDL_UpdateTexture(texture, nullptr, straight.data(), raster.width * 4);
  }
  SDL_SetTextureBlendMode(texture, blend_);
  SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
  // The raster is the cache's; its texture is a companion that goes when the raster goes.
  const_cast<Raster&>(raster).gpuTexture =
      std::shared_ptr<void>(texture, [](void* t) { SDL_DestroyTexture(static_cast<SDL_Texture*>(t)); });
  ++uploads_;
  return texture;
}

void GpuRenderer::addQuad(const Matrix& m, float w, float h, SDL_Color color, bool textured) {
  // Indices count from the start of the whole batch, so the quad's first vertex position is taken
  // before its corners are added.
  const int base = static_cast<int>(vertices_.size());
  const Point corners[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  const SDL_FPoint uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    const Point p = m.apply(corners[i]);
    vertices_.push_back(SDL_Vertex{{p.x, p.y}, color, textured ? uv[i] : SDL_FPoint{0, 0}});
  }
  // Two triangles share the diagonal from corner 0 to corner 2.
  for (int i : {0, 1, 2, 0, 2, 3}) indices_.push_back(base + i);
}

void GpuRenderer::addSliced(const DrawItem& item, SDL_Color color) {
  const SliceAxis across = sliceAcross(item), down = sliceDown(item);
  const float xs[4] = {across.out0, across.middleBegin(), across.middleEnd(), across.out1};
  const float ys[4] = {down.out0, down.middleBegin(), down.middleEnd(), down.out1};
  // Texture coordinates are fractions of the raster: a band ending at 10 in a raster of size 40
  // ends at 0.25, however far the middle is stretched on screen.
  const float us[4] = {0, across.rasterMiddleBegin() / across.size, across.rasterMiddleEnd() / across.size,
                       1};
  const float vs[4] = {0, down.rasterMiddleBegin() / down.size, down.rasterMiddleEnd() / down.size, 1};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      // A band or middle with no extent adds no quad.
      if (xs[i + 1] <= xs[i] || ys[j + 1] <= ys[j]) continue;
      const int base = static_cast<int>(vertices_.size());
      vertices_.push_back(SDL_Vertex{{xs[i], ys[j]}, color, {us[i], vs[j]}});
      vertices_.push_back(SDL_Vertex{{xs[i + 1], ys[j]}, color, {us[i + 1], vs[j]}});
      vertices_.push_back(SDL_Vertex{{xs[i + 1], ys[j + 1]}, color, {us[i + 1], vs[j + 1]}});
      vertices_.push_back(SDL_Vertex{{xs[i], ys[j + 1]}, color, {us[i], vs[j + 1]}});
      for (int k : {0, 1, 2, 0, 2, 3}) indices_.push_back(base + k);
    }
  }
}

void GpuRenderer::flush() {
  if (!indices_.empty()) {
    SDL_RenderGeometry(renderer_, batchTexture_, vertices_.data(), static_cast<int>(vertices_.size()),
                       indices_.data(), static_cast<int>(indices_.size()));
  }
  vertices_.clear();
  indices_.clear();
}

void GpuRenderer::draw(const DrawList& list) {
  batchTexture_ = nullptr;
  for (const DrawItem& item : list.items()) {
    SDL_Texture* texture = nullptr;
    SDL_Color color;
    float w, h;
    Matrix m = item.toPixels;
    if (item.kind != DrawItem::Kind::Fill) {
      texture = textureFor(*item.raster);
      // An item whose texture cannot be created is left out; the rest of the list is still drawn.
      if (!texture) continue;
      w = static_cast<float>(item.raster->width);
      h = static_cast<float>(item.raster->height);
      // A texture is modulated by the vertex colour: white times the opacity (premultiplied: all four).
      const Uint8 a = channel(item.alpha);
      color = premultiplied_ ? SDL_Color{a, a, a, a} : SDL_Color{255, 255, 255, a};
    } else {
      const float a = static_cast<float>(item.argb >> 24) / 255.0f * item.alpha;
      const float r = static_cast<float>((item.argb >> 16) & 0xFF) / 255.0f;
      const float g = static_cast<float>((item.argb >> 8) & 0xFF) / 255.0f;
      const float b = static_cast<float>(item.argb & 0xFF) / 255.0f;
      // Example: half-transparent red 0x80FF0000 at full opacity becomes {128, 0, 0, 128}
      // premultiplied, or {255, 0, 0, 128} straight.
      const float k = premultiplied_ ? a : 1.0f;
      color = SDL_Color{channel(r * k), channel(g * k), channel(b * k), channel(a)};
      // The rectangle's offset is applied before the item's own transform, so addQuad can start
      // every quad at 0, 0.
      m = m * Matrix::translation(item.rect.x, item.rect.y);
      w = item.rect.width;
      h = item.rect.height;
    }
    if (texture != batchTexture_) {
      // The waiting quads need the old texture, so they go out before batchTexture_ is replaced.
      // Batching only neighbouring items keeps the list's painting order.
      flush();
      batchTexture_ = texture;
    }
    if (item.kind == DrawItem::Kind::Sliced) {
      addSliced(item, color);
      continue;
    }
    addQuad(m, w, h, color, texture != nullptr);
  }
  flush();
}

}  // namespace kf
