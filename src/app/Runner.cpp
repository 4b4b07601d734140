/*
 * Plays the game from a text script: runScript reads and parses one line at a time, and execute
 * turns each command into touches, keys, variable changes, printed JSON or a picture. Game time
 * moves only through frame(), which steps the runtime and then renders that frame's audio; the
 * wait commands and a drag call it, while other commands act between two frames. Answers go to
 * out_ and errors to err_, and the first error ends the script. Screen size has three modes,
 * plain, a wide window, or a screen with safe bands, and both screenshot and the resize command
 * choose by windowWidth_ and fullHeight_.
 */
#include "app/Runner.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "app/Snapshot.h"
#include "keyfall/player/SharedInterface.h"
#include "keyfall/round/Game.h"
#include "platform/Clip.h"
#include "platform/TextField.h"
#include "platform/audio/AudioEngine.h"
#include "platform/net/HttpClient.h"
#include "platform/render/Artwork.h"
#include "platform/render/Image.h"
#include "platform/render/SoftwareRenderer.h"
#include "platform/render/WideWindow.h"

namespace {

// The WAV is created at this rate and frame() counts its samples by it, so the two stay in step.
constexpr int kSampleRate = 48000;

// The names are views into `path`, which must outlive them. The result is never empty, since an
// empty path gives one empty name and "a." gives "a" and "", so collect() may call names.back().
std::vector<std::string_view> splitPath(std::string_view path) {
  std::vector<std::string_view> names;
  size_t start = 0;
  while (start <= path.size()) {
    size_t dot = path.find('.', start);
    if (dot == std::string_view::npos) dot = path.size();
    names.push_back(path.substr(start, dot - start));
    start = dot + 1;
  }
  return names;
}

// Whether the ancestors of `node` (nearest last) contain `names` in order, as a subsequence.
bool ancestorsMatch(const kf::DisplayObject& node, const std::vector<std::string_view>& names) {
  size_t want = names.size() - 1;  // names[0..want) must appear, outermost first
  // Taking the nearest match first is enough to find a subsequence. For "shop.list.buy", a buy
  // inside row, list, page and shop brings want from 2 to 1 at list and to 0 at shop; row and page
  // are passed over.
  for (const kf::DisplayObject* p = node.parent(); p && want > 0; p = p->parent()) {
    if (p->name == names[want - 1]) --want;
  }
  return want == 0;
}

// Visits in drawing order, so the last match of each kind is the one drawn on top.
void collect(kf::DisplayObject& node, const std::vector<std::string_view>& names, Runner::PartMatch& match) {
  // The conditional picks which of the two pointers to set, so a later match replaces only one of
  // its own kind. A node is tested before its children, so a nested part of the same name wins
  // over its container.
  if (node.name == names.back() && ancestorsMatch(node, names)) {
    (node.visibleOnStage() ? match.visible : match.hidden) = &node;
  }
  node.forEachChild([&](kf::DisplayObject& child) { collect(child, names, match); });
}

}  // namespace

Runner::Runner(App& app, std::FILE* out, std::FILE* err) : app_(app), out_(out), err_(err) {
  // Two values per sample for a tenth of a second, plus one sample for the carried fraction: 9602
  // values. This is enough for frame rates of 10 and above; a slower rate needs a larger block.
  audioBlock_.resize(2 * (kSampleRate / 10 + 1));
}

Runner::~Runner() {
  // A destructor can return no error, so a failed recording is told on err_, which must still be
  // open here.
  if (wav_) {
    if (auto ok = wav_->finish(); !ok)
      std::fprintf(err_, "keyfall: --audio-out: %s\n", ok.error().message.c_str());
  }
}

kf::ErrorOr<void> Runner::setAudioOut(const std::string& path) {
  // When the file cannot be created, TRY returns before wav_ is touched.
  wav_.emplace(TRY(kf::WavWriter::create(path, kSampleRate)));
  return {};
}

Runner::PartMatch Runner::findPart(kf::DisplayObject& root, std::string_view path) {
  const auto names = splitPath(path);
  PartMatch match;
  // An empty name, as in "a..b", finds nothing; without this check it would match parts that have
  // no name.
  for (std::string_view n : names) {
    if (n.empty()) return match;
  }
  collect(root, names, match);
  return match;
}

void Runner::frame() {
  // The bot acts before the step, so its presses are already in when the frame runs.
  if (autoplay_) {
    if (Game* round = Game::current()) round->autoplayStep();
  }
  app_.runtime().step();
  // Exactly the samples of this frame, carrying the fraction when the rate does not divide 48000.
  sampleCarry_ += static_cast<double>(kSampleRate) / app_.runtime().frameRate();
  // At 60 frames a second this is 800 each time. At 70 it is 685.71, so the frames get 685, 686,
  // 686, 685 and so on, and the sound never drifts from the picture.
  const int samples = static_cast<int>(sampleCarry_);
  sampleCarry_ -= samples;
  // Rendered with or without a WAV, so recording does not change what is asked of the engine.
  kf::AudioEngine::get().renderHeadless(audioBlock_.data(), samples);
  if (wav_) (void)wav_->write(audioBlock_.data(), samples);  // a failed write is reported by finish()
}

void Runner::runFrames(int n) {
  for (int i = 0; i < n; ++i) frame();
}

// As the window delivers them: Escape is Back, every other key and button a KeyPress on controller 0.
void Runner::key(const Command& c) {
  const bool down = c.kind == CommandKind::KeyDown || c.kind == CommandKind::PadDown;
  kf::KeyPress press;
  if (c.kind == CommandKind::KeyDown || c.kind == CommandKind::KeyUp) {
    const SDL_Keycode code = kf::KeyMap::keyFromName(c.text).value_or(SDLK_UNKNOWN);
    if (code == SDLK_ESCAPE || code == SDLK_AC_BACK) {
      // Back acts on the press alone and its release is swallowed. It never enters keysHeld_, so a
      // second press without a release goes back again.
      if (down) app_.shell().pressBack();
      return;
    }
    press = app_.settings().keys.key(code);
  } else {
    press = kf::KeyMap::padButton(0, kf::KeyMap::padButtonFromName(c.text).value_or(SDL_CONTROLLER_BUTTON_A));
  }
  // insert fails for a key already held and erase returns 0 for one that is not, so the shell sees
  // strictly alternating presses and releases: down, down, up arrives as one down and one up.
  if (down ? !keysHeld_.insert(press.touchId).second : keysHeld_.erase(press.touchId) == 0) return;
  if (down) {
    app_.shell().keyDown(press);
  } else {
    app_.shell().keyUp(press);
  }
}

void Runner::printLine(const std::string& line) {
  std::fputs(line.c_str(), out_);
  std::fputc('\n', out_);
  // Flushed per line, so a program reading through a pipe has its answer before the next command
  // runs.
  std::fflush(out_);
}

int Runner::runScript(std::istream& script) {
  std::string line;
  int number = 0;
  while (std::getline(script, line)) {
    // Lines without a command count too, so the number in an error is the line's place in the
    // script.
    ++number;
    auto parsed = parseScriptLine(line, number);
    Outcome outcome;
    if (!parsed) {
      outcome.error = parsed.error().message;
    } else if (parsed.value().isCommand) {
      outcome = execute(parsed.value().command);
    }
    if (!outcome.error.empty()) {
      std::fprintf(err_, "error: line %d: %s\n", number, outcome.error.c_str());
      std::fflush(err_);
      return 2;
    }
    if (outcome.quit) break;
  }
  return 0;
}

namespace {

// A screenshot goes only to a .png name, and replaces only a file that already holds a PNG: a mistyped
// path never overwrites something else.
kf::ErrorOr<void> checkScreenshotPath(const std::string& path) {
  namespace fs = std::filesystem;
  std::string extension = fs::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  if (extension != ".png") return kf::Error{"\"" + path + "\" is not a .png name"};
  // With an error code, status() reports a missing file as a status instead of throwing.
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) return {};
  if (!fs::is_regular_file(status)) return kf::Error{"\"" + path + "\" exists and is not a file"};
  static constexpr std::array<char, 8> kSignature = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
  std::array<char, 8> head{};
  std::ifstream in(path, std::ios::binary);
  in.read(head.data(), head.size());
  // A file shorter than the signature, an empty one included, or one that cannot be read is
  // refused as well.
  if (in.gcount() != static_cast<std::streamsize>(head.size()) || head != kSignature) {
    return kf::Error{"\"" + path + "\" exists and is not a PNG image; it is left as it is"};
  }
  return {};
}

}  // namespace

kf::ErrorOr<void> Runner::setWindow(int width, int height) {
  // Loaded first, so a failure leaves the screen mode and size unchanged.
  sky_ = TRY(kf::Artwork::load("backdrop"));
  resizeWindow(width, height);
  return {};
}

void Runner::resizeWindow(int width, int height) {
  windowWidth_ = width;
  windowHeight_ = height;
  // The game is laid out for its viewport, not for the whole window.
  const kf::Viewport v = kf::gameViewport(width, height);
  app_.runtime().setScreenSize(v.width, v.height);
}

void Runner::setSafeArea(int screenWidth, int screenHeight, int top, int bottom) {
  safeTop_ = top;
  safeBottom_ = bottom;
  fullHeight_ = screenHeight;
  // With a height of 1136 and bands of 40 and 20, the game gets 1076.
  app_.runtime().setScreenSize(screenWidth, screenHeight - top - bottom);
}

void Runner::screenshot(const std::string& path, std::string& error) const {
  if (auto ok = checkScreenshotPath(path); !ok) {
    error = "screenshot: " + ok.error().message;
    return;
  }
  const kf::Stage& stage = app_.runtime().stage();
  kf::Image game;
  kf::SoftwareRenderer renderer;
  renderer.render(stage, game);
  const kf::Image* image = &game;
  kf::Image window;
  if (windowWidth_ > 0) {
    const kf::Viewport v = kf::gameViewport(windowWidth_, windowHeight_);
    // Whatever neither the game nor the sky covers stays opaque black.
    window.resize(windowWidth_, windowHeight_, 0xFF000000);
    for (int y = 0; y < std::min(game.height, v.height); ++y)
      std::copy_n(game.pixels.begin() + static_cast<ptrdiff_t>(y) * game.width, std::min(game.width, v.width),
                  window.pixels.begin() + static_cast<ptrdiff_t>(v.y + y) * window.width + v.x);
    if (sky_) kf::paintSkyBeside(*sky_, v, stage.designToScreen(), window);
    image = &window;
  } else if (fullHeight_ > 0) {
    // The night sky's deepest blue, as the page's background shows in the bands.
    window.resize(game.width, fullHeight_, 0xFF0B0A2E);
    // One copy will do because both pictures have the same width. It relies on the game being no
    // taller than fullHeight_ less the top band.
    std::copy(game.pixels.begin(), game.pixels.end(),
              window.pixels.begin() + static_cast<ptrdiff_t>(safeTop_) * window.width);
    image = &window;
  }
  if (auto ok = image->writePng(path); !ok) error = "screenshot: " + ok.error().message;
}

Runner::Outcome Runner::execute(const Command& c) {
  kf::Stage& stage = app_.runtime().stage();
  Outcome o;
  switch (c.kind) {
    case CommandKind::Wait:
      runFrames(c.frames);
      break;
    // Passes no frame when nothing is in flight. Running out of frames with replies still pending
    // is not an error.
    case CommandKind::WaitNet:
      // Frames run on the virtual clock while the replies take real time: let a little pass between them.
      for (int i = 0; i < c.frames && kf::HttpClient::get().inFlight() > 0; ++i) {
        kf::HttpClient::get().waitForActivity(5);
        frame();
      }
      break;
    case CommandKind::Down:
      stage.touchDown({c.x, c.y}, c.touchId);
      break;
    case CommandKind::Move:
      stage.touchMove({c.x, c.y}, c.touchId);
      break;
    case CommandKind::Up:
      stage.touchUp({c.x, c.y}, c.touchId);
      break;
    case CommandKind::Tap:
      // No frame passes between the two touches.
      stage.touchDown({c.x, c.y}, c.touchId);
      stage.touchUp({c.x, c.y}, c.touchId);
      break;
    case CommandKind::TapPart: {
      const PartMatch match = findPart(stage, c.text);
      if (!match.visible) {
        o.error = "tap-part: no visible part \"" + c.text + "\"" + (match.hidden ? " (it is hidden)" : "");
        break;
      }
      const kf::Rect b = match.visible->bounds(nullptr);
      const kf::Point centre{b.x + b.width / 2, b.y + b.height / 2};
      // A tap there would reach nothing, and the script would go on as if it had pressed the part.
      if (const kf::Rect screen = stage.visibleArea(); !screen.contains(centre)) {
        auto whole = [](float v) { return std::to_string(std::lround(v)); };
        o.error = "tap-part: \"" + c.text + "\" is off the screen: its centre is at " + whole(centre.x) +
                  ", " + whole(centre.y) + ", the screen shows x 0 to " + whole(screen.right()) + ", y " +
                  whole(screen.y) + " to " + whole(screen.bottom());
        break;
      }
      stage.touchDown(centre, 0);
      stage.touchUp(centre, 0);
      break;
    }
    case CommandKind::Drag: {
      // Each move follows a frame. From x 100 to 300 in 4 frames the moves go to 150, 200, 250 and
      // 300, so the finger is at its goal before it lifts. With 0 frames the loop is skipped and
      // the touch lifts at the goal directly.
      stage.touchDown({c.x, c.y}, c.touchId);
      for (int i = 1; i <= c.frames; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(c.frames);
        frame();
        stage.touchMove({c.x + (c.x2 - c.x) * t, c.y + (c.y2 - c.y) * t}, c.touchId);
      }
      stage.touchUp({c.x2, c.y2}, c.touchId);
      break;
    }
    case CommandKind::Inspect: {
      // A hidden part answers too (with "visible" false), so a script can check that something is hidden.
      const PartMatch match = findPart(stage, c.text);
      const kf::DisplayObject* part = match.visible ? match.visible : match.hidden;
      if (!part) {
        o.error = "inspect: no part \"" + c.text + "\"";
        break;
      }
      printLine(inspectPart(*part).dump());
      break;
    }
    case CommandKind::Set: {
      // Parsing with exceptions off gives a discarded value for bad JSON.
      nlohmann::json value = nlohmann::json::parse(c.json, nullptr, false);
      if (value.is_discarded()) {
        o.error = "set: the value of " + c.text + " is not valid JSON";
        break;
      }
      if (auto ok = SharedInterface::setSharedVariableFromJson(c.text, value); !ok) {
        o.error = "set: " + ok.error().message;
      }
      break;
    }
    case CommandKind::Autoplay:
      autoplay_ = c.on;
      break;
    case CommandKind::State:
      printLine(takeSnapshot(app_).dump());
      break;
    case CommandKind::Screenshot:
      screenshot(c.text, o.error);
      break;
    case CommandKind::Quit:
      o.quit = true;
      break;
    case CommandKind::KeyDown:
    case CommandKind::KeyUp:
    case CommandKind::PadDown:
    case CommandKind::PadUp:
      key(c);
      break;
    case CommandKind::Resize:
      // A window takes the new size whole and the game follows its viewport. With bands of 40 and
      // 20, a height of 100 is raised to 124, which leaves the game 64.
      if (windowWidth_ > 0) {
        resizeWindow(c.width, c.height);
      } else if (fullHeight_ > 0) {
        // The bands stay as they are, as a phone's do; the game keeps at least the smallest screen.
        fullHeight_ = std::max(c.height, safeTop_ + safeBottom_ + 64);
        app_.runtime().setScreenSize(c.width, fullHeight_ - safeTop_ - safeBottom_);
      } else {
        app_.runtime().setScreenSize(c.width, c.height);
      }
      break;
    case CommandKind::Wheel:
      stage.wheel({c.x, c.y}, c.dy);
      break;
  }
  return o;
}
