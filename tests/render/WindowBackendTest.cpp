#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "backend/FramePacer.h"
#include "backend/GpuRenderer.h"
#include "backend/WindowBackend.h"
#include "platform/Picture.h"
#include "platform/Runtime.h"
#include "platform/render/Artwork.h"
#include "platform/render/DrawList.h"
#include "platform/render/SoftwareRenderer.h"

namespace kf {
namespace {

TEST(FramePacer, RunsFramesOnScheduleAndGivesUpAfterAStall) {
  // 60 frames a second on a counter of 600 ticks a second: one frame every 10 ticks.
  FramePacer pacer(60, 600, 1000);
  EXPECT_EQ(pacer.framesDue(1000), 1);
  EXPECT_EQ(pacer.framesDue(1005), 0);
  EXPECT_EQ(pacer.ticksUntilNext(1005), 5u);
  EXPECT_EQ(pacer.framesDue(1010), 1);
  EXPECT_EQ(pacer.framesDue(1031), 2);  // a little late: catches up
  // A long stall: a few frames at once, then a fresh schedule rather than a burst.
  EXPECT_EQ(pacer.framesDue(3000), FramePacer::kMaxCatchUp);
  EXPECT_EQ(pacer.framesDue(3000), 0);
  EXPECT_EQ(pacer.ticksUntilNext(3000), 10u);
  EXPECT_EQ(pacer.framesDue(3010), 1);
  EXPECT_EQ(pacer.elapsedMillis(1600), 1000);
}

TEST(FramePacer, KeepsAnUnevenRateExactOverTime) {
  FramePacer pacer(60, 1000, 0);  // 16.67 ms a frame
  int frames = 0;
  for (uint64_t t = 0; t < 10000; ++t) frames += pacer.framesDue(t);
  EXPECT_EQ(frames, 600);
}

TEST(WindowBackend, StartsPortraitAtAPhoneSizeThatFitsTheDesktop) {
  struct Case {
    int usableW, usableH, w, h;
  };
  for (Case c : {Case{1920, 1040, 527, 936}, Case{3840, 2100, 640, 1136}, Case{400, 2000, 360, 639},
                 Case{0, 0, 1, 1}}) {
    const WindowBackend::Size s = WindowBackend::initialWindowSize(c.usableW, c.usableH);
    EXPECT_EQ(s.width, c.w) << c.usableW << "x" << c.usableH;
    EXPECT_EQ(s.height, c.h) << c.usableW << "x" << c.usableH;
  }
}

// The GPU path on SDL's software renderer, drawing into a surface: no display needed.
TEST(GpuRenderer, DrawsTheSameListAsTheSoftwareRenderer) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ARGB8888);
  ASSERT_NE(surface, nullptr);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
  ASSERT_NE(renderer, nullptr);
  {
    GpuRenderer gpu(renderer);
    DisplayObject root;
    auto box = std::make_shared<DisplayObject>();
    box->picture = Picture::box({0, 0, 20, 10}, 0xFFFF0000);
    box->x = 4;
    box->y = 4;
    root.addChild(box);
    auto round = std::make_shared<DisplayObject>();
    round->picture = Picture::box({0, 0, 20, 20}, 0xFF00FF00, 4);
    round->x = 40;
    round->y = 30;
    round->rotation = 90;  // hangs to the left of its origin: x 20..40
    round->alpha = 0.5f;
    root.addChild(round);
    auto tall = std::make_shared<DisplayObject>();  // stretched: its corners stay 4 round
    tall->picture = Picture::box({0, 0, 10, 10}, 0xFF0000FF, 4);
    tall->x = 50;
    tall->y = 4;
    tall->scaleY = 5;
    root.addChild(tall);

    DrawList list;
    for (int frame = 0; frame < 2; ++frame) {
      SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
      SDL_RenderClear(renderer);
      RasterCache::shared().beginFrame();
      list.build(root, Matrix{}, 64, 64, RasterCache::shared());
      gpu.draw(list);
    }
    EXPECT_EQ(gpu.textureUploads(), 2u);  // once each, not per frame
    SDL_RenderFlush(renderer);
    auto pixel = [&](int x, int y) {
      return static_cast<const uint32_t*>(surface->pixels)[y * surface->pitch / 4 + x] | 0xFF000000u;
    };
    EXPECT_EQ(pixel(10, 8), 0xFFFF0000u);
    EXPECT_EQ(pixel(30, 8), 0xFF000000u);
    const uint32_t green = pixel(30, 40);
    EXPECT_NEAR(static_cast<int>((green >> 8) & 0xFF), 128, 3);
    EXPECT_EQ(pixel(45, 40), 0xFF000000u);
    EXPECT_EQ(pixel(50, 4), 0xFF000000u);
    EXPECT_EQ(pixel(50, 9), 0xFF0000FFu);
    EXPECT_EQ(pixel(59, 30), 0xFF0000FFu);
    EXPECT_EQ(pixel(59, 53), 0xFF000000u);
  }
  RasterCache::shared().dropGpuTextures();
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(surface);
}

bool hasDisplay() {
  return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

// For as long as it lives: SDL's offscreen driver where no display (and no driver) is given.
class OffscreenWithoutDisplay {
 public:
  OffscreenWithoutDisplay() : set_(!hasDisplay() && !std::getenv("SDL_VIDEODRIVER")) {
    if (set_) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  }
  ~OffscreenWithoutDisplay() {
    if (set_) unsetenv("SDL_VIDEODRIVER");
  }
  OffscreenWithoutDisplay(const OffscreenWithoutDisplay&) = delete;
  OffscreenWithoutDisplay& operator=(const OffscreenWithoutDisplay&) = delete;

 private:
  bool set_;
};

TEST(WindowBackend, WithoutADisplayOpenReportsAnError) {
  if (hasDisplay() || std::getenv("SDL_VIDEODRIVER")) GTEST_SKIP() << "a display is available";
  WindowBackend backend;
  auto opened = backend.open("Keyfall");
  ASSERT_FALSE(opened.ok());
  EXPECT_NE(opened.error().message.find("cannot open a window"), std::string::npos);
  Runtime runtime({});
  EXPECT_EQ(backend.run(runtime, {}), 1);
}

// In a real window where a display exists, else in SDL's offscreen one.
TEST(WindowBackend, RunsFramesDeliversTheMouseInDesignUnitsAndCloses) {
  const OffscreenWithoutDisplay driver;
  Runtime::Options options;
  options.frameRate = 120;
  Runtime runtime(options);
  WindowBackend backend;
  auto opened = backend.open("Keyfall test");
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  const WindowBackend::Size size = backend.screenSize();
  EXPECT_GT(size.height, size.width);

  Artwork::setAssetDir(KEYFALL_SOURCE_DIR "/assets");
  auto scene = Artwork::load("loadingScene");
  Artwork::setAssetDir("assets");
  ASSERT_TRUE(scene.ok());
  runtime.stage().addChild(scene.value());

  int frames = 0;
  const int code = backend.run(runtime, [&] {
    // The runtime learns the window's size when the frames begin.
    EXPECT_EQ(runtime.stage().screenWidth(), size.width);
    EXPECT_EQ(runtime.device().screenHeight, size.height);
    if (++frames == 2) {
      // The middle of the window, pressed with the mouse.
      int w = 0, h = 0;
      SDL_GetWindowSize(SDL_GetWindowFromID(1), &w, &h);
      SDL_Event e{};
      e.type = SDL_MOUSEBUTTONDOWN;
      e.button.button = SDL_BUTTON_LEFT;
      e.button.windowID = 1;
      e.button.x = w / 2;
      e.button.y = h / 2;
      SDL_PushEvent(&e);
    }
    if (frames == 6) backend.requestClose();
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(frames, 6);
  EXPECT_EQ(runtime.frame(), 6);
  EXPECT_TRUE(runtime.stage().isTouchDown(0));
  const Point p = runtime.stage().pointerPosition(0);
  EXPECT_NEAR(p.x, 384, 2);
  EXPECT_NEAR(p.y, runtime.stage().visibleArea().y + runtime.stage().visibleArea().height / 2, 2);
}

// F11 twice: fullscreen, then back to the size the window had, and the game's screen with it.
TEST(WindowBackend, LeavingFullscreenReturnsToTheWindowsSize) {
  const OffscreenWithoutDisplay driver;
  Runtime runtime({});
  WindowBackend backend;
  auto opened = backend.open("Keyfall test");
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  SDL_Window* window = SDL_GetWindowFromID(1);
  SDL_SetWindowSize(window, 300, 600);
  auto pressF11 = [] {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = 1;
    e.key.keysym.sym = SDLK_F11;
    SDL_PushEvent(&e);
  };
  int frames = 0;
  bool wentFull = false;
  int w = 0, h = 0;
  backend.run(runtime, [&] {
    switch (++frames) {
      case 2:
        pressF11();
        break;
      case 6:
        wentFull = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
        pressF11();
        break;
      case 10:
        SDL_GetWindowSize(window, &w, &h);
        backend.requestClose();
        break;
      default:
        break;
    }
  });
  EXPECT_TRUE(wentFull);
  EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 600);
  EXPECT_EQ(runtime.stage().screenHeight(), backend.screenSize().height);
}

// Frames that take longer than their rate allows (a slow machine, 240 frames a second): the loop runs
// late frames back to back, and still a press is felt and a close, Ctrl-C or SIGTERM ends it before the
// next frame.
TEST(WindowBackend, LateFramesStillTakeInputAndEndAtOnceOnAQuit) {
  const OffscreenWithoutDisplay driver;
  struct Case {
    const char* name;
    std::function<void()> quit;
  };
  const std::vector<Case> cases = {
      {"close",
       [] {
         SDL_Event e{};
         e.type = SDL_QUIT;
         SDL_PushEvent(&e);
       }},
      {"SIGTERM", [] { std::raise(SIGTERM); }},
      {"Ctrl-C", [] { std::raise(SIGINT); }},
  };
  for (const Case& c : cases) {
    Runtime::Options options;
    options.frameRate = 240;
    Runtime runtime(options);
    WindowBackend backend;
    auto opened = backend.open("Keyfall test");
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    const WindowBackend::Size size = backend.screenSize();
    int frames = 0;
    const int code = backend.run(runtime, [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // 2.4 frames' time
      ++frames;
      if (frames == 3) {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.timestamp = SDL_GetTicks();
        e.button.x = size.width / 2;
        e.button.y = size.height / 2;
        SDL_PushEvent(&e);
      }
      if (frames == 8) c.quit();
      if (frames == 100) backend.requestClose();  // the quit went unread
    });
    EXPECT_EQ(code, 0) << c.name;
    EXPECT_EQ(frames, 8) << c.name;
    EXPECT_TRUE(runtime.stage().isTouchDown(0)) << c.name;
  }
}

// What the window shows now, 0xAARRGGBB: read back from SDL's software renderer (the GPU presenter) or
// from the window's surface (the software presenter draws there itself).
std::vector<uint32_t> windowPixels(SDL_Window* window, int& w, int& h) {
  std::vector<uint32_t> pixels;
  if (SDL_Renderer* renderer = SDL_GetRenderer(window)) {
    SDL_GetRendererOutputSize(renderer, &w, &h);
    pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4);
    return pixels;
  }
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (!surface) return pixels;
  w = surface->w;
  h = surface->h;
  pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  SDL_ConvertPixels(w, h, surface->format->format, surface->pixels, surface->pitch, SDL_PIXELFORMAT_ARGB8888,
                    pixels.data(), w * 4);
  return pixels;
}

// Resizes the window and waits until the display has done it, so that its events are all queued before
// the next frame (a real X server resizes a little later, the offscreen driver at once).
void resizeAndSettle(SDL_Window* window, int width, int height) {
  SDL_SetWindowSize(window, width, height);
  for (int i = 0; i < 100; ++i) {
    SDL_PumpEvents();
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    if (w == width && h == height) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    SDL_PumpEvents();
  }
}

// Opens a window on SDL's software renderer (which keeps the presented picture, so it can be read
// back), drawn by the presenter asked for.
void openReadable(WindowBackend& backend, RendererChoice choice) {
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  auto opened = backend.open("Keyfall test");
  SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  EXPECT_TRUE(backend.drawsOnCpu()) << "SDL's software renderer draws on the CPU";
  EXPECT_EQ(backend.presenter(), Presenter::Software) << "the choice Auto makes there";
  backend.setRenderer(choice);
  EXPECT_EQ(backend.presenter(), choice == RendererChoice::Gpu ? Presenter::Gpu : Presenter::Software);
}

// A landscape window: the game in the middle at full height, the backdrop beside it, touches beside it
// going nowhere; with either presenter.
TEST(WindowBackend, AWideWindowShowsTheGameInTheMiddleWithTheBackdropBeside) {
  const OffscreenWithoutDisplay driver;
  for (RendererChoice choice : {RendererChoice::Gpu, RendererChoice::Software}) {
    const bool software = choice == RendererChoice::Software;
    Runtime runtime({});
    WindowBackend backend;
    openReadable(backend, choice);
    SDL_Window* window = SDL_GetWindowFromID(1);
    resizeAndSettle(window, 1200, 700);

    auto sky = std::make_shared<DisplayObject>();
    sky->picture = Picture::box({0, -660, 768, 1684}, 0xFFFF0000);
    backend.setBackdrop(sky);
    auto game = std::make_shared<DisplayObject>();
    game->picture = Picture::box({0, -700, 768, 1724}, 0xFF00FF00);
    runtime.stage().addChild(game);

    // Under a real X server the new size arrives a few frames later: the picture is read three
    // frames after the viewport has it.
    const Viewport wide{403, 0, 394, 700};
    int frames = 0, wideFrom = 0, readAt = 0;
    uint32_t beside = 0, farBeside = 0, middle = 0;
    backend.run(runtime, [&] {
      ++frames;
      if (wideFrom == 0 && backend.viewport() == wide) wideFrom = frames;
      if (wideFrom > 0 && frames == wideFrom + 3) {
        readAt = frames;
        int w = 0, h = 0;
        const std::vector<uint32_t> pixels = windowPixels(window, w, h);
        ASSERT_EQ(pixels.size(), static_cast<size_t>(w) * static_cast<size_t>(h));
        const auto at = [&](int x) { return pixels[static_cast<size_t>(h / 2 * w + x)] | 0xFF000000u; };
        beside = at(10);
        farBeside = at(w - 3);
        middle = at(w / 2);
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.windowID = 1;
        e.button.timestamp = SDL_GetTicks();
        e.button.x = 10;
        e.button.y = 350;
        SDL_PushEvent(&e);
      }
      if ((readAt > 0 && frames == readAt + 2) || frames == 200) backend.requestClose();
    });
    const Viewport v = backend.viewport();
    EXPECT_EQ(v, wide) << v.x << "," << v.y << " " << v.width << "x" << v.height;
    EXPECT_EQ(runtime.stage().screenWidth(), 394);
    EXPECT_EQ(runtime.device().screenHeight, 700);
    EXPECT_EQ(beside, 0xFFFF0000u) << software;
    EXPECT_EQ(farBeside, 0xFFFF0000u) << software;
    EXPECT_EQ(middle, 0xFF00FF00u) << software;
    EXPECT_FALSE(runtime.stage().isTouchDown(0)) << "a press beside the game goes nowhere";
  }
}

// A frame that changes nothing presents nothing; a small change redraws its rows; a resize and an
// expose redraw everything. The software presenter's window shows what the headless renderer draws.
TEST(WindowBackend, PresentsOnlyChangedFramesAndEverythingAfterAResizeOrAnExpose) {
  const OffscreenWithoutDisplay driver;
  for (RendererChoice choice : {RendererChoice::Gpu, RendererChoice::Software}) {
    const bool software = choice == RendererChoice::Software;
    Runtime runtime({});
    WindowBackend backend;
    openReadable(backend, choice);
    SDL_Window* window = SDL_GetWindowFromID(1);
    resizeAndSettle(window, 300, 600);
    Artwork::setAssetDir(KEYFALL_SOURCE_DIR "/assets");
    auto scene = Artwork::load("loadingScene");
    Artwork::setAssetDir("assets");
    ASSERT_TRUE(scene.ok());
    runtime.stage().addChild(scene.value());
    auto dot = std::make_shared<DisplayObject>();
    dot->picture = Picture::box({0, 0, 40, 40}, 0xFFFFFFFF);
    dot->y = 200;
    runtime.stage().addChild(dot);

    // Each step waits for what the last one should have presented (frames may run in a burst, with
    // one present after them, on a busy machine), then a few frames that must present nothing.
    enum class Step { First, Moved, Exposed, Resized, Done };
    Step step = Step::First;
    uint64_t before = 0;  // presents when the step began
    int quietFrames = 0;
    int frames = 0;
    PixelBox moved, exposed, resized;
    uint64_t extra = 0;  // presents beyond the one each step makes
    bool sameAsHeadless = false;
    backend.run(runtime, [&] {
      if (++frames == 600) backend.requestClose();  // a step never came: the checks below fail
      const uint64_t presented = backend.framesPresented();
      if (presented == before) return;
      // The step's one present, then a few frames that must add none.
      if (quietFrames++ < 4) return;
      extra += presented - before - 1;
      quietFrames = 0;
      switch (step) {
        case Step::First:
          dot->x = 100;
          step = Step::Moved;
          break;
        case Step::Moved: {
          moved = backend.lastRedraw();
          SDL_Event e{};
          e.type = SDL_WINDOWEVENT;
          e.window.event = SDL_WINDOWEVENT_EXPOSED;
          e.window.windowID = 1;
          SDL_PushEvent(&e);
          step = Step::Exposed;
          break;
        }
        case Step::Exposed:
          exposed = backend.lastRedraw();
          resizeAndSettle(window, 320, 600);
          step = Step::Resized;
          break;
        case Step::Resized: {
          resized = backend.lastRedraw();
          Image headless;
          SoftwareRenderer().render(runtime.stage(), headless);
          int w = 0, h = 0;
          const std::vector<uint32_t> pixels = windowPixels(window, w, h);
          const Viewport v = backend.viewport();
          sameAsHeadless = w >= v.x + v.width && h >= v.y + v.height;
          for (int y = 0; y < v.height && sameAsHeadless; ++y)
            for (int x = 0; x < v.width && sameAsHeadless; ++x)
              sameAsHeadless =
                  (pixels[static_cast<size_t>((v.y + y) * w + v.x + x)] | 0xFF000000u) == headless.at(x, y);
          step = Step::Done;
          backend.requestClose();
          break;
        }
        case Step::Done:
          break;
      }
      before = backend.framesPresented();
    });
    EXPECT_EQ(step, Step::Done) << software;
    EXPECT_EQ(backend.framesPresented(), 4u) << software << ": first, moved, exposed, resized";
    EXPECT_EQ(extra, 0u) << software << ": frames that changed nothing presented nothing";
    EXPECT_GT(moved.y1 - moved.y0, 0) << software;
    EXPECT_LT(moved.y1 - moved.y0, 60) << software << ": the moved dot's rows only";
    EXPECT_EQ(exposed, (PixelBox{0, 0, 300, 600})) << software;
    EXPECT_EQ(resized, (PixelBox{0, 0, 320, 600})) << software;
    if (software) {
      EXPECT_TRUE(sameAsHeadless);
    }
  }
}

// The GPU presenter frees the pixels its textures hold once they are uploaded; a screenshot still gets
// the whole picture (its pixels are made again), and the window goes on drawing and freeing them.
TEST(WindowBackend, TheGpuPresenterFreesThePixelsItsTexturesHold) {
  const OffscreenWithoutDisplay driver;
  Runtime runtime({});
  WindowBackend backend;
  openReadable(backend, RendererChoice::Gpu);
  SDL_Window* window = SDL_GetWindowFromID(1);
  resizeAndSettle(window, 300, 600);
  Artwork::setAssetDir(KEYFALL_SOURCE_DIR "/assets");
  auto scene = Artwork::load("loadingScene");
  Artwork::setAssetDir("assets");
  ASSERT_TRUE(scene.ok());
  runtime.stage().addChild(scene.value());
  RasterCache& cache = RasterCache::shared();
  cache.clear();

  Image before, after;
  size_t afterFirst = 1, heldForTheScreenshot = 0, afterSecond = 1;
  int frames = 0;
  uint64_t shotAt = 0;
  backend.run(runtime, [&] {
    if (++frames == 600) backend.requestClose();
    const uint64_t presented = backend.framesPresented();
    if (presented == 1 && shotAt == 0) {
      afterFirst = cache.bytes();
      SoftwareRenderer(SoftwareRenderer::Threads::One).render(runtime.stage(), after);
      heldForTheScreenshot = cache.bytes();
      shotAt = presented;
    } else if (shotAt > 0 && presented > shotAt) {
      afterSecond = cache.bytes();
      backend.requestClose();
    }
  });
  EXPECT_EQ(afterFirst, 0u) << "every raster drawn is held by its texture alone";
  EXPECT_GT(heldForTheScreenshot, 0u);
  EXPECT_EQ(afterSecond, 0u) << "the rasters made again are uploaded and freed in turn";
  cache.clear();
  SoftwareRenderer(SoftwareRenderer::Threads::One).render(runtime.stage(), before);
  EXPECT_EQ(after.pixels, before.pixels) << "a screenshot after the release is the whole picture";
}

}  // namespace
}  // namespace kf
