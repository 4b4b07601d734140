// The settings file over arbitrary bytes: it loads with a frame rate in range, or fails with a message
// that names the file.
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "app/Settings.h"
#include "support/TempFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const testsupport::TempFolder folder;
  static const std::string path = folder.file("keyfall.json");
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const auto settings = Settings::load(path);
  if (settings) {
    if (settings.value().frameRate < 10 || settings.value().frameRate > 240) __builtin_trap();
  } else if (settings.error().message.rfind(path + ": ", 0) != 0) {
    __builtin_trap();
  }
  return 0;
}
