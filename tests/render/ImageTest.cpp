/*
 * Writes small images to PNG and JPEG files, reads them back and compares pixels, then checks how
 * failed reads and writes are reported and what a pixel outside the image reads as. The tests
 * share one scratch folder that lasts for the whole test run, so each file name here belongs to a
 * single test. A new test needs names of its own, and must leave missing.png unwritten.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/render/Image.h"
#include "render/RenderTestSupport.h"

namespace kf {
namespace {

// A picture with opaque, half-transparent and clear pixels (premultiplied) and a colour gradient.
Image sample() {
  Image image;
  image.resize(64, 32, 0);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      // The steps keep both channels within a byte, at most 63 * 4 = 252 and 31 * 8 = 248, so
      // neither spills into its neighbour.
      const uint32_t r = static_cast<uint32_t>(x * 4), g = static_cast<uint32_t>(y * 8), b = 0x80;
      image.pixels[static_cast<size_t>(y * image.width + x)] = 0xFF000000 | r << 16 | g << 8 | b;
    }
  // PNG stores colour not multiplied by alpha, so this value is divided on writing and multiplied
  // on reading: 64 * 255 / 128 = 127.5, and both 127 and 128 come back as 64 when rounded to
  // nearest.
  image.pixels[0] = 0x80400000;  // red at half opacity, premultiplied
  image.pixels[1] = 0;
  return image;
}

TEST(Image, PngKeepsEveryPixelAndItsAlpha) {
  const Image original = sample();
  const std::string path = (test::scratchDir() / "sample.png").string();
  ASSERT_TRUE(original.writePng(path).ok());
  auto decoded = Image::readPng(path);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_EQ(decoded.value().width, 64);
  EXPECT_EQ(decoded.value().height, 32);
  EXPECT_EQ(decoded.value().pixels, original.pixels);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(Image, JpegIsCloseToTheOriginalAndOpaque) {
  Image original = sample();
  // JPEG has no alpha channel, so the two see-through pixels are made opaque before comparing.
  original.pixels[0] = original.pixels[1] = 0xFF102030;
  const std::string path = (test::scratchDir() / "sample.jpg").string();
  ASSERT_TRUE(original.writeJpeg(path, 100).ok());
  auto decoded = Image::readJpeg(path);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  // The sizes must match before the loop, which indexes the decoded pixels by the original's
  // count.
  ASSERT_EQ(decoded.value().width, 64);
  ASSERT_EQ(decoded.value().height, 32);
  for (size_t i = 0; i < original.pixels.size(); ++i) {
    const auto a = test::rgbOf(original.pixels[i]), b = test::rgbOf(decoded.value().pixels[i]);
    ASSERT_EQ(decoded.value().pixels[i] >> 24, 0xFFu);
    // JPEG loses a little even at quality 100, so the three channel differences may add up to 12.
    ASSERT_LE(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b), 12) << i;
  }
}

TEST(Image, WritingReplacesTheFileInOneStep) {
  const std::string path = (test::scratchDir() / "replace.png").string();
  Image small;
  small.resize(2, 2, 0xFFFFFFFF);
  ASSERT_TRUE(small.writePng(path).ok());
  Image big;
  // Another size and colour, so that anything left of the first file would show.
  big.resize(5, 3, 0xFF000000);
  ASSERT_TRUE(big.writePng(path).ok());
  auto decoded = Image::readPng(path);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value().width, 5);
  EXPECT_EQ(decoded.value().pixels[0], 0xFF000000u);
}

TEST(Image, FailuresAreErrorsNamingTheFile) {
  Image image;
  image.resize(4, 4, 0xFFFFFFFF);
  const std::string noFolder = (test::scratchDir() / "no" / "such" / "shot.png").string();
  auto png = image.writePng(noFolder);
  ASSERT_FALSE(png.ok());
  EXPECT_NE(png.error().message.find(noFolder), std::string::npos);
  EXPECT_FALSE(image.writeJpeg(noFolder, 90).ok());
  EXPECT_FALSE(Image{}.writePng((test::scratchDir() / "empty.png").string()).ok());

  const std::string text = test::writeFile("not-a-picture.png", "hello, I am text");
  for (auto decoded : {Image::readPng(text), Image::readJpeg(text)}) {
    ASSERT_FALSE(decoded.ok());
    EXPECT_NE(decoded.error().message.find(text), std::string::npos);
  }
  const std::string missing = (test::scratchDir() / "missing.png").string();
  auto gone = Image::readPng(missing);
  ASSERT_FALSE(gone.ok());
  EXPECT_NE(gone.error().message.find("cannot read " + missing), std::string::npos);

  // A PNG cut short is refused, not half read.
  Image full = sample();
  const std::string whole = (test::scratchDir() / "whole.png").string();
  ASSERT_TRUE(full.writePng(whole).ok());
  // The first half still holds the PNG signature and header, so the refusal has to come from the
  // missing rest.
  std::filesystem::resize_file(whole, std::filesystem::file_size(whole) / 2);
  EXPECT_FALSE(Image::readPng(whole).ok());
}

TEST(Image, PixelsOutsideTheImageReadAsZero) {
  Image image;
  image.resize(3, 2, 0xFF112233);
  EXPECT_EQ(image.at(2, 1), 0xFF112233u);
  EXPECT_EQ(image.at(3, 0), 0u);
  EXPECT_EQ(image.at(0, -1), 0u);
  image.resize(-5, 2, 0);
  EXPECT_TRUE(image.empty());
  EXPECT_TRUE(image.pixels.empty());
}

}  // namespace
}  // namespace kf
