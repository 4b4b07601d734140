// The web program: the game in a page. It runs on a thread of its own (emscripten's PROXY_TO_PTHREAD), so
// the page's thread stays free for input, drawing the browser's SVG and text, and presenting frames:
//   - the frame loop is emscripten_set_main_loop at the game's frame rate, on the real clock; with the
//     page's "runner" option the game runs on the virtual clock and only the runner's commands move it
//     on, as a headless run does;
//   - input arrives through a queue in shared memory that the page fills (pointer events: every finger
//     its own touch id, the mouse touch 0, its wheel; keys as SDL's key codes, through the desktop's key map;
//     Back; the page's size; hidden and shown), read every frame;
//   - each frame is composited by our software compositor and handed to the page, which puts it on its
//     canvas at the device's pixel ratio;
//   - the player's data folder is the page's IDBFS, copied to the browser's storage after every durable
//     change (web/keyfall-save.js);
//   - keyfall.command(text) runs one of the runner's script lines (docs/automation.md) between frames
//     and answers with what the runner prints.
#include <emscripten/em_asm.h>
#include <emscripten/emscripten.h>
#include <emscripten/threading.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "app/App.h"
#include "app/Runner.h"
#include "backend/FramePacer.h"
#include "backend/WindowInput.h"
#include "keyfall/main/Main.h"
#include "lumen/Log.h"
#include "native/NotificationService.h"
#include "platform/audio/AudioEngine.h"
#include "platform/render/Image.h"
#include "platform/render/SoftwareRenderer.h"
#include "platform/storage/DurableWrites.h"
#include "web/PageAudio.h"
#include "web/PageBrowser.h"

namespace {

// Filled by the page's thread, drained by the game's: one writer, one reader, indices only grow.
struct PageInput {
  static constexpr int kCapacity = 256;
  enum Kind : int32_t {
    Down = 1,
    Move = 2,
    Up = 3,
    Back = 4,
    Resize = 5,
    Hidden = 6,
    Shown = 7,
    KeyDown = 8,
    KeyUp = 9,
    Wheel = 10
  };
  std::atomic<int32_t> written{0};
  std::atomic<int32_t> read{0};
  int32_t events[kCapacity][4] = {};  // kind, touch id (a key's SDL key code, the wheel's
                                      // notches in thousandths), x, y (device pixels)
};

// A command line from the page. The page writes a line only while `state` is 0 and then sets it to 1;
// the game runs it and hands the answer to the page, which sets the state back to 0.
struct PageCommand {
  static constexpr int kCapacity = 4096;
  std::atomic<int32_t> state{0};
  char line[kCapacity] = {};
};

struct WebApp {
  std::unique_ptr<App> app;
  std::unique_ptr<Runner> runner;
  std::unique_ptr<kf::FramePacer> pacer;
  kf::SoftwareRenderer renderer;
  kf::Image frame;
  bool scripted = false;
  bool paused = false;
  bool firstFrameShown = false;
  std::FILE* out = nullptr;
  char* outText = nullptr;
  size_t outSize = 0;
  size_t outTaken = 0;
  PageInput input;
  PageCommand command;
};

WebApp* web = nullptr;

uint64_t microseconds() {
  return static_cast<uint64_t>(emscripten_get_now() * 1000.0);
}

void handleInput(WebApp& w) {
  kf::Stage& stage = w.app->runtime().stage();
  Main& shell = w.app->shell();
  int32_t read = w.input.read.load(std::memory_order_relaxed);
  const int32_t written = w.input.written.load(std::memory_order_acquire);
  for (; read != written; ++read) {
    const int32_t* e = w.input.events[read % PageInput::kCapacity];
    const kf::Point p = stage.screenToDesign({static_cast<float>(e[2]), static_cast<float>(e[3])});
    switch (e[0]) {
      case PageInput::Down:
        kf::notePageAudioTouch();
        stage.touchDown(p, e[1]);
        break;
      case PageInput::Move:
        stage.touchMove(p, e[1]);
        break;
      case PageInput::Up:
        stage.touchUp(p, e[1]);
        break;
      case PageInput::Back:
        shell.pressBack();
        break;
      case PageInput::KeyDown:
        shell.keyDown(w.app->settings().keys.key(e[1]));
        break;
      case PageInput::KeyUp:
        shell.keyUp(w.app->settings().keys.key(e[1]));
        break;
      case PageInput::Wheel:
        stage.wheel(p, static_cast<float>(e[1]) / 1000.0f * kf::WindowInput::kWheelStep);
        break;
      case PageInput::Resize:
        if (e[2] > 0 && e[3] > 0) {
          stage.setScreenSize(e[2], e[3]);
          w.app->runtime().device().screenWidth = e[2];
          w.app->runtime().device().screenHeight = e[3];
        }
        break;
      case PageInput::Hidden:
        if (!w.paused) shell.pauseGame();
        w.paused = true;
        break;
      case PageInput::Shown:
        if (w.paused) shell.resumeGame();
        w.paused = false;
        break;
      default:
        break;
    }
  }
  w.input.read.store(read, std::memory_order_release);
}

void present(WebApp& w) {
  w.renderer.render(w.app->runtime().stage(), w.frame);
  // Synchronous: the page copies the pixels before this thread draws over them.
  MAIN_THREAD_EM_ASM({ Module.keyfallBrowser.present($0, $1, $2); }, w.frame.pixels.data(), w.frame.width,
                     w.frame.height);
  if (!w.firstFrameShown) {
    w.firstFrameShown = true;
    Log::debug("FIRST FRAME SHOWN");
    MAIN_THREAD_ASYNC_EM_ASM({ Module.keyfallBrowser.firstFrame(); });
  }
}

// Runs the page's command line, if any, through the runner, and hands back what it printed.
bool answerCommand(WebApp& w) {
  if (w.command.state.load(std::memory_order_acquire) != 1) return false;
  std::istringstream script(std::string(w.command.line));
  const int status = w.runner->runScript(script);
  std::fflush(w.out);
  std::string answer(w.outText + w.outTaken, w.outSize - w.outTaken);
  w.outTaken = w.outSize;
  MAIN_THREAD_EM_ASM({ Module.keyfallBrowser.answer($0, $1); }, answer.c_str(), status);
  return true;
}

void frame() {
  WebApp& w = *web;
  handleInput(w);
  kf::Runtime& runtime = w.app->runtime();
  bool changed = !w.firstFrameShown;
  if (!w.scripted) {
    const int due = w.pacer->framesDue(microseconds());
    for (int i = 0; i < due; ++i) {
      runtime.setRealElapsedMillis(w.pacer->elapsedMillis(microseconds()));
      runtime.step();
    }
    changed = changed || due > 0;
  }
  // For the runner the picture changes only with its commands (and the page's size).
  changed = answerCommand(w) || changed;
  if (changed) present(w);
}

}  // namespace

int main() {
  web = new WebApp();
  WebApp& w = *web;
  AppOptions options;
  // What the page knows of the device: its size in device pixels, its operating system, and whether
  // the game runs for the runner (virtual clock, fixed seed, recorders in place of the page's services).
  int settings[3] = {0, 0, 0};
  char os[256] = {};
  MAIN_THREAD_EM_ASM({ Module.keyfallBrowser.describeDevice($0, $1, $2); }, settings, os, sizeof os);
  options.screenWidth = settings[0] > 0 ? settings[0] : 390;
  options.screenHeight = settings[1] > 0 ? settings[1] : 844;
  w.scripted = settings[2] != 0;
  options.headless = w.scripted;
  options.os = std::string(os);
  if (w.scripted) {
    options.seed = 1;
    options.clock = "2024-01-01T12:00:00";
  }
  // The page's own outside services: its tabs and share sheet; no reminders, since a page cannot
  // schedule a notification for after it closes (the game runs without them, and says so in its log).
  options.makeBrowser = [] { return std::make_unique<PageBrowser>(); };
  options.makeNotificationService = [] {
    return std::make_unique<NoNotificationService>(
        "a page cannot schedule a notification for after it closes");
  };
  if (std::getenv("KEYFALL_LOG")) Log::setEnabled(true);
  // The data folder is in memory, filled from the browser's storage before main: every durable change
  // (a commit, the identity made) is copied back there by the page, which this thread never waits for.
  kf::setDurableWriteListener([] { MAIN_THREAD_ASYNC_EM_ASM({ Module.keyfallSave.changed(); }); });
  auto created = App::create(options);
  if (!created) {
    std::fprintf(stderr, "keyfall: %s\n", created.error().message.c_str());
    MAIN_THREAD_EM_ASM({ Module.keyfallBrowser.failed(UTF8ToString($0)); }, created.error().message.c_str());
    return 1;
  }
  w.app = created.release_value();
  w.out = open_memstream(&w.outText, &w.outSize);
  w.runner = std::make_unique<Runner>(*w.app, w.out, w.out);
  w.pacer = std::make_unique<kf::FramePacer>(w.app->runtime().frameRate(), 1000000, microseconds());
  // Sound through the page's AudioWorklet; a browser without one is logged and the game runs silent.
  if (!w.scripted) (void)kf::AudioEngine::get().openDevice();
  MAIN_THREAD_EM_ASM({ Module.keyfallBrowser.connect($0, $1, $2, $3); }, &w.input, PageInput::kCapacity,
                     &w.command, PageCommand::kCapacity);
  emscripten_set_main_loop(frame, w.app->runtime().frameRate(), 0);
  return 0;
}
