#include "backend/WindowBackend.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backend/FramePacer.h"
#include "backend/GpuRenderer.h"
#include "backend/WindowInput.h"
#include "platform/Stage.h"
#include "platform/render/DrawList.h"
#include "platform/render/RasterCache.h"
#include "platform/render/SoftwareRenderer.h"
#include "platform/render/WideWindow.h"

namespace kf {
namespace {

// The desktop size of the game: the game's shape, at most that many points tall, and no more than 90 %
// of the usable desktop either way.
constexpr double kDesktopShare = 0.9;

// Whether the renderer draws on the CPU: SDL's own software renderer, or OpenGL on Mesa's software
// rasterisers. The GL renderer has made its context current on this thread, so the driver can be asked.
bool drawsOnTheCpu(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
  const std::string name = info.name ? info.name : "";
  if ((info.flags & SDL_RENDERER_SOFTWARE) != 0 || name == "software") return true;
  if (name.rfind("opengl", 0) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned int);
  constexpr unsigned int kGlRenderer = 0x1F01;  // GL_RENDERER
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* text = getString ? getString(kGlRenderer) : nullptr;
  if (!text) return false;
  const std::string driver = reinterpret_cast<const char*>(text);
  return driver.find("llvmpipe") != std::string::npos || driver.find("softpipe") != std::string::npos ||
         driver.find("Software Rasterizer") != std::string::npos;
}

// A GPU the system can draw with: a render node or card of the kernel's DRM, or NVIDIA's own device.
// SDL_HINT_RENDER_DRIVER naming a renderer asks for that renderer whatever there is.
bool hasGpuDevice() {
  if (SDL_GetHint(SDL_HINT_RENDER_DRIVER)) return true;
#ifdef __linux__
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) return true;
  }
  return std::filesystem::exists("/dev/nvidia0", error);
#else
  return true;
#endif
}

struct TextureDeleter {
  void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
};
using TexturePtr = std::unique_ptr<SDL_Texture, TextureDeleter>;

}  // namespace

struct WindowBackend::Window {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;  // none while the window's surface shows the frames
  SDL_Surface* surface = nullptr;    // the window's, owned by SDL
  std::unique_ptr<GpuRenderer> gpu;
  DrawList list;
  DrawList backdropList;
  std::shared_ptr<const DisplayObject> backdrop;
  WindowInput input;
  WindowHooks hooks;
  bool closing = false;
  bool shown = false;  // a frame has been presented
  bool drawsOnCpu = false;
  Presenter presenter = Presenter::Gpu;
  bool redrawAll = true;  // the next frame is drawn whole
  uint64_t presented = 0;
  PixelBox lastRedraw;
  DamageTracker damage;  // the GPU presenter's
  // The software presenter: the compositor's picture of the viewport, the texture showing it, and the
  // backdrop beside it (a wide window) drawn once per size.
  std::unique_ptr<SoftwareRenderer> compositor;
  Image frame;
  TexturePtr frameTexture;
  TexturePtr backdropTexture;
  bool videoStarted = false;
  bool padsStarted = false;
  int pixelWidth = 0;
  int pixelHeight = 0;
  struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
    bool maximised = false;
  } beforeFullscreen;  // the window as it was when it went fullscreen

  ~Window() {
    // Textures belong to the renderer: release them before it goes.
    RasterCache::shared().dropGpuTextures();
    frameTexture.reset();
    backdropTexture.reset();
    gpu.reset();
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    input.closePads();
    if (padsStarted) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    if (videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // The stage and the device see the viewport as the screen.
  void readScreenSize(Runtime* runtime) {
    int w = 0, h = 0;
    if (!renderer || SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0)
      SDL_GetWindowSizeInPixels(window, &w, &h);
    pixelWidth = std::max(1, w);
    pixelHeight = std::max(1, h);
    int pointsW = 1, pointsH = 1;
    SDL_GetWindowSize(window, &pointsW, &pointsH);
    input.setWindowSize(pointsW, pointsH, pixelWidth, pixelHeight);
    if (!runtime) return;
    const Viewport& v = input.viewport();
    runtime->setScreenSize(v.width, v.height);
  }

  // Leaving fullscreen, not every video driver puts the window back as it was: it keeps the desktop's
  // size. What it was (its place and size, or maximised) is noted on the way in and restored on the way out.
  void toggleFullscreen() {
    const uint32_t flags = SDL_GetWindowFlags(window);
    if ((flags & SDL_WINDOW_FULLSCREEN) == 0) {
      beforeFullscreen.maximised = (flags & SDL_WINDOW_MAXIMIZED) != 0;
      SDL_GetWindowPosition(window, &beforeFullscreen.x, &beforeFullscreen.y);
      SDL_GetWindowSize(window, &beforeFullscreen.width, &beforeFullscreen.height);
      SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
      return;
    }
    SDL_SetWindowFullscreen(window, 0);
    if (beforeFullscreen.maximised) {
      SDL_MaximizeWindow(window);
    } else if (beforeFullscreen.width > 0 && beforeFullscreen.height > 0) {
      SDL_RestoreWindow(window);
      SDL_SetWindowSize(window, beforeFullscreen.width, beforeFullscreen.height);
      SDL_SetWindowPosition(window, beforeFullscreen.x, beforeFullscreen.y);
    }
  }

  static void call(const std::function<void()>& hook) {
    if (hook) hook();
  }

  void handle(const SDL_Event& e, Runtime& runtime) {
    switch (input.handle(e, runtime.stage())) {
      case WindowAction::Quit:
        closing = true;
        break;
      case WindowAction::Resized:
        readScreenSize(&runtime);
        redrawAll = true;
        break;
      case WindowAction::Exposed:
        redrawAll = true;
        break;
      case WindowAction::ToggleFullscreen:
        toggleFullscreen();
        break;
      case WindowAction::Back:
        call(hooks.back);
        break;
      case WindowAction::Screenshot:
        call(hooks.screenshot);
        break;
      case WindowAction::Pause:
        call(hooks.pause);
        break;
      case WindowAction::Resume:
        call(hooks.resume);
        break;
      case WindowAction::None:
        break;
    }
  }

  // Copies of the backdrop fill the bands beside the viewport, in design units placed as the stage
  // places the scene, every other one mirrored so that their edges meet; the right band mirrors the left.
  void drawBackdrop(const Viewport& v, const Matrix& designToViewport) {
    // Bands exist only where the viewport is narrower than the drawable.
    if (!backdrop || v.width >= pixelWidth) return;
    const float scale = designToViewport.a;
    const float tile = kDesignWidth * scale;
    // Written as a negation so that a NaN scale is refused too. A tile under one pixel would need
    // a huge number of copies to fill a band.
    if (!(tile >= 1)) return;
    // The stage's matrix is relative to the viewport, while the bands are drawn in coordinates of
    // the whole drawable.
    const float top = static_cast<float>(v.y) + designToViewport.ty;
    const SDL_Rect bands[2] = {{0, 0, v.x, pixelHeight},
                               {v.x + v.width, 0, pixelWidth - v.x - v.width, pixelHeight}};
    for (int side = 0; side < 2; ++side) {
      if (bands[side].w <= 0) continue;
      // The outermost copy usually overhangs, and the clip confines it to its band.
      SDL_RenderSetClipRect(renderer, &bands[side]);
      const auto edge = static_cast<float>(side == 0 ? v.x : v.x + v.width);
      // Copies go outwards from the game's edge: a band 250 wide with tiles of 100 takes three, as
      // 200 is still below 250 and 300 is not.
      for (int k = 0; static_cast<float>(k) * tile < static_cast<float>(bands[side].w); ++k) {
        const float left =
            side == 0 ? edge - static_cast<float>(k + 1) * tile : edge + static_cast<float>(k) * tile;
        // On the left, copies 0, 2, 4 are plain and the odd ones mirrored; on the right it is the
        // other way round.
        const bool mirrored = (k % 2 == 1) == (side == 0);
        // The mirrored matrix maps design x = 0 to left + tile and x = kDesignWidth to left, so
        // both forms cover the same span.
        const Matrix m =
            mirrored ? Matrix{-scale, 0, 0, scale, left + tile, top} : Matrix{scale, 0, 0, scale, left, top};
        backdropList.build(*backdrop, m, pixelWidth, pixelHeight, RasterCache::shared());
        gpu->draw(backdropList);
      }
    }
    SDL_RenderSetClipRect(renderer, nullptr);
  }

  // The presenter a choice makes; the switch itself waits for run() (useChoice). A window that has
  // drawn on its own surface keeps it: SDL cannot give a renderer back to it.
  void choose(RendererChoice choice) {
    const bool software =
        choice == RendererChoice::Software || (choice == RendererChoice::Auto && drawsOnCpu);
    presenter = software || surface ? Presenter::Software : Presenter::Gpu;
    redrawAll = true;
  }

  // Makes what the chosen presenter draws with; false when nothing can draw in the window.
  bool useChoice() {
    if (presenter == Presenter::Software) {
      if (!compositor) compositor = std::make_unique<SoftwareRenderer>();
      if (drawsOnCpu) useWindowSurface();
    }
    if (!renderer && !surface) makeRenderer();
    return renderer || surface;
  }

  bool makeRenderer() {
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer) gpu = std::make_unique<GpuRenderer>(renderer);
    return renderer != nullptr;
  }

  // A software GL spreads every present, however little changed, over a thread per core. The window's
  // own surface (on X11 shared memory with the display) takes only the changed rows instead; the GL
  // renderer goes, and with it the copies of the textures it held. Where the window has no surface of
  // its own (Wayland), a renderer shows the frame through one streaming texture.
  void useWindowSurface() {
    if (surface) return;
    if (renderer) {
      RasterCache::shared().dropGpuTextures();
      frameTexture.reset();
      backdropTexture.reset();
      gpu.reset();
      SDL_DestroyRenderer(renderer);
      renderer = nullptr;
    }
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    surface = SDL_GetWindowSurface(window);
    SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
  }

  // Draws the frame if its picture changed; whether it did.
  bool present(const Stage& stage) {
    // The first frame finds nothing rasterised: its pictures are made side by side.
    if (!shown) {
      const Viewport& v = input.viewport();
      DrawList::rasterizeAhead(stage, stage.designToScreen(), v.width, v.height, RasterCache::shared(),
                               std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
    }
    const bool whole = redrawAll;
    redrawAll = false;
    const PixelBox drawn =
        presenter == Presenter::Software ? presentSoftware(stage, whole) : presentGpu(stage, whole);
    if (drawn.empty()) {
      // A whole frame comes out empty only when there was nowhere to draw it (a surface not had, a
      // texture not made): the next frame tries again.
      redrawAll = redrawAll || whole;
      return false;
    }
    lastRedraw = drawn;
    ++presented;
    return true;
  }

  // Textures hold what the GPU draws: once uploaded, the rasters' own pixels are freed (a screenshot,
  // which needs them, has them made again).
  PixelBox presentGpu(const Stage& stage, bool whole) {
    RasterCache& cache = RasterCache::shared();
    cache.setTexturesSuffice(true);
    const uint64_t uploads = gpu->textureUploads();
    const PixelBox drawn = drawGpu(stage, whole, cache);
    cache.setTexturesSuffice(false);
    if (gpu->textureUploads() != uploads) cache.releasePixelsHeldByTextures();
    return drawn;
  }

  PixelBox drawGpu(const Stage& stage, bool whole, RasterCache& cache) {
    cache.beginFrame();
    const Viewport& v = input.viewport();
    const Matrix designToViewport = stage.designToScreen();
    list.build(stage, designToViewport, v.width, v.height, cache);
    if (whole) damage.invalidate();
    const PixelBox changed = damage.compare(list, v.width, v.height);
    if (changed.empty()) return {};
    // What was presented is gone from the back buffer: everything is drawn again.
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    drawBackdrop(v, designToViewport);
    const SDL_Rect game{v.x, v.y, v.width, v.height};
    SDL_RenderSetViewport(renderer, &game);
    gpu->draw(list);
    SDL_RenderSetViewport(renderer, nullptr);
    SDL_RenderPresent(renderer);
    return {0, changed.y0, v.width, changed.y1};
  }

  // The backdrop beside a viewport narrower than the window, into a texture of the window's size.
  void drawBackdropTexture(const Stage& stage) {
    const Viewport& v = input.viewport();
    if (!backdrop || v.width >= pixelWidth) {
      backdropTexture.reset();
      return;
    }
    backdropTexture.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                            pixelWidth, pixelHeight));
    if (!backdropTexture || SDL_SetRenderTarget(renderer, backdropTexture.get()) != 0) {
      backdropTexture.reset();
      return;
    }
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    drawBackdrop(v, stage.designToScreen());
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_SetTextureBlendMode(backdropTexture.get(), SDL_BLENDMODE_NONE);
  }

  void drawBackdropOnSurface(const Stage& stage) {
    const Viewport& v = input.viewport();
    if (!backdrop || v.width >= surface->w) return;
    Image beside;
    beside.resize(surface->w, surface->h, 0xFF000000);
    paintSkyBeside(*backdrop, v, stage.designToScreen(), beside);
    copyToSurface(beside.pixels.data(), surface->w, {0, 0, surface->w, surface->h});
  }

  // Pixels (0xAARRGGBB, `pitchPixels` a row) into the window's surface at `area`.
  void copyToSurface(const uint32_t* pixels, int pitchPixels, const SDL_Rect& area) {
    auto* to = static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(area.y) * surface->pitch +
               static_cast<ptrdiff_t>(area.x) * surface->format->BytesPerPixel;
    SDL_ConvertPixels(area.w, area.h, SDL_PIXELFORMAT_ARGB8888, pixels, pitchPixels * 4,
                      surface->format->format, to, surface->pitch);
  }

  PixelBox presentOnSurface(const Stage& stage, bool whole) {
    const Viewport& v = input.viewport();
    if (whole) {
      surface = SDL_GetWindowSurface(window);  // a new one after a resize
      compositor->invalidate();
    }
    if (!surface || v.x + v.width > surface->w || v.y + v.height > surface->h) return {};
    const PixelBox rows = compositor->renderChanges(stage, frame);
    if (rows.empty()) return {};
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return {};
    if (whole) {
      SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
      drawBackdropOnSurface(stage);
    }
    const SDL_Rect changed{v.x, v.y + rows.y0, frame.width, rows.y1 - rows.y0};
    copyToSurface(frame.pixels.data() + static_cast<ptrdiff_t>(rows.y0) * frame.width, frame.width, changed);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (whole) {
      SDL_UpdateWindowSurface(window);
    } else {
      SDL_UpdateWindowSurfaceRects(window, &changed, 1);
    }
    return rows;
  }

  PixelBox presentSoftware(const Stage& stage, bool whole) {
    if (surface) return presentOnSurface(stage, whole);
    const Viewport& v = input.viewport();
    int textureW = 0, textureH = 0;
    if (frameTexture) SDL_QueryTexture(frameTexture.get(), nullptr, nullptr, &textureW, &textureH);
    if (textureW != v.width || textureH != v.height) {
      frameTexture.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                           v.width, v.height));
      if (!frameTexture) return {};
      SDL_SetTextureBlendMode(frameTexture.get(), SDL_BLENDMODE_NONE);
      whole = true;
    }
    if (whole) {
      compositor->invalidate();
      drawBackdropTexture(stage);
    }
    const PixelBox rows = compositor->renderChanges(stage, frame);
    if (rows.empty()) return {};
    const SDL_Rect changed{0, rows.y0, frame.width, rows.y1 - rows.y0};
    SDL_UpdateTexture(frameTexture.get(), &changed,
                      frame.pixels.data() + static_cast<ptrdiff_t>(rows.y0) * frame.width, frame.width * 4);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (backdropTexture) SDL_RenderCopy(renderer, backdropTexture.get(), nullptr, nullptr);
    const SDL_Rect game{v.x, v.y, v.width, v.height};
    SDL_RenderCopy(renderer, frameTexture.get(), nullptr, &game);
    SDL_RenderPresent(renderer);
    return rows;
  }
};

WindowBackend::WindowBackend() = default;
WindowBackend::~WindowBackend() = default;

WindowBackend::Size WindowBackend::initialWindowSize(int usableWidth, int usableHeight) {
  // The height limit is applied first and the width follows from the shape. If that is too wide,
  // the width limit rules and the height is derived again, so the shape holds either way.
  double height = std::min<double>(kGameShapeHeight, std::max(1, usableHeight) * kDesktopShare);
  double width = height * kGameShapeWidth / kGameShapeHeight;
  const double widest = std::max(1, usableWidth) * kDesktopShare;
  if (width > widest) {
    width = widest;
    height = width * kGameShapeHeight / kGameShapeWidth;
  }
  return {std::max(1, static_cast<int>(std::floor(width))),
          std::max(1, static_cast<int>(std::floor(height)))};
}

ErrorOr<void> WindowBackend::open(const std::string& title) {
  window_.reset();
  auto w = std::make_unique<Window>();
  // Touches stay touches and the mouse stays the mouse: no synthetic events either way.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    return Error{std::string("cannot open a window: ") + SDL_GetError()};
  w->videoStarted = true;
  // With no display SDL falls back to drawing nowhere; that is only wanted when asked for by name
  // (SDL_VIDEODRIVER=offscreen, for tests).
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if ((driver == "offscreen" || driver == "dummy") && !SDL_getenv("SDL_VIDEODRIVER"))
    return Error{"cannot open a window: no display is available"};

  SDL_Rect usable{0, 0, kGameShapeWidth, kGameShapeHeight};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
  const Size size = initialWindowSize(usable.w, usable.h);
  w->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
                               size.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!w->window) return Error{std::string("cannot open a window: ") + SDL_GetError()};
  SDL_SetWindowMinimumSize(w->window, 180, 320);
  // Without a GPU, OpenGL would be Mesa's software rasteriser: no renderer is made, which spares its
  // start-up and its memory (a compiler for shaders). With one, its renderer tells.
  if (hasGpuDevice()) {
    if (!w->makeRenderer()) return Error{std::string("cannot draw in the window: ") + SDL_GetError()};
    w->drawsOnCpu = drawsOnTheCpu(w->renderer);
  } else {
    w->drawsOnCpu = true;
  }
  w->choose(RendererChoice::Auto);
  // Without controller support the keyboard still plays: SDL then reports no controller at all.
  w->padsStarted = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  w->readScreenSize(nullptr);
  window_ = std::move(w);
  return {};
}

WindowBackend::Size WindowBackend::screenSize() const {
  if (!window_) return {};
  return {window_->pixelWidth, window_->pixelHeight};
}

Viewport WindowBackend::viewport() const {
  return window_ ? window_->input.viewport() : Viewport{};
}

void WindowBackend::setHooks(WindowHooks hooks) {
  if (!window_) return;
  window_->hooks = std::move(hooks);
  window_->input.setKeyHandlers({window_->hooks.keyDown, window_->hooks.keyUp});
}

void WindowBackend::setKeyMap(const KeyMap& map) {
  if (window_) window_->input.setKeyMap(map);
}

void WindowBackend::setBackdrop(std::shared_ptr<const DisplayObject> backdrop) {
  if (!window_) return;
  window_->backdrop = std::move(backdrop);
  window_->redrawAll = true;
}

void WindowBackend::setRenderer(RendererChoice choice) {
  if (window_) window_->choose(choice);
}

Presenter WindowBackend::presenter() const {
  return window_ ? window_->presenter : Presenter::Gpu;
}

bool WindowBackend::drawsOnCpu() const {
  return window_ && window_->drawsOnCpu;
}

uint64_t WindowBackend::framesPresented() const {
  return window_ ? window_->presented : 0;
}

PixelBox WindowBackend::lastRedraw() const {
  return window_ ? window_->lastRedraw : PixelBox{};
}

void WindowBackend::setIcon(const Image& icon) {
  if (!window_ || icon.empty()) return;
  // SDL wants straight alpha; the image holds premultiplied pixels.
  std::vector<uint32_t> straight(icon.pixels.size());
  std::transform(icon.pixels.begin(), icon.pixels.end(), straight.begin(), straightAlpha);
  // The surface uses the vector's memory without copying it, so the vector has to outlive the
  // surface.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(straight.data(), icon.width, icon.height, 32,
                                                            icon.width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return;
  SDL_SetWindowIcon(window_->window, surface);
  SDL_FreeSurface(surface);
}

void WindowBackend::requestClose() {
  if (window_) window_->closing = true;
}

int WindowBackend::run(Runtime& runtime, const std::function<void()>& perFrame) {
  if (!window_) return 1;
  Window& w = *window_;
  w.closing = false;
  if (!w.useChoice()) return 1;
  w.readScreenSize(&runtime);
  FramePacer pacer(runtime.frameRate(), SDL_GetPerformanceFrequency(), SDL_GetPerformanceCounter());
  const uint64_t ticksPerMilli = std::max<uint64_t>(1, SDL_GetPerformanceFrequency() / 1000);
  SDL_Event e;
  while (!w.closing) {
    const int due = pacer.framesDue(SDL_GetPerformanceCounter());
    for (int i = 0; i < due; ++i) {
      // What arrived meanwhile is handled before every frame, due or late: a slow machine drops
      // frames, never a tap or a close.
      while (!w.closing && SDL_PollEvent(&e)) w.handle(e, runtime);
      if (w.closing) break;
      runtime.setRealElapsedMillis(pacer.elapsedMillis(SDL_GetPerformanceCounter()));
      runtime.step();
      if (perFrame) perFrame();
    }
    if (due > 0 && !w.closing && w.present(runtime.stage())) {
      if (!w.shown) {
        w.shown = true;
        Window::call(w.hooks.firstFrame);
      }
    }
    // Until the next frame is due the loop waits for input, and handles each event the moment it
    // arrives: a tap is judged, and its note started, without waiting for the frame. The wait is in
    // whole milliseconds; the last fraction is waited out by polling.
    for (uint64_t wait = pacer.ticksUntilNext(SDL_GetPerformanceCounter()); wait > 0 && !w.closing;
         wait = pacer.ticksUntilNext(SDL_GetPerformanceCounter())) {
      const auto millis = static_cast<int>(std::min<uint64_t>(wait / ticksPerMilli, 1000));
      if (millis > 0 ? SDL_WaitEventTimeout(&e, millis) == 0 : SDL_PollEvent(&e) == 0) continue;
      do {
        w.handle(e, runtime);
      } while (!w.closing && SDL_PollEvent(&e));
    }
  }
  return 0;
}

}  // namespace kf
