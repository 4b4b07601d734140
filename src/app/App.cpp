#include "app/App.h"

#include <sys/utsname.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "backend/MessageBox.h"
#include "keyfall/main/Main.h"
#include "keyfall/music/MMLManager.h"
#include "keyfall/player/Backendless.h"
#include "keyfall/player/SharedInterface.h"
#include "lumen/DateGetter.h"
#include "lumen/Log.h"
#include "lumen/Memory.h"
#include "native/Browser.h"
#include "native/DesktopNotificationService.h"
#include "native/DesktopSharer.h"
#include "native/GameService.h"
#include "native/HeadlessRecord.h"
#include "native/ModalAlerts.h"
#include "native/NotificationManager.h"
#include "native/RecordingNotificationService.h"
#include "platform/UserDirs.h"
#include "platform/audio/AudioEngine.h"
#include "platform/net/HttpClient.h"
#include "platform/render/Artwork.h"

namespace {

// A variable set to an empty string counts as unset.
std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

// Without HOME the paths built on this become relative to the current folder, such as
// ./.local/share/keyfall.
std::string home() {
  return envOr("HOME", ".");
}

// The offset is asked for the given moment, so daylight saving counts when it is in force then.
// tm_gmtoff holds seconds east of UTC: 7200 gives 120, and -12600 gives -210.
int localOffsetMinutes(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return static_cast<int>(local.tm_gmtoff / 60);
}

kf::DateTime realNow() {
  using namespace std::chrono;
  const int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return {ms, localOffsetMinutes(static_cast<std::time_t>(ms / 1000))};
}

// Headless runs on a data folder of their own replay exactly from their seed, a first start's player
// identity included: its bits come from the seed (splitmix64) rather than from the kernel.
kf::RandomSource seededRandom(uint64_t seed) {
  // The state is held by value in the closure: each call goes on where the last one stopped, and a
  // copy of the closure continues on its own from the point of copying.
  return [state = seed](uint8_t* out, size_t size) mutable {
    for (size_t i = 0; i < size; ++i) {
      // One full step is spent on each byte, so the bytes do not depend on how requests are split:
      // one call for 16 gives the same as two calls for 8.
      uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
      out[i] = static_cast<uint8_t>(z ^ (z >> 31));
    }
    return true;
  };
}

// The artwork folder: $KEYFALL_ASSETS when set; the sources' for a program inside its build tree; else
// the installed one, found from where the program itself lies (bin/keyfall beside share/keyfall), so an
// installed tree works from any folder and wherever the prefix is moved.
std::filesystem::path assetDir() {
  namespace fs = std::filesystem;
  if (const char* v = std::getenv("KEYFALL_ASSETS"); v && *v) return v;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // The program's link under /proc is already resolved, so the build folder is resolved too before
  // they are compared.
  const fs::path build = fs::weakly_canonical(KEYFALL_BUILD_DIR, ec);
  // Compares whole path components: the program is inside the build tree when the match runs to
  // the end of the build path. /a/build2/keyfall is not inside /a/build, though it begins with the
  // same letters. An unreadable link also leads to the sources.
  if (exe.empty() || std::mismatch(build.begin(), build.end(), exe.begin(), exe.end()).first == build.end())
    return fs::path(KEYFALL_SOURCE_DIR) / "assets";
  return (exe.parent_path() / KEYFALL_DATA_FROM_BIN / "assets").lexically_normal();
}

}  // namespace

std::string App::defaultDataDir() {
  return envOr("XDG_DATA_HOME", home() + "/.local/share") + "/keyfall";
}

std::string App::defaultDocumentsDir() {
  // As the desktop finds it: its user-dirs file first, which the session's variable only mirrors.
  if (auto documents = kf::userDir("DOCUMENTS", home())) return *documents;
  return envOr("XDG_DOCUMENTS_DIR", home() + "/Documents");
}

std::string App::realOsDescription() {
  utsname u{};
  if (uname(&u) != 0) return "Linux";
  return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

kf::ErrorOr<std::unique_ptr<App>> App::create(const AppOptions& options) {
  std::unique_ptr<App> app(new App());

  std::string configPath = options.configPath;
  if (configPath.empty()) {
    const std::string fallback = Settings::defaultPath();
    std::error_code ec;
    if (!fallback.empty() && std::filesystem::exists(fallback, ec)) configPath = fallback;
  }
  if (!configPath.empty()) {
    app->settings_ = TRY(Settings::load(configPath));
  }

  kf::Runtime::Options ro;
  ro.frameRate = app->settings_.frameRate;
  ro.clock = options.headless ? kf::ClockMode::Virtual : kf::ClockMode::Real;
  if (options.clock) {
    auto parsed = kf::DateTime::parseIso8601(*options.clock);
    if (!parsed) return kf::Error{"--clock: \"" + *options.clock + "\" is not an ISO 8601 date and time"};
    ro.clockAtStart = *parsed;
  } else {
    ro.clockAtStart = realNow();
  }
  ro.seed = options.seed ? *options.seed : static_cast<uint64_t>(realNow().unixMillis);
  ro.device.osDescription = options.os ? *options.os : realOsDescription();
  ro.device.screenWidth = options.screenWidth;
  ro.device.screenHeight = options.screenHeight;
  ro.device.dataDir = options.dataDir.empty() ? defaultDataDir() : options.dataDir;
  ro.device.documentsDir = defaultDocumentsDir();
  app->runtime_ = std::make_unique<kf::Runtime>(ro);
  app->runtime_->stage().setScreenSize(options.screenWidth, options.screenHeight);

  const std::filesystem::path assets = assetDir();
  std::error_code ec;
  if (!std::filesystem::is_directory(assets, ec))
    return kf::Error{"the artwork folder " + assets.string() +
                     " is missing (set KEYFALL_ASSETS to another one)"};
  kf::Artwork::setAssetDir(assets.string());
  // Network replies are handed over between frames, never inside one.
  app->runtime_->addBetweenFrames([] { kf::HttpClient::get().poll(); });
  // While the disk refuses the store's writes, every five seconds another try (no I/O when all is stored),
  // so the progress reaches the disk soon after room comes back, grant or no grant.
  app->runtime_->addBetweenFrames([every = std::max(1, app->settings_.frameRate * 5), frames = 0]() mutable {
    if (++frames % every == 0) Memory::storeUnsaved();
  });
  DateGetter::state.serviceUrl = app->settings_.timeServiceUrl;
  const Settings::Cloud& cloud = app->settings_.cloud;
  Backendless::configure({cloud.baseUrl, cloud.applicationId, cloud.secretKey});
  // Only a run given its own data folder makes a seeded identity. Anywhere else it would be a guessable
  // key to a cloud save that the window, finding it in the default folder, would go on using, and two
  // homes run with the same seed would share it; there the identity is random, as the window's is.
  const bool seededIdentity = options.headless && !options.dataDir.empty();
  GameService::set(std::make_unique<DeviceGameService>(
      ro.device.dataDir, seededIdentity ? seededRandom(ro.seed) : kf::RandomSource(kf::systemRandom)));

  kf::AudioSettings audio;
  audio.soundFontPath = app->settings_.soundFont;
  audio.bufferFrames = app->settings_.audioBufferFrames;
  // The SoundFont loads while the shell starts; a failure is logged by the engine, and the game runs
  // silent.
  kf::AudioEngine::get().initInBackground(audio);
  MMLManager::Hooks hooks;
  hooks.hasSound = [] { return SharedInterface::hasSound; };
  hooks.selectedInstrumentKey = [] { return SharedInterface::getSelectedInstrumentString(); };
  hooks.cacheUISequences = [](bool reset) {
    if (Main::mainObject) Main::mainObject->cacheUISequences(reset);
  };
  MMLManager::setHooks(std::move(hooks));

  app->settings_.shell.keyLabels = app->settings_.keys.keyLabels();
  app->settings_.shell.padLabels = kf::KeyMap::padLabels();
  ShellServices services;
  app->buildDesktopServices(options, services);
  app->shell_ = std::make_shared<Main>(app->settings_.shell, std::move(services));
  app->runtime_->stage().addChild(app->shell_);
  app->shell_->start();
  return app;
}

void App::buildDesktopServices(const AppOptions& options, ShellServices& services) {
  Browser* browser = nullptr;
  AlertService* alerts = nullptr;
  if (options.headless) {
    record_ = std::make_unique<HeadlessRecord>();
    browser = record_.get();
    alerts = record_.get();
    NotificationManager::getInstance()->setService(std::make_unique<RecordingNotificationService>());
  } else {
    browser_ = options.makeBrowser ? options.makeBrowser() : std::make_unique<XdgBrowser>();
    browser = browser_.get();
    auto modal = std::make_unique<ModalAlerts>([](const Alert& alert) {
      std::vector<std::string> labels;
      for (const AlertButton& b : alert.buttons) labels.push_back(b.label);
      auto pressed = kf::showMessageBox(alert.title, alert.message, labels);
      if (!pressed) Log::debug("ALERT NOT SHOWN: " + pressed.error().message);
      return pressed ? pressed.value() : -1;
    });
    // The message box blocks, so it shows between frames, never inside one.
    ModalAlerts* queue = modal.get();
    runtime_->addBetweenFrames([queue] { queue->showQueued(); });
    alerts = modal.get();
    alerts_ = std::move(modal);
    NotificationManager::getInstance()->setService(options.makeNotificationService
                                                       ? options.makeNotificationService()
                                                       : std::make_unique<DesktopNotificationService>());
  }
  // Once per run, as an alert the game goes on behind: the progress is kept in memory meanwhile and
  // stored as soon as the disk takes it.
  Memory::unsavedCallback = [alerts](const std::string& why, const std::string& folder) {
    alerts->show({"Progress cannot be saved",
                  why + ". The game keeps your progress while it runs and saves it as soon as it can.\n" +
                      "Your save is in " + folder + ".",
                  {{"OK", {}}}});
  };
  services.makeSharer = [browser, alerts](kf::DisplayObject* caller, const std::string& storeUrl) {
    return std::make_unique<DesktopSharer>(caller, storeUrl, *browser, *alerts);
  };
}

App::~App() {
  if (shell_) shell_->removeFromParent();
  shell_.reset();
  // The store's last try at what it could not write yet; what is still not stored is named in the log.
  Memory::unsavedCallback = {};
  Memory::closeObject();
  // The reminder command under way gets about a second to end; what is still queued is dropped.
  NotificationManager::getInstance()->setService(nullptr);
  GameService::set(nullptr);
}
