#pragma once
// Draws a frame's DrawList with SDL's renderer: every raster becomes a texture once (uploaded from the
// shared RasterCache), every item a textured quad (a sliced one nine) through SDL_RenderGeometry, so
// rotation and scale cost nothing extra; consecutive quads of one texture go in one call.
//
//   GpuRenderer(renderer)  picks premultiplied-alpha blending where the driver supports it
//   draw                   the list, over whatever the target holds
//   textureUploads         how many textures were made (steady frames make none)
#include <cstdint>
#include <vector>

#include <SDL.h>

#include "platform/render/DrawList.h"

namespace kf {

// A premultiplied 0xAARRGGBB pixel with straight alpha, as SDL takes it where it cannot blend
// premultiplied pixels (some drivers' textures, window icons).
uint32_t straightAlpha(uint32_t premultiplied);

class GpuRenderer {
 public:
  explicit GpuRenderer(SDL_Renderer* renderer);
  GpuRenderer(const GpuRenderer&) = delete;
  GpuRenderer& operator=(const GpuRenderer&) = delete;

  void draw(const DrawList& list);
  uint64_t textureUploads() const { return uploads_; }
  bool premultiplied() const { return premultiplied_; }

 private:
  SDL_Texture* textureFor(const Raster& raster);
  void flush();
  void addQuad(const Matrix& toPixels, float w, float h, SDL_Color color, bool textured);
  // A sliced raster: nine quads of one texture, the bands kept, the middle stretched.
  void addSliced(const DrawItem& item, SDL_Color color);

  SDL_Renderer* renderer_;
  SDL_BlendMode blend_ = SDL_BLENDMODE_BLEND;
  bool premultiplied_ = false;
  uint64_t uploads_ = 0;
  SDL_Texture* batchTexture_ = nullptr;
  std::vector<SDL_Vertex> vertices_;
  std::vector<int> indices_;
};

}  // namespace kf
