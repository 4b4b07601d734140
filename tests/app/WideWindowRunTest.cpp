// The real program headless as a desktop window wider than the game (`--window`): the game laid out on
// the centred area of its own shape, screenshots of the whole window with the night sky beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/render/Image.h"
#include "support/HeadlessRun.h"
#include "support/TempFolder.h"

namespace {

constexpr const char* kArgs = "--seed 6 --clock 2027-01-03T10:00:00";

kf::Image screenshotOf(const std::filesystem::path& folder, const std::string& args,
                       const std::string& script, std::string* out = nullptr) {
  const std::filesystem::path shot = folder / "shot.png";
  const testsupport::RunResult r = testsupport::runHeadless(folder, std::string(kArgs) + " " + args,
                                                            script + "screenshot " + shot.string() + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  if (out) *out = r.out;
  auto image = kf::Image::readPng(shot.string());
  EXPECT_TRUE(image) << image.error().message;
  return image ? image.value() : kf::Image{};
}

int channel(uint32_t argb, int shift) {
  return static_cast<int>((argb >> shift) & 0xFF);
}

// The largest difference of a channel between two same-sized areas of two images.
int largestDifference(const kf::Image& a, int ax, const kf::Image& b, int bx, int width, int height) {
  int largest = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int shift = 0; shift < 24; shift += 8)
        largest =
            std::max(largest, std::abs(channel(a.at(ax + x, y), shift) - channel(b.at(bx + x, y), shift)));
  return largest;
}

TEST(WideWindowRun, ShowsTheGameAtItsShapeInTheMiddleAndTheNightSkyBeside) {
  testsupport::TempFolder wide, narrow, resized;
  const std::string home = "wait 190\n";
  // 1920 by 1080: the game 608 wide from x 656, laid out as on a 608 by 1080 screen.
  const kf::Image window = screenshotOf(wide.path(), "--window 1920x1080", home);
  const kf::Image screen = screenshotOf(narrow.path(), "--screen 608x1080", home);
  ASSERT_EQ(window.width, 1920);
  ASSERT_EQ(window.height, 1080);
  ASSERT_EQ(screen.width, 608);
  EXPECT_EQ(largestDifference(window, 656, screen, 0, 608, 1080), 0);
  // Beside it the night sky, dark at the top and violet at the foot, on both sides.
  for (int x : {0, 655, 1264, 1919}) {
    EXPECT_LT(channel(window.at(x, 2), 16), 0x30) << x;
    EXPECT_GT(channel(window.at(x, 1077), 0), 0x60) << x;
    EXPECT_EQ(window.at(x, 2) >> 24, 0xFFu) << x;
  }
  // `resize` resizes the window: 1200 by 700 shows the game 394 wide from x 403.
  const kf::Image smaller =
      screenshotOf(resized.path(), "--window 1920x1080", home + "resize 1200x700\nwait 2\n");
  EXPECT_EQ(smaller.width, 1200);
  EXPECT_EQ(smaller.height, 700);
  EXPECT_GT(channel(smaller.at(402, 690), 0), 0x60) << "the sky beside the game";
}

TEST(WideWindowRun, RefusesAWindowWithoutHeadlessWithAScreenOrOfNoSize) {
  for (const char* args : {"--window 1920x1080 --screen 640x1136", "--window 1920", "--window 10x10"}) {
    testsupport::TempFolder folder;
    const testsupport::RunResult r = testsupport::runHeadless(folder.path(), args, "wait 1\n");
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("--window"), std::string::npos) << args << ": " << r.err;
  }
  testsupport::TempFolder folder;
  const std::string cmd = std::string(KEYFALL_BINARY_DIR) + "/keyfall --window 1920x1080 --data-dir '" +
                          (folder.path() / "data").string() + "' > /dev/null 2>&1";
  const int raw = std::system(cmd.c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 2) << "a window is not opened with --window";
}

}  // namespace
