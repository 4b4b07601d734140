#pragma once
// Builds the whole game for one run: the runtime (clock, device, random), the artwork folder, the
// synthesizer, the store folder and the shell, in the order they depend on each other.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/Settings.h"
#include "platform/ErrorOr.h"
#include "platform/Runtime.h"

struct AppOptions {
  bool headless = false;
  std::string dataDir;     // empty: the XDG data folder
  std::string configPath;  // empty: the default settings file when present
  int screenWidth = 640;
  int screenHeight = 1136;
  std::optional<std::string> os;     // the device's OS description; the real one when absent
  std::optional<uint64_t> seed;      // from the clock when absent
  std::optional<std::string> clock;  // ISO 8601 local time at frame 0; the real clock when absent
};

class App {
 public:
  static kf::ErrorOr<std::unique_ptr<App>> create(const AppOptions& options);
  ~App();

  kf::Runtime& runtime() { return *runtime_; }
  Main& shell() { return *shell_; }
  const Settings& settings() const { return settings_; }

  static std::string defaultDataDir();
  static std::string defaultDocumentsDir();
  static std::string realOsDescription();

 private:
  App() = default;
  Settings settings_;
  std::unique_ptr<kf::Runtime> runtime_;
  std::shared_ptr<Main> shell_;
};
