#pragma once
// A bitmap in memory and its files.
//
//   Image        width, height, premultiplied 0xAARRGGBB pixels, row-major (Cairo's ARGB32 layout)
//   resize/at    fill to a size and colour; read one pixel
//   writePng     PNG through Cairo's encoder (keeps alpha)
//   writeJpeg    JPEG through libturbojpeg (opaque: transparent pixels come out as if over black)
//   readPng      decode a PNG (screenshots, tests)
//   readJpeg     decode a JPEG
//
// Writers replace the file through a temporary beside it, so a failed write never leaves half a file.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ErrorOr.h"

namespace kf {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // premultiplied 0xAARRGGBB, row-major

  // Sets the size and fills every pixel with argb (negative sizes count as 0).
  void resize(int w, int h, uint32_t argb);
  // The pixel at (x, y); 0 outside the image.
  uint32_t at(int x, int y) const;
  bool empty() const { return width <= 0 || height <= 0; }

  ErrorOr<void> writePng(const std::string& path) const;
  // quality 1..100 (clamped).
  ErrorOr<void> writeJpeg(const std::string& path, int quality) const;

  static ErrorOr<Image> readPng(const std::string& path);
  static ErrorOr<Image> readJpeg(const std::string& path);
};

}  // namespace kf
