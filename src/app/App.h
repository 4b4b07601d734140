#pragma once
// Builds the whole game for one run: the runtime (clock, device, random), the artwork folder, the
// synthesizer, the store folder, the desktop services and the shell, in the order they depend on each
// other. The window program gets the desktop's browser, message boxes and reminder timers; a headless run
// gets recorders in their place, so nothing leaves the process.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Settings.h"
#include "platform/ErrorOr.h"
#include "platform/Runtime.h"

class Browser;
class NotificationService;

struct AppOptions {
  bool headless = false;
  std::string dataDir;     // empty: the XDG data folder
  std::string configPath;  // empty: the default settings file when present
  int screenWidth = 640;
  int screenHeight = 1136;
  std::optional<std::string> os;     // the device's OS description; the real one when absent
  std::optional<uint64_t> seed;      // from the clock when absent
  std::optional<std::string> clock;  // ISO 8601 local time at frame 0; the real clock when absent
  // Another program's own browser and reminders in place of the desktop's (the page's); empty: the
  // desktop's. A headless run records instead, whatever is given.
  std::function<std::unique_ptr<Browser>()> makeBrowser;
  std::function<std::unique_ptr<NotificationService>()> makeNotificationService;
};

class AlertService;
class HeadlessRecord;

class App {
 public:
  static kf::ErrorOr<std::unique_ptr<App>> create(const AppOptions& options);
  ~App();

  kf::Runtime& runtime() { return *runtime_; }
  Main& shell() { return *shell_; }
  const Settings& settings() const { return settings_; }
  // What a headless run has recorded of shares, opened addresses and alerts; null in the window.
  HeadlessRecord* headlessRecord() { return record_.get(); }

  static std::string defaultDataDir();
  // The desktop's documents folder (user-dirs.dirs), else $XDG_DOCUMENTS_DIR, else ~/Documents.
  static std::string defaultDocumentsDir();
  static std::string realOsDescription();

 private:
  App() = default;
  void buildDesktopServices(const AppOptions& options, ShellServices& services);

  Settings settings_;
  std::unique_ptr<kf::Runtime> runtime_;
  std::unique_ptr<HeadlessRecord> record_;
  std::unique_ptr<Browser> browser_;
  std::unique_ptr<AlertService> alerts_;
  std::shared_ptr<Main> shell_;
};
