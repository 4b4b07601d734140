// Entry point: parses the command line and runs the game in a window or headless.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string_view>
#include <thread>

#include "app/App.h"
#include "app/Runner.h"
#include "backend/WindowBackend.h"
#include "keyfall/main/Main.h"
#include "lumen/Log.h"
#include "native/Screen.h"
#include "platform/audio/AudioEngine.h"
#include "platform/render/Artwork.h"
#include "platform/render/SoftwareRenderer.h"
#include "platform/render/WideWindow.h"

namespace {

bool parseScreen(const std::string& text, int& w, int& h) {
  const auto x = text.find('x');
  if (x == std::string::npos) return false;
  auto [p1, e1] = std::from_chars(text.data(), text.data() + x, w);
  auto [p2, e2] = std::from_chars(text.data() + x + 1, text.data() + text.size(), h);
  return e1 == std::errc() && e2 == std::errc() && p1 == text.data() + x && p2 == text.data() + text.size() &&
         w >= 64 && h >= 64 && w <= 8192 && h <= 8192;
}

// "TOP,BOTTOM": two whole numbers of pixels, neither negative.
bool parseSafeArea(const std::string& text, int& top, int& bottom) {
  const auto comma = text.find(',');
  if (comma == std::string::npos) return false;
  auto [p1, e1] = std::from_chars(text.data(), text.data() + comma, top);
  auto [p2, e2] = std::from_chars(text.data() + comma + 1, text.data() + text.size(), bottom);
  return e1 == std::errc() && e2 == std::errc() && p1 == text.data() + comma &&
         p2 == text.data() + text.size() && top >= 0 && bottom >= 0 && top <= 8192 && bottom <= 8192;
}

// The icon symbol drawn at a size a desktop shows well; empty when it cannot be drawn.
kf::Image windowIcon() {
  constexpr int kSide = 128;
  kf::Image icon;
  auto art = kf::Artwork::load("icon");
  if (!art) return icon;
  icon.resize(kSide, kSide, 0);
  const float scale = static_cast<float>(kSide) / 256.0f;
  kf::SoftwareRenderer(kf::SoftwareRenderer::Threads::One)
      .renderObject(*art.value(), icon, kf::Matrix{scale, 0, 0, scale, 0, 0}, 0);
  return icon;
}

// The window and the game are made at once: SDL's video and renderer start up on this thread (the GPU
// driver's start-up is most of the wait for the first frame), the game, its icon and its backdrop on
// another. Nothing is shared until both are done.
int runWindow(const AppOptions& options) {
  std::unique_ptr<App> made;
  std::string failure;
  kf::Image icon;
  std::shared_ptr<kf::DisplayObject> backdrop;
  std::thread builder([&] {
    try {
      auto created = App::create(options);
      if (!created) {
        failure = created.error().message;
        return;
      }
      made = created.release_value();
      icon = windowIcon();
      if (auto art = kf::Artwork::load("backdrop")) backdrop = art.release_value();
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  kf::WindowBackend window;
  auto opened = window.open("Keyfall");
  builder.join();
  if (!made) {
    std::cerr << "keyfall: " << failure << "\n";
    return 2;
  }
  App& app = *made;
  if (!opened) {
    std::cerr << "keyfall: " << opened.error().message << "\n";
    return 1;
  }
  const std::string& renderer = app.settings().renderer;
  window.setRenderer(renderer == "gpu"        ? kf::RendererChoice::Gpu
                     : renderer == "software" ? kf::RendererChoice::Software
                                              : kf::RendererChoice::Auto);
  window.setIcon(icon);
  window.setKeyMap(app.settings().keys);
  if (backdrop) window.setBackdrop(backdrop);
  Main& shell = app.shell();
  window.setHooks({
      .back = [&shell] { shell.pressBack(); },
      .keyDown = [&shell](const kf::KeyPress& press) { shell.keyDown(press); },
      .keyUp = [&shell](const kf::KeyPress& press) { shell.keyUp(press); },
      // The phone's developer aid writes a random name in a folder of its own; on the desktop F12 is the
      // player's screenshot key, named as the share pictures are.
      .screenshot =
          [&shell] {
            const auto saved = Screen::saveDatedScreenie(shell);
            Log::debug(saved ? "SCREENIE SAVED: " + saved.value()
                             : "SCREENIE NOT SAVED: " + saved.error().message);
          },
      .pause = [&shell] { shell.pauseGame(); },
      .resume = [&shell] { shell.resumeGame(); },
      .firstFrame = [] { Log::debug("FIRST FRAME SHOWN"); },
  });
  (void)kf::AudioEngine::get().openDevice();  // a failure is logged by the engine; the game runs silent
  const int status = window.run(app.runtime(), [] {});
  kf::AudioEngine::get().closeDevice();
  return status;
}

int run(int argc, char** argv) {
  CLI::App cli{"Keyfall: tap the falling tiles, play the song."};
  AppOptions options;
  bool headless = false;
  std::string screen, window, safeArea, scriptPath, audioOut;
  std::optional<uint64_t> seed;
  std::optional<std::string> os, clock;
  std::optional<int> frames;
  cli.add_flag("--headless", headless, "run without a window, on a virtual clock");
  cli.add_option("--data-dir", options.dataDir, "folder of the player's save");
  cli.add_option("--config", options.configPath, "settings file (JSON)");
  cli.add_option("--screen", screen, "the device's screen size in pixels, WxH");
  cli.add_option("--window", window,
                 "headless: a desktop window's size in pixels, WxH (the game at its shape, the sky beside)");
  cli.add_option(
      "--safe-area", safeArea,
      "headless: the screen's top and bottom bands the game keeps clear of, in pixels, TOP,BOTTOM");
  cli.add_option("--os", os, "the operating-system description the device reports");
  cli.add_option("--seed", seed, "seed of every random source");
  cli.add_option("--clock", clock, "the device clock at frame 0 (ISO 8601, local time)");
  cli.add_option("--frames", frames, "without a script: run N frames, then exit")
      ->check(CLI::NonNegativeNumber);
  cli.add_option("--audio-out", audioOut, "write the synthesizer's output as a 48 kHz stereo WAV file");
  cli.add_option("--script", scriptPath, "script of runner commands; - reads standard input");
  bool log = false;
  cli.add_flag("--log", log, "print the development log on standard error (also KEYFALL_LOG=1)");
  CLI11_PARSE(cli, argc, argv);
  const char* logVariable = std::getenv("KEYFALL_LOG");
  // Before anything is built, so that the start-up's own lines are printed too.
  if (log || (logVariable && std::string_view(logVariable) == "1")) Log::setEnabled(true);

  if (!screen.empty() && !parseScreen(screen, options.screenWidth, options.screenHeight)) {
    std::cerr << "keyfall: --screen: \"" << screen << "\" is not WxH (64 to 8192 pixels each)\n";
    return 2;
  }
  int windowWidth = 0, windowHeight = 0;
  if (!window.empty()) {
    if (!headless || !screen.empty()) {
      std::cerr << "keyfall: --window: only with --headless, and not with --screen\n";
      return 2;
    }
    if (!parseScreen(window, windowWidth, windowHeight)) {
      std::cerr << "keyfall: --window: \"" << window << "\" is not WxH (64 to 8192 pixels each)\n";
      return 2;
    }
    // The game is built at the size it will show at.
    const kf::Viewport v = kf::gameViewport(windowWidth, windowHeight);
    options.screenWidth = v.width;
    options.screenHeight = v.height;
  }
  int safeTop = 0, safeBottom = 0;
  const int fullHeight = options.screenHeight;
  if (!safeArea.empty()) {
    if (!headless || !window.empty()) {
      std::cerr << "keyfall: --safe-area: only with --headless, and not with --window\n";
      return 2;
    }
    if (!parseSafeArea(safeArea, safeTop, safeBottom) || fullHeight - safeTop - safeBottom < 64) {
      std::cerr << "keyfall: --safe-area: \"" << safeArea
                << "\" is not TOP,BOTTOM (whole pixels, leaving at least 64 of the screen's height)\n";
      return 2;
    }
    // The game is built for the area between the bands.
    options.screenHeight = fullHeight - safeTop - safeBottom;
  }
  options.headless = headless;
  options.os = os;
  options.seed = seed;
  options.clock = clock;

  if (!headless) return runWindow(options);
  auto created = App::create(options);
  if (!created) {
    std::cerr << "keyfall: " << created.error().message << "\n";
    return 2;
  }
  App& app = *created.value();

  Runner runner(app, stdout, stderr);
  if (windowWidth > 0) {
    if (auto ok = runner.setWindow(windowWidth, windowHeight); !ok) {
      std::cerr << "keyfall: --window: " << ok.error().message << "\n";
      return 2;
    }
  }
  if (!safeArea.empty()) runner.setSafeArea(options.screenWidth, fullHeight, safeTop, safeBottom);
  if (!audioOut.empty()) {
    if (auto ok = runner.setAudioOut(audioOut); !ok) {
      std::cerr << "keyfall: --audio-out: " << ok.error().message << "\n";
      return 2;
    }
  }
  if (scriptPath.empty()) {
    runner.runFrames(frames.value_or(0));
    return 0;
  }
  if (scriptPath == "-") return runner.runScript(std::cin);
  std::ifstream script(scriptPath);
  if (!script) {
    std::cerr << "keyfall: --script: " << scriptPath << " cannot be read\n";
    return 2;
  }
  return runner.runScript(script);
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing below is meant to throw; should something (memory running out) do so, the player gets a
  // line rather than an abort.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "keyfall: " << e.what() << "\n";
    return 1;
  }
}
