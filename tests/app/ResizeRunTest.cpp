// The screen changing shape under the real program: every menu scene, with the bars and an open window,
// looks after `resize` exactly as it looks when the run starts at that size; a list keeps its place; a
// round keeps its field at the shape it began with, in the night sky, and what follows it takes the new
// screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/render/Image.h"
#include "support/HeadlessRun.h"
#include "support/TempFolder.h"

namespace {

using nlohmann::json;

constexpr const char* kArgs = "--seed 1 --clock 2027-01-03T10:00:00";

struct Scene {
  const char* what;
  const char* steps;           // from the home scene, before the last 60 frames
  bool layoutByShape = false;  // built with a tall or a short layout by the screen's proportion
  const char* after = "";      // after the resize (or, at the new size, after as many frames)
};

const Scene kScenes[] = {
    {"home", ""},
    {"home with the strip up", "drag 300 700 300 100 20\nwait 40\n"},
    {"song list", "tap-part bottomBar.musicButton\n"},
    {"settings", "tap-part bottomBar.settingsButton\n"},
    {"instrument list",
     "tap-part bottomBar.settingsButton\nwait 30\ntap-part optionsScene.menu.item1.button\n"},
    {"bonus wheel", "tap-part bottomBar.bonusButton\n"},
    {"hearts window", "tap-part topBar.heartsContainer\n"},
    {"game over", "tap-part homeScene.playButton\nwait 100\ntap 384 800\nwait 400\n", true},
    {"home again, the strip left up", "drag 300 700 300 100 20\nwait 40\ntap-part bottomBar.musicButton\n",
     false, "tap-part bottomBar.homeButton\nwait 60\n"},
};

struct Sizes {
  const char* from;
  const char* to;
};

kf::Image screenshotOf(const std::filesystem::path& folder, const std::string& screen,
                       const std::string& script) {
  const std::filesystem::path shot = folder / "shot.png";
  const testsupport::RunResult r = testsupport::runHeadless(
      folder, std::string(kArgs) + " --screen " + screen, script + "screenshot " + shot.string() + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  auto image = kf::Image::readPng(shot.string());
  EXPECT_TRUE(image) << image.error().message;
  return image ? image.value() : kf::Image{};
}

// Pixels whose colour differs by more than the rounding of a blend.
int differingPixels(const kf::Image& a, const kf::Image& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  int differing = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    for (int shift = 0; shift < 32; shift += 8) {
      const int da =
          static_cast<int>((a.pixels[i] >> shift) & 0xFF) - static_cast<int>((b.pixels[i] >> shift) & 0xFF);
      if (da > 2 || da < -2) {
        ++differing;
        break;
      }
    }
  }
  return differing;
}

// The game-over panel keeps the layout it was built with across 1.65, the proportion where the tall one
// gives way to the short one (the window never goes there: a wider one shows the game at its own shape).
void expectEveryMenuAsIfBuiltAtItsSize(const Sizes& sizes, bool acrossTheLayouts = false) {
  for (const Scene& scene : kScenes) {
    if (acrossTheLayouts && scene.layoutByShape) continue;
    SCOPED_TRACE(testing::Message() << scene.what << ", " << sizes.from << " to " << sizes.to);
    testsupport::TempFolder resized, built;
    const kf::Image after = screenshotOf(
        resized.path(), sizes.from,
        std::string("wait 400\n") + scene.steps + "wait 60\nresize " + sizes.to + "\nwait 2\n" + scene.after);
    const kf::Image expected = screenshotOf(
        built.path(), sizes.to, std::string("wait 400\n") + scene.steps + "wait 62\n" + scene.after);
    EXPECT_EQ(differingPixels(after, expected), 0);
  }
}

TEST(ResizeRun, EveryMenuSceneResizedTallerLooksAsIfBuiltAtTheNewSize) {
  expectEveryMenuAsIfBuiltAtItsSize({"640x1136", "640x1380"});
}

TEST(ResizeRun, EveryMenuSceneResizedShorterLooksAsIfBuiltAtTheNewSize) {
  expectEveryMenuAsIfBuiltAtItsSize({"640x1380", "640x1136"});
}

TEST(ResizeRun, EveryMenuSceneResizedALittleLooksAsIfBuiltAtTheNewSize) {
  expectEveryMenuAsIfBuiltAtItsSize({"640x1380", "640x1200"});
}

TEST(ResizeRun, EveryMenuSceneResizedToATabletsShapeLooksAsIfBuiltAtTheNewSize) {
  expectEveryMenuAsIfBuiltAtItsSize({"640x1136", "768x1024"}, true);
}

TEST(ResizeRun, AScrolledListKeepsItsPlaceBelowTheTopOfTheScreen) {
  testsupport::TempFolder folder;
  const testsupport::RunResult r = testsupport::runHeadless(folder.path(), kArgs,
                                                            "wait 400\n"
                                                            "tap-part bottomBar.musicButton\n"
                                                            "wait 30\n"
                                                            "drag 300 900 300 500 20\n"
                                                            "wait 120\n"
                                                            "state\n"
                                                            "resize 640x1380\n"
                                                            "state\n"
                                                            "resize 640x1136\n"
                                                            "state\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<json> states = r.states();
  ASSERT_EQ(states.size(), 3u);
  // 640 by 1380 shows 632 units above the design, 640 by 1136 339.2: the list moves up by the difference.
  const double lift = 632 - 339.2;
  EXPECT_NEAR(states[1]["list"]["y"].get<double>(), states[0]["list"]["y"].get<double>() - lift, 1);
  EXPECT_EQ(states[1]["list"]["firstItemIDPointer"], states[0]["list"]["firstItemIDPointer"]);
  EXPECT_NEAR(states[2]["list"]["y"].get<double>(), states[0]["list"]["y"].get<double>(), 1);
}

TEST(ResizeRun, ARoundKeepsItsFieldUntilItEndsAndTheGameOverSceneTakesTheNewScreen) {
  testsupport::TempFolder folder;
  const std::filesystem::path before = folder.path() / "before.png", after = folder.path() / "after.png";
  const testsupport::RunResult r = testsupport::runHeadless(folder.path(), kArgs,
                                                            "wait 400\n"
                                                            "tap-part homeScene.playButton\n"
                                                            "wait 100\n"
                                                            "screenshot " +
                                                                before.string() +
                                                                "\n"
                                                                "resize 640x1380\n"
                                                                "screenshot " +
                                                                after.string() +
                                                                "\n"
                                                                "wait 2\n"
                                                                "state\n"
                                                                "tap 384 800\n"
                                                                "wait 400\n"
                                                                "inspect topBar\n"
                                                                "state\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<json> states = r.states();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0]["scene"], "gameScene");
  EXPECT_EQ(states[1]["scene"], "gameOverScene");

  // The field as it was, 1136 pixels high in the middle of the 1380 (a band of 122 above and below).
  auto field = kf::Image::readPng(before.string());
  auto letterboxed = kf::Image::readPng(after.string());
  ASSERT_TRUE(field && letterboxed);
  ASSERT_EQ(letterboxed.value().height, 1380);
  // (The rows at the field's top and bottom edges blend with the sky that meets them there.)
  kf::Image middle, inside;
  middle.resize(640, 1134, 0);
  inside.resize(640, 1134, 0);
  std::copy_n(letterboxed.value().pixels.begin() + 123 * 640, 640 * 1134, middle.pixels.begin());
  std::copy_n(field.value().pixels.begin() + 640, 640 * 1134, inside.pixels.begin());
  EXPECT_EQ(differingPixels(middle, inside), 0);
  // Above and below it the night sky, which is never as dark as a tile waiting above the field.
  int darkInBands = 0;
  for (int y = 0; y < 1380; ++y) {
    if (y == 122) y = 122 + 1136;
    for (int x = 0; x < 640; ++x) darkInBands += (letterboxed.value().at(x, y) & 0xFF) < 40 ? 1 : 0;
  }
  EXPECT_EQ(darkInBands, 0);

  const size_t bar = r.out.find("{\"alpha\"");
  ASSERT_NE(bar, std::string::npos);
  const json topBar = json::parse(r.out.substr(bar, r.out.find('\n', bar) - bar));
  EXPECT_NEAR(topBar["stageY"].get<double>(), -632, 0.5) << "the top bar at the new top edge";
}

}  // namespace
