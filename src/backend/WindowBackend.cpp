#include "backend/WindowBackend.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "backend/FramePacer.h"
#include "backend/GpuRenderer.h"
#include "platform/Stage.h"
#include "platform/render/DrawList.h"
#include "platform/render/RasterCache.h"

namespace kf {
namespace {

// The desktop size of the game: the proportion of a 640 by 1136 phone, at most that many points
// tall, and no more than 90 % of the usable desktop either way.
constexpr int kPhoneWidth = 640;
constexpr int kPhoneHeight = 1136;
constexpr double kDesktopShare = 0.9;

// Fingers get touch ids 1.. (0 is the mouse) in the order they land; a lifted finger frees its id.
class TouchSlots {
 public:
  static constexpr int kSlots = 9;
  int acquire(SDL_FingerID finger) {
    if (int id = find(finger); id > 0) return id;
    for (int i = 0; i < kSlots; ++i) {
      if (!used_[i]) {
        used_[i] = true;
        fingers_[i] = finger;
        return i + 1;
      }
    }
    return -1;  // more fingers than ids: ignored
  }
  int find(SDL_FingerID finger) const {
    for (int i = 0; i < kSlots; ++i)
      if (used_[i] && fingers_[i] == finger) return i + 1;
    return -1;
  }
  void release(int id) {
    if (id >= 1 && id <= kSlots) used_[id - 1] = false;
  }

 private:
  std::array<SDL_FingerID, kSlots> fingers_{};
  std::array<bool, kSlots> used_{};
};

}  // namespace

struct WindowBackend::Window {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::unique_ptr<GpuRenderer> gpu;
  DrawList list;
  TouchSlots touches;
  bool closing = false;
  bool videoStarted = false;
  int pixelWidth = 0;
  int pixelHeight = 0;

  ~Window() {
    // Textures belong to the renderer: release them before it goes.
    RasterCache::shared().dropGpuTextures();
    gpu.reset();
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    if (videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  void readScreenSize(Runtime* runtime) {
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0)
      SDL_GetWindowSize(window, &w, &h);
    pixelWidth = std::max(1, w);
    pixelHeight = std::max(1, h);
    if (!runtime) return;
    runtime->stage().setScreenSize(pixelWidth, pixelHeight);
    runtime->device().screenWidth = pixelWidth;
    runtime->device().screenHeight = pixelHeight;
  }

  // Window points (mouse) to drawable pixels, then to design units.
  Point mouseToDesign(const Stage& stage, int x, int y) const {
    int pointsW = 1, pointsH = 1;
    SDL_GetWindowSize(window, &pointsW, &pointsH);
    const float sx = static_cast<float>(pixelWidth) / static_cast<float>(std::max(1, pointsW));
    const float sy = static_cast<float>(pixelHeight) / static_cast<float>(std::max(1, pointsH));
    return stage.screenToDesign({static_cast<float>(x) * sx, static_cast<float>(y) * sy});
  }
  // Finger positions come normalised to the window.
  Point fingerToDesign(const Stage& stage, float x, float y) const {
    return stage.screenToDesign({x * static_cast<float>(pixelWidth), y * static_cast<float>(pixelHeight)});
  }

  void handle(const SDL_Event& e, Runtime& runtime) {
    Stage& stage = runtime.stage();
    switch (e.type) {
      case SDL_QUIT:
        closing = true;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED ||
            e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED)
          readScreenSize(&runtime);
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
          stage.touchDown(mouseToDesign(stage, e.button.x, e.button.y), 0);
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
          stage.touchUp(mouseToDesign(stage, e.button.x, e.button.y), 0);
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.which != SDL_TOUCH_MOUSEID)
          stage.touchMove(mouseToDesign(stage, e.motion.x, e.motion.y), 0);
        break;
      case SDL_FINGERDOWN:
        if (int id = touches.acquire(e.tfinger.fingerId); id > 0)
          stage.touchDown(fingerToDesign(stage, e.tfinger.x, e.tfinger.y), id);
        break;
      case SDL_FINGERMOTION:
        if (int id = touches.find(e.tfinger.fingerId); id > 0)
          stage.touchMove(fingerToDesign(stage, e.tfinger.x, e.tfinger.y), id);
        break;
      case SDL_FINGERUP:
        if (int id = touches.find(e.tfinger.fingerId); id > 0) {
          stage.touchUp(fingerToDesign(stage, e.tfinger.x, e.tfinger.y), id);
          touches.release(id);
        }
        break;
      default:
        break;
    }
  }

  void draw(const Stage& stage) {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    RasterCache& cache = RasterCache::shared();
    cache.beginFrame();
    list.build(stage, stage.designToScreen(), pixelWidth, pixelHeight, cache);
    gpu->draw(list);
    SDL_RenderPresent(renderer);
  }
};

WindowBackend::WindowBackend() = default;
WindowBackend::~WindowBackend() = default;

WindowBackend::Size WindowBackend::initialWindowSize(int usableWidth, int usableHeight) {
  double height = std::min<double>(kPhoneHeight, std::max(1, usableHeight) * kDesktopShare);
  double width = height * kPhoneWidth / kPhoneHeight;
  const double widest = std::max(1, usableWidth) * kDesktopShare;
  if (width > widest) {
    width = widest;
    height = width * kPhoneHeight / kPhoneWidth;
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

  SDL_Rect usable{0, 0, kPhoneWidth, kPhoneHeight};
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
  w->readScreenSize(Runtime::exists() ? &Runtime::get() : nullptr);
  window_ = std::move(w);
  return {};
}

WindowBackend::Size WindowBackend::screenSize() const {
  if (!window_) return {};
  return {window_->pixelWidth, window_->pixelHeight};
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
    while (SDL_PollEvent(&e)) w.handle(e, runtime);
    if (w.closing) break;
    const uint64_t now = SDL_GetPerformanceCounter();
    const int due = pacer.framesDue(now);
    for (int i = 0; i < due && !w.closing; ++i) {
      runtime.setRealElapsedMillis(pacer.elapsedMillis(SDL_GetPerformanceCounter()));
      runtime.step();
      if (perFrame) perFrame();
    }
    if (due > 0) w.draw(runtime.stage());
    // Sleep for whole milliseconds only; the last fraction is waited out by polling again.
    const uint64_t wait = pacer.ticksUntilNext(SDL_GetPerformanceCounter());
    if (wait >= ticksPerMilli) SDL_Delay(static_cast<Uint32>(wait / ticksPerMilli));
  }
  return 0;
}

}  // namespace kf
