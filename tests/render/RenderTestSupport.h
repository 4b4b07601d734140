#pragma once
// Helpers of the render tests: symbol files in a scratch folder, pixel colour checks.
#include <algorithm>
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

// Where light ink (red above 128) lies in a picture drawn on black: the first and last columns and rows.
struct Ink {
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};
template <class Image>
Ink inkOf(const Image& image) {
  Ink ink;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (rgbOf(image.at(x, y)).r > 128) {
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y);
      }
  return ink;
}

}  // namespace kf::test
