#include "backend/WindowBackend.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "backend/FramePacer.h"
#include "backend/GpuRenderer.h"
#include "backend/WindowInput.h"
#include "platform/Stage.h"
#include "platform/render/DrawList.h"
#include "platform/render/RasterCache.h"

namespace kf {
namespace {

// The desktop size of the game: the game's shape, at most that many points tall, and no more than 90 %
// of the usable desktop either way.
constexpr double kDesktopShare = 0.9;

}  // namespace

struct WindowBackend::Window {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::unique_ptr<GpuRenderer> gpu;
  DrawList list;
  DrawList backdropList;
  std::shared_ptr<const DisplayObject> backdrop;
  WindowInput input;
  WindowHooks hooks;
  bool closing = false;
  bool shown = false;  // a frame has been presented
  bool videoStarted = false;
  bool padsStarted = false;
  int pixelWidth = 0;
  int pixelHeight = 0;

  ~Window() {
    // Textures belong to the renderer: release them before it goes.
    RasterCache::shared().dropGpuTextures();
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
    if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0)
      SDL_GetWindowSize(window, &w, &h);
    pixelWidth = std::max(1, w);
    pixelHeight = std::max(1, h);
    int pointsW = 1, pointsH = 1;
    SDL_GetWindowSize(window, &pointsW, &pointsH);
    input.setWindowSize(pointsW, pointsH, pixelWidth, pixelHeight);
    if (!runtime) return;
    const Viewport& v = input.viewport();
    runtime->stage().setScreenSize(v.width, v.height);
    runtime->device().screenWidth = v.width;
    runtime->device().screenHeight = v.height;
  }

  void toggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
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
    if (!backdrop || v.width >= pixelWidth) return;
    const float scale = designToViewport.a;
    const float tile = kDesignWidth * scale;
    if (!(tile >= 1)) return;
    const float top = static_cast<float>(v.y) + designToViewport.ty;
    const SDL_Rect bands[2] = {{0, 0, v.x, pixelHeight},
                               {v.x + v.width, 0, pixelWidth - v.x - v.width, pixelHeight}};
    for (int side = 0; side < 2; ++side) {
      if (bands[side].w <= 0) continue;
      SDL_RenderSetClipRect(renderer, &bands[side]);
      const auto edge = static_cast<float>(side == 0 ? v.x : v.x + v.width);
      for (int k = 0; static_cast<float>(k) * tile < static_cast<float>(bands[side].w); ++k) {
        const float left =
            side == 0 ? edge - static_cast<float>(k + 1) * tile : edge + static_cast<float>(k) * tile;
        const bool mirrored = (k % 2 == 1) == (side == 0);
        const Matrix m =
            mirrored ? Matrix{-scale, 0, 0, scale, left + tile, top} : Matrix{scale, 0, 0, scale, left, top};
        backdropList.build(*backdrop, m, pixelWidth, pixelHeight, RasterCache::shared());
        gpu->draw(backdropList);
      }
    }
    SDL_RenderSetClipRect(renderer, nullptr);
  }

  void draw(const Stage& stage) {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    RasterCache& cache = RasterCache::shared();
    cache.beginFrame();
    const Viewport& v = input.viewport();
    const Matrix designToViewport = stage.designToScreen();
    drawBackdrop(v, designToViewport);
    const SDL_Rect game{v.x, v.y, v.width, v.height};
    SDL_RenderSetViewport(renderer, &game);
    list.build(stage, designToViewport, v.width, v.height, cache);
    gpu->draw(list);
    SDL_RenderSetViewport(renderer, nullptr);
    SDL_RenderPresent(renderer);
  }
};

WindowBackend::WindowBackend() = default;
WindowBackend::~WindowBackend() = default;

WindowBackend::Size WindowBackend::initialWindowSize(int usableWidth, int usableHeight) {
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
  w->renderer = SDL_CreateRenderer(w->window, -1, SDL_RENDERER_ACCELERATED);
  if (!w->renderer) w->renderer = SDL_CreateRenderer(w->window, -1, SDL_RENDERER_SOFTWARE);
  if (!w->renderer) return Error{std::string("cannot draw in the window: ") + SDL_GetError()};
  w->gpu = std::make_unique<GpuRenderer>(w->renderer);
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
  if (window_) window_->backdrop = std::move(backdrop);
}

void WindowBackend::setIcon(const Image& icon) {
  if (!window_ || icon.empty()) return;
  // SDL wants straight alpha; the image holds premultiplied pixels.
  std::vector<uint32_t> straight(icon.pixels.size());
  std::transform(icon.pixels.begin(), icon.pixels.end(), straight.begin(), straightAlpha);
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
    if (due > 0 && !w.closing) {
      w.draw(runtime.stage());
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
