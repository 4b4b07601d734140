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
    SDL_SetWindowSize(window, 1200, 700);

    auto sky = std::make_shared<DisplayObject>();
    sky->picture = Picture::box({0, -660, 768, 1684}, 0xFFFF0000);
    backend.setBackdrop(sky);
    auto game = std::make_shared<DisplayObject>();
    game->picture = Picture::box({0, -700, 768, 1724}, 0xFF00FF00);
    runtime.stage().addChild(game);

    int frames = 0;
    uint32_t beside = 0, farBeside = 0, middle = 0;
    backend.run(runtime, [&] {
      if (++frames == 4) {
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
      if (frames == 6) backend.requestClose();
    });
    const Viewport v = backend.viewport();
    EXPECT_EQ(v, (Viewport{403, 0, 394, 700})) << v.x << "," << v.y << " " << v.width << "x" << v.height;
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
    SDL_SetWindowSize(window, 300, 600);
    Artwork::setAssetDir(KEYFALL_SOURCE_DIR "/assets");
    auto scene = Artwork::load("loadingScene");
    Artwork::setAssetDir("assets");
    ASSERT_TRUE(scene.ok());
    runtime.stage().addChild(scene.value());
    auto dot = std::make_shared<DisplayObject>();
    dot->picture = Picture::box({0, 0, 40, 40}, 0xFFFFFFFF);
    dot->y = 200;
    runtime.stage().addChild(dot);

    struct Seen {
      uint64_t presented;
      PixelBox redraw;
    };
    std::vector<Seen> seen;
    bool sameAsHeadless = false;
    int frames = 0;
    backend.run(runtime, [&] {
      // What the frame before this one presented.
      seen.push_back({backend.framesPresented(), backend.lastRedraw()});
      switch (++frames) {
        case 5:
          dot->x = 100;
          break;
        case 8: {
          SDL_Event e{};
          e.type = SDL_WINDOWEVENT;
          e.window.event = SDL_WINDOWEVENT_EXPOSED;
          e.window.windowID = 1;
          SDL_PushEvent(&e);
          break;
        }
        case 11:
          SDL_SetWindowSize(window, 320, 600);
          break;
        case 15: {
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
          backend.requestClose();
          break;
        }
        default:
          break;
      }
    });
    // seen[n]: what the frames up to n presented (an event sent during frame n is read after it).
    ASSERT_EQ(seen.size(), 15u);
    const int width = backend.viewport().width;
    EXPECT_EQ(seen[1].presented, 1u) << software << ": the first frame";
    EXPECT_EQ(seen[4].presented, 1u) << software << ": three frames that changed nothing";
    EXPECT_EQ(seen[5].presented, 2u) << software << ": the moved dot";
    const PixelBox moved = seen[5].redraw;
    EXPECT_GT(moved.y1 - moved.y0, 0) << software;
    EXPECT_LT(moved.y1 - moved.y0, 60) << software << ": its rows only";
    EXPECT_EQ(seen[7].presented, 2u) << software;
    EXPECT_EQ(seen[8].presented, 2u) << software;
    EXPECT_EQ(seen[9].presented, 3u) << software << ": the expose";
    EXPECT_EQ(seen[9].redraw, (PixelBox{0, 0, 300, 600})) << software;
    EXPECT_EQ(seen[11].presented, 3u) << software;
    EXPECT_EQ(seen[12].presented, 4u) << software << ": the resize";
    EXPECT_EQ(seen[12].redraw, (PixelBox{0, 0, width, 600})) << software;
    EXPECT_EQ(width, 320);
    EXPECT_EQ(seen[14].presented, 4u) << software;
    if (software) {
      EXPECT_TRUE(sameAsHeadless);
    }
  }
}

}  // namespace
}  // namespace kf
