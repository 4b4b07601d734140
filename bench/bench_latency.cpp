// From a tap to its sound, in the window back end: the whole program (App) in an SDL window, its audio
// device open, a round played by taps injected as SDL mouse events from a thread of their own, each at
// a random moment of the frame (TapToSound); and the same round played on the keyboard, each tile's
// column key injected as an SDL key event (KeyToSound), which goes from the window's input straight to
// the round without the stage's walk. Each measured tap hits the expected tile when nothing holds its note
// back (no note waiting, no pause left), so what is timed is the program's own delay: from the event's
// arrival in SDL's queue to the end of the audio callback whose buffer carries the note's first sound
// (its channel's first samples that are not silent). The device's own output buffer after the callback
// is outside the figure.
//
// Needs a display: run under Xvfb (xvfb-run -a build/bench/bench_latency). The audio device is SDL's
// dummy driver unless SDL_AUDIODRIVER says otherwise: it pulls a buffer every whole number of
// milliseconds it sleeps (every 2.1 ms for 128 frames at 48 kHz, where a real device pulls every 2.67 ms,
// so its audio wait is up to half a millisecond shorter on average); the buffer is the settings' default.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "app/App.h"
#include "backend/WindowBackend.h"
#include "keyfall/main/Main.h"
#include "keyfall/round/Game.h"
#include "platform/audio/AudioEngine.h"
#include "support/GameState.h"

namespace {

constexpr int kTaps = 320;

int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One tap (or key press) handed from the frame loop to the injecting thread.
struct Tap {
  SDL_Keycode key = SDLK_UNKNOWN;  // a key press; none: a mouse press
  float x = 0, y = 0;              // window points
  int64_t fireAt = 0;              // steady clock
  bool measured = false;
  int64_t track = 0;
};

class Injector {
 public:
  explicit Injector(kf::AudioEngine& engine) : engine_(engine), thread_([this] { run(); }) {}
  ~Injector() {
    stop_.store(true);
    thread_.join();
  }
  bool idle() const { return !busy_.load(std::memory_order_acquire); }
  // Frame loop: hands over a tap once idle() says the last one is done.
  void send(const Tap& tap) {
    tap_ = tap;
    busy_.store(true, std::memory_order_release);
  }
  int measured() const { return measured_.load(std::memory_order_acquire); }
  // Once idle: event to sound, and event to the note's command (judged, started).
  const std::vector<double>& latencies() const { return latencies_; }
  const std::vector<double>& judged() const { return judged_; }
  int lost() const { return lost_; }

 private:
  static void push(uint32_t type, const Tap& tap) {
    if (tap.key != SDLK_UNKNOWN) {
      SDL_Event e{};
      e.type = type == SDL_MOUSEBUTTONDOWN ? SDL_KEYDOWN : SDL_KEYUP;
      e.key.timestamp = SDL_GetTicks();
      e.key.state = e.type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
      e.key.keysym.sym = tap.key;
      e.key.keysym.scancode = SDL_GetScancodeFromKey(tap.key);
      SDL_PushEvent(&e);
      return;
    }
    SDL_Event e{};
    e.type = type;
    e.button.timestamp = SDL_GetTicks();
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = static_cast<int>(std::lround(tap.x));
    e.button.y = static_cast<int>(std::lround(tap.y));
    SDL_PushEvent(&e);
  }
  void run() {
    while (!stop_.load()) {
      if (!busy_.load(std::memory_order_acquire)) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      const Tap tap = tap_;
      // Asleep until just before the moment, then on time to the microsecond.
      if (const int64_t early = tap.fireAt - nowNanos() - 1'000'000; early > 0)
        std::this_thread::sleep_for(std::chrono::nanoseconds(early));
      while (nowNanos() < tap.fireAt) {
      }
      const uint64_t before = engine_.lastOnset().serial;
      const int64_t arrival = nowNanos();
      push(SDL_MOUSEBUTTONDOWN, tap);
      // A finger rests on the glass for a while; the note is heard long before it lifts.
      const int64_t liftAt = arrival + 40'000'000;
      bool heard = false;
      while (nowNanos() < liftAt || (tap.measured && !heard && nowNanos() < arrival + 500'000'000)) {
        if (tap.measured && !heard) {
          const kf::Onset o = engine_.lastOnset();
          if (o.serial > before && o.track == tap.track) {
            latencies_.push_back(static_cast<double>(o.heardNanos - arrival) / 1e6);
            judged_.push_back(static_cast<double>(o.sentNanos - arrival) / 1e6);
            measured_.fetch_add(1, std::memory_order_release);
            heard = true;
          }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      if (tap.measured && !heard) ++lost_;
      push(SDL_MOUSEBUTTONUP, tap);
      busy_.store(false, std::memory_order_release);
    }
  }

  kf::AudioEngine& engine_;
  Tap tap_;
  std::atomic<bool> busy_{false};
  std::atomic<bool> stop_{false};
  std::vector<double> latencies_;
  std::vector<double> judged_;
  std::atomic<int> measured_{0};
  int lost_ = 0;
  std::thread thread_;
};

// Decides every frame what to tap: the play button, the start tile, then each expected tile.
class Player {
 public:
  // `keys`: the round is played on D F J K rather than by the mouse.
  Player(kf::WindowBackend& window, kf::Runtime& runtime, Injector& injector, bool keys)
      : window_(window), runtime_(runtime), injector_(injector), keys_(keys) {}

  void onFrame() {
    if (!injector_.idle()) return;
    if (done()) {
      window_.requestClose();
      return;
    }
    Game* game = Game::current();
    if (!game) {
      // The home screen, once the loading bar is full: its play button.
      if (runtime_.frame() < 130) return;
      if (kf::DisplayObject* play = runtime_.stage().findByName("playButton")) {
        const kf::Rect b = play->bounds(nullptr);
        tapAt({b.x + b.width / 2, b.y + b.height / 2}, false, 0, SDLK_UNKNOWN);
      }
      return;
    }
    if (game->lost()) {
      window_.requestClose();
      return;
    }
    if (game->state == Game::STATE_TRANSITIONING || game->nextTileIndex < 0) return;
    Tile* t = game->tiles[static_cast<size_t>(game->nextTileIndex)];
    if (!t || t->hasBeenTouched || t->isDummy) return;
    const float top = -game->additionalHeight();
    const float shown =
        std::min(static_cast<float>(t->totalHeight), game->playFieldHeight() - game->tileHeight());
    if (t->y - shown < top) return;  // not yet on the screen
    const bool free = game->queuedNotes() == 0 && game->ticks == 0 && t->hasNote();
    // Held back by the last note's pause: wait for it, unless the tile would be missed meanwhile. The
    // start tile has no note and waits for its tap.
    const bool starting = game->state == Game::STATE_WAITING_FOR_START;
    if (!free && !starting && t->y < 1024 - 2 * game->tileSpeed) return;
    const kf::Point local{t->x, t->y - static_cast<float>(std::min(game->tileHeight(), t->totalHeight)) / 4};
    constexpr std::array<SDL_Keycode, 4> kColumnKeys = {SDLK_d, SDLK_f, SDLK_j, SDLK_k};
    tapAt(game->localToGlobal(local), free && game->state == Game::STATE_PLAYING, t->touchUniqueID,
          keys_ ? kColumnKeys[static_cast<size_t>(std::clamp(t->quartet, 0, 3))] : SDLK_UNKNOWN);
  }

  bool done() const { return injector_.measured() >= kTaps; }

 private:
  void tapAt(kf::Point design, bool measured, int64_t track, SDL_Keycode key) {
    const kf::Viewport v = window_.viewport();
    const kf::Point pixels = runtime_.stage().designToScreen().apply(design);
    std::uniform_int_distribution<int64_t> phase(0, 1'000'000'000 / runtime_.frameRate());
    injector_.send({key, pixels.x + static_cast<float>(v.x), pixels.y + static_cast<float>(v.y),
                    nowNanos() + phase(random_), measured, track});
  }

  kf::WindowBackend& window_;
  kf::Runtime& runtime_;
  Injector& injector_;
  bool keys_ = false;
  std::mt19937_64 random_{7};
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const auto at = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
  return v[std::min(at, v.size() - 1)];
}

// `keys`: KeyToSound, else TapToSound. Each starts the program afresh (a new save, nothing left of the
// other's run).
void latency(benchmark::State& state, bool keys) {
  if (!std::getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 0);
  testsupport::resetGameState();
  const std::filesystem::path data = std::filesystem::temp_directory_path() / "keyfall-bench-latency";
  std::filesystem::remove_all(data);
  AppOptions options;
  options.dataDir = data.string();
  options.seed = 7;
  options.os = "Linux";
  auto created = App::create(options);
  if (!created) {
    state.SkipWithError(created.error().message.c_str());
    return;
  }
  App& app = *created.value();
  kf::WindowBackend window;
  if (auto opened = window.open("Keyfall latency"); !opened) {
    state.SkipWithError(opened.error().message.c_str());
    return;
  }
  Main& shell = app.shell();
  window.setKeyMap(app.settings().keys);
  window.setHooks({.keyDown = [&shell](const kf::KeyPress& p) { shell.keyDown(p); },
                   .keyUp = [&shell](const kf::KeyPress& p) { shell.keyUp(p); }});
  kf::AudioEngine& engine = kf::AudioEngine::get();
  if (auto device = engine.openDevice(); !device) {
    state.SkipWithError(device.error().message.c_str());
    return;
  }
  std::vector<double> latencies, judged;
  int lost = 0;
  for (auto _ : state) {
    Injector injector(engine);
    Player player(window, app.runtime(), injector, keys);
    window.run(app.runtime(), [&player] { player.onFrame(); });
    while (!injector.idle()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    latencies = injector.latencies();
    judged = injector.judged();
    lost = injector.lost();
  }
  engine.closeDevice();
  std::filesystem::remove_all(data);
  if (latencies.size() < static_cast<size_t>(kTaps)) {
    state.SkipWithError("the round ended before every tap was measured");
    return;
  }
  auto mean = [](const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return sum / static_cast<double>(v.size());
  };
  state.counters[keys ? "keys" : "taps"] = static_cast<double>(latencies.size());
  state.counters["unheard"] = lost;
  state.counters["mean_ms"] = mean(latencies);
  // The two parts: until the game thread has judged the tap and sent the note, and from there until
  // the callback has put out its first sound.
  state.counters["to_note_mean_ms"] = mean(judged);
  state.counters["to_note_p99_ms"] = percentile(judged, 0.99);
  state.counters["p50_ms"] = percentile(latencies, 0.5);
  state.counters["p99_ms"] = percentile(latencies, 0.99);
  state.counters["max_ms"] = *std::max_element(latencies.begin(), latencies.end());
}
void BM_TapToSound(benchmark::State& state) {
  latency(state, false);
}
void BM_KeyToSound(benchmark::State& state) {
  latency(state, true);
}
BENCHMARK(BM_TapToSound)->Name("TapToSound")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_KeyToSound)->Name("KeyToSound")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
