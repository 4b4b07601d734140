#pragma once
// Helpers of the render tests: symbol files in a scratch folder, pixel colour checks.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/TempFolder.h"

namespace kf::test {

// A scratch folder per test binary run, removed at exit.
inline const std::filesystem::path& scratchDir() {
  static const testsupport::TempFolder folder;
  return folder.path();
}

inline std::string writeFile(const std::string& name, const std::string& text) {
  const auto path = scratchDir() / name;
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

// An SVG document around `body`, in the units of the design.
inline std::string svg(const std::string& body) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"768\" height=\"1024\">" + body + "</svg>";
}

struct Rgb {
  int r, g, b;
};
inline Rgb rgbOf(uint32_t argb) {
  return {static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF),
          static_cast<int>(argb & 0xFF)};
}
inline int alphaOf(uint32_t argb) {
  return static_cast<int>(argb >> 24);
}

}  // namespace kf::test
