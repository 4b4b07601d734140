#pragma once
// Drawing a display tree into memory with Cairo: screenshots and the headless back end.
//
//   render        the whole visible screen of a stage, into an image of the screen's size
//   renderObject  one subtree into an image of the caller's size, through a given transform
//   renderChanges the stage into an image kept from the last call, redrawing only the rows whose
//                 pixels changed since then (Damage.h); gives the rows redrawn, none when nothing
//                 changed. invalidate() makes the next call redraw everything
//   drawList      what the last call drew (for tests and tools)
//
// Pictures and texts come from RasterCache::shared(), rasterised once per scale; drawing a frame whose
// rasters exist rasterises nothing. On a large image a second thread composites the lower half of the
// rows (every pixel is still computed once, by the same loop, so the picture is the same).
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Geometry.h"
#include "platform/Stage.h"
#include "platform/render/Blend.h"
#include "platform/render/Damage.h"
#include "platform/render/DrawList.h"
#include "platform/render/Image.h"

// Cairo's types, declared here so that users of this header need not see Cairo.
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace kf {

class SoftwareRenderer {
 public:
  enum class Threads : uint8_t { One, Two };  // Two: large images are split with a helper thread

  explicit SoftwareRenderer(Threads threads = Threads::Two);
  ~SoftwareRenderer();
  SoftwareRenderer(const SoftwareRenderer&) = delete;
  SoftwareRenderer& operator=(const SoftwareRenderer&) = delete;

  // The whole visible screen: `out` becomes screenWidth × screenHeight, opaque black beneath the stage.
  void render(const Stage& stage, Image& out);
  // Fills `out` (at its current size) with backgroundArgb, then draws the object's content and visible
  // descendants; objectToPixels maps the object's local space to pixels of `out`. The object's own
  // transform, opacity and visibility are not applied (as when drawing a view into a bitmap).
  void renderObject(const DisplayObject& object, Image& out, const Matrix& objectToPixels,
                    uint32_t backgroundArgb);
  // Rows [y0, y1) of the image redrawn, the whole width (x0 0, x1 its width); empty when none were.
  PixelBox renderChanges(const Stage& stage, Image& out);
  void invalidate() { damage_.invalidate(); }

  const DrawList& drawList() const { return list_; }

 private:
  bool coversOutput(const Image& out) const;
  // Draws the built list over rows [top, bottom) of `out`, cleared to the background first unless covered.
  void paint(Image& out, uint32_t backgroundArgb, int top, int bottom);
  bool bind(Image& out);
  void replay(Image& out, int top, int bottom);
  bool replayableInBands() const;
  void replayBand(Image& out, int top, int bottom) const;
  void findOccluders();
  static bool drawsUncovered(const DrawItem& item, const PixelTarget& target);
  void draw(size_t index, const PixelTarget& target) const;
  void drawUncovered(size_t index, const PixelTarget& target) const;
  void runHelper();

  bool splitsBands_;  // Two threads asked for, and the machine has a second core
  // The helper thread, started by the first large frame: it replays the rows [helperTop_, helperBottom_).
  std::thread helper_;
  std::mutex mutex_;
  std::condition_variable wake_;
  Image* helperImage_ = nullptr;  // the job; null when there is none
  int helperTop_ = 0;
  int helperBottom_ = 0;
  bool helperDone_ = false;
  bool stopping_ = false;

  DrawList list_;
  DamageTracker damage_;
  // Items drawing opaque pixels, in list order: a raster drawn 1:1 (its rows' opaque runs) or a box.
  struct Occluder {
    size_t index;
    int top, bottom;  // output rows
    int left, right;  // a box's columns; a raster's runs start at left
    const Raster* raster;
  };
  std::vector<Occluder> occluders_;
  cairo_surface_t* surface_ = nullptr;  // over the pixels of the image last drawn into
  cairo_t* cr_ = nullptr;
  const uint32_t* boundPixels_ = nullptr;
  int boundWidth_ = 0;
  int boundHeight_ = 0;
};

}  // namespace kf
