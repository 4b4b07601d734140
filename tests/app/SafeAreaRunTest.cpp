// The real program headless on a phone with a notch and a home indicator (`--safe-area TOP,BOTTOM`): the
// game is laid out for the area between the bands, exactly as on a screen of that area's size, and the
// screenshots show the whole screen with the bands in the night sky's colour.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/render/Image.h"
#include "support/HeadlessRun.h"
#include "support/TempFolder.h"

namespace {

constexpr const char* kArgs = "--seed 1 --clock 2024-01-01T12:00:00";
constexpr uint32_t kBand = 0xFF0B0A2E;

kf::Image screenshotOf(const std::filesystem::path& folder, const std::string& args,
                       const std::string& script) {
  const std::filesystem::path shot = folder / "shot.png";
  const testsupport::RunResult r = testsupport::runHeadless(folder, std::string(kArgs) + " " + args,
                                                            script + "screenshot " + shot.string() + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  auto image = kf::Image::readPng(shot.string());
  EXPECT_TRUE(image) << image.error().message;
  return image ? image.value() : kf::Image{};
}

// Whether rows [from, to) of `a` equal rows [at, at + to - from) of `b`, pixel for pixel.
bool sameRows(const kf::Image& a, int from, int to, const kf::Image& b, int at) {
  for (int y = from; y < to; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.at(x, y) != b.at(x, y - from + at)) return false;
  return true;
}

// 390 by 844 with a 47-pixel status bar and a 34-pixel home indicator (a phone of that shape at a device
// pixel ratio of 1), on the home screen, in a round and after a resize; each beside the same script on a
// plain screen of the area between the bands.
TEST(SafeAreaRun, TheGameIsLaidOutBetweenTheBandsAsOnAScreenOfThatSize) {
  struct Case {
    const char* what;
    std::string script;
    int height;  // of the whole screen after the script
  };
  const Case cases[] = {
      {"home", "wait 200\n", 844},
      {"round", "wait 200\ntap-part homeScene.playButton\nwait 60\nautoplay on\nwait 120\n", 844},
      {"resized", "wait 200\nresize 390x700\nwait 30\n", 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempFolder phone, plain;
    const kf::Image screen = screenshotOf(phone.path(), "--screen 390x844 --safe-area 47,34", c.script);
    std::string plainScript = c.script;
    if (c.height != 844) plainScript.replace(plainScript.find("390x700"), 7, "390x619");
    const kf::Image area = screenshotOf(plain.path(), "--screen 390x763", plainScript);
    ASSERT_EQ(screen.width, 390);
    ASSERT_EQ(screen.height, c.height);
    ASSERT_EQ(area.height, c.height - 81);
    EXPECT_TRUE(sameRows(screen, 47, c.height - 34, area, 0)) << "the game differs from the plain screen's";
    for (int y : {0, 46, c.height - 34, c.height - 1})
      for (int x : {0, 195, 389}) EXPECT_EQ(screen.at(x, y), kBand) << x << ", " << y;
  }
}

TEST(SafeAreaRun, ABadSafeAreaStopsTheRunWithOneLine) {
  for (const std::string args : {"--safe-area 47", "--safe-area 47,-1", "--safe-area a,b",
                                 "--safe-area 47,34,1", "--safe-area 500,500"}) {
    SCOPED_TRACE(args);
    testsupport::TempFolder folder;
    const testsupport::RunResult r =
        testsupport::runHeadless(folder.path(), std::string(kArgs) + " --screen 390x844 " + args, "wait 1\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("keyfall: --safe-area: "), std::string::npos) << r.err;
  }
}

}  // namespace
