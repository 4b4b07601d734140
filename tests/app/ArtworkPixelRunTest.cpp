// Pixel checks of the real program's artwork where the fault was only in the drawing: headless
// screenshots at the screens where each showed, read where the parts stand (`inspect`).
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/render/Image.h"
#include "support/HeadlessRun.h"
#include "support/TempFolder.h"

namespace {

using nlohmann::json;

// Seed 1 puts the round's start tile in the first column.
constexpr const char* kArgs = "--seed 1 --clock 2027-01-03T10:00:00";

struct Shot {
  kf::Image image;
  std::vector<json> parts;  // what each `inspect` printed
  json part;                // the last of them
  float scale;              // pixels per design unit
  float top;                // the design's y at the top of the screen
  int px(float x) const { return static_cast<int>(x * scale); }
  int py(float y) const { return static_cast<int>((y - top) * scale); }
};

Shot shotOf(const std::filesystem::path& folder, int width, int height, const std::string& script) {
  const std::filesystem::path png = folder / "shot.png";
  const testsupport::RunResult r = testsupport::runHeadless(
      folder, std::string(kArgs) + " --screen " + std::to_string(width) + "x" + std::to_string(height),
      script + "screenshot " + png.string() + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  Shot shot;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("{\"alpha\"", 0) == 0) shot.parts.push_back(json::parse(line));
  }
  if (!shot.parts.empty()) shot.part = shot.parts.back();
  auto image = kf::Image::readPng(png.string());
  EXPECT_TRUE(image) << image.error().message;
  if (image) shot.image = image.value();
  shot.scale = static_cast<float>(width) / 768.0f;
  shot.top = -(768.0f * static_cast<float>(height) / static_cast<float>(width) - 1024.0f);
  return shot;
}

int red(uint32_t p) {
  return static_cast<int>((p >> 16) & 0xFF);
}
int green(uint32_t p) {
  return static_cast<int>((p >> 8) & 0xFF);
}
int blue(uint32_t p) {
  return static_cast<int>(p & 0xFF);
}
bool gold(uint32_t p) {
  return red(p) > 150 && red(p) - blue(p) > 80;
}
// Gold under a faint cover, or at low opacity over the night sky, turns brown: warmer than any indigo.
bool warm(uint32_t p) {
  return red(p) > blue(p) + 12;
}

// The round's start tile stands on the song panel: its outline ends where the panel's gold rule begins,
// on every screen shape (it ran 8 pixels past it at 640 by 1136, 16 at 1242 by 2688).
TEST(ArtworkPixelRun, TheStartTileStandsOnTheSongPanelsGoldRule) {
  for (const auto& [w, h] : {std::pair{640, 1136}, std::pair{1242, 2688}, std::pair{768, 1024}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    testsupport::TempFolder folder;
    const Shot s =
        shotOf(folder.path(), w, h, "wait 130\ntap-part homeScene.playButton\nwait 100\ninspect bottomHud\n");
    ASSERT_TRUE(s.part.contains("stageY"));
    const float panelTop = s.part["stageY"].get<float>();
    // The rule, beside the tile (its colour fades towards the ends: read it a third of the way in).
    int rule = -1;
    for (int y = s.py(panelTop - 20); y < s.py(panelTop + 30) && rule < 0; ++y)
      if (gold(s.image.at(s.px(256), y))) rule = y;
    ASSERT_GE(rule, 0) << "no gold rule near the panel's top";
    // The tile's light outline, down the middle of the first column: its lowest row.
    int outline = -1;
    for (int y = s.py(panelTop - 60); y < s.py(panelTop + 40); ++y) {
      const uint32_t p = s.image.at(s.px(96), y);
      if (red(p) > 150 && green(p) > 150 && blue(p) > 180) outline = y;
    }
    ASSERT_GE(outline, 0) << "no start tile in the first column";
    EXPECT_LE(outline, rule) << "the tile runs past the rule";
    EXPECT_GE(outline, rule - 3) << "the tile floats above the rule";
  }
}

// While the game-over prizes count up the three buttons are faint under their quiet cover: no gold of
// the PLAY button shows, its base included (a 3 pixel brown line showed under the cover at 1080 by 1920).
TEST(ArtworkPixelRun, TheFaintPlayButtonShowsNoGold) {
  testsupport::TempFolder folder;
  const Shot s = shotOf(
      folder.path(), 1080, 1920,
      "wait 130\ntap-part homeScene.playButton\nwait 60\nautoplay on\nwait 600\nautoplay off\n"
      "wait 130\ninspect gameOverScene.bottomHud.disabledLook\ninspect gameOverScene.bottomHud.playBtn\n");
  ASSERT_EQ(s.parts.size(), 2u);
  EXPECT_TRUE(s.parts[0]["visible"].get<bool>()) << "the cover shows";
  const float x = s.part["stageX"].get<float>(), y = s.part["stageY"].get<float>();
  const float halfWidth = s.part["width"].get<float>() / 2, halfHeight = s.part["height"].get<float>() / 2;
  int warmPixels = 0;
  for (int py = s.py(y - halfHeight); py < s.py(y + halfHeight); ++py)
    for (int px = s.px(x - halfWidth); px < s.px(x + halfWidth); ++px)
      warmPixels += warm(s.image.at(px, py)) ? 1 : 0;
  EXPECT_EQ(warmPixels, 0);
}

int luminance(uint32_t p) {
  return (red(p) * 3 + green(p) * 6 + blue(p)) / 10;
}

// The game-over screen's NOTES EARNED track runs exactly as wide as the score card above it (it stood
// 12 units out on each side), and no gold rule lines the card's top edge; in both of its layouts.
TEST(ArtworkPixelRun, TheNotesTrackIsFlushWithTheScoreCardWhoseTopHasNoGoldRule) {
  for (const auto& [w, h] : {std::pair{768, 1024}, std::pair{1080, 1920}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    testsupport::TempFolder folder;
    const Shot s = shotOf(folder.path(), w, h,
                          "wait 130\ntap-part homeScene.playButton\nwait 100\ntap 100 800\nwait 400\n"
                          "inspect gameOverScene.container.coin\n");
    ASSERT_TRUE(s.part.contains("stageY"));
    const float coinY = s.part["stageY"].get<float>();  // the middle of the track
    const int width = s.image.width;
    // The track: darker than the sky beside it. The card's edge: its stroke, lighter than the sky.
    const auto firstFrom = [&](int y, bool fromLeft, auto differs) {
      const uint32_t sky = s.image.at(fromLeft ? 3 : width - 4, y);
      for (int i = 3; i < width / 2; ++i) {
        const int x = fromLeft ? i : width - 1 - i;
        if (differs(luminance(s.image.at(x, y)) - luminance(sky))) return x;
      }
      return -1;
    };
    const auto darker = [](int d) { return d < -12; };
    const auto lighter = [](int d) { return d > 25; };
    const int trackRow = s.py(coinY), cardRow = s.py(coinY - 200);
    for (bool fromLeft : {true, false}) {
      const int track = firstFrom(trackRow, fromLeft, darker);
      const int card = firstFrom(cardRow, fromLeft, lighter);
      ASSERT_GE(track, 0);
      ASSERT_GE(card, 0);
      EXPECT_NEAR(track, card, 4) << (fromLeft ? "left" : "right") << " edges";
    }
    // The card's top edge, down its straight part, and no gold along it.
    int top = -1;
    for (int y = s.py(coinY - 500); y < cardRow && top < 0; ++y)
      if (luminance(s.image.at(s.px(200), y)) - luminance(s.image.at(3, y)) > 25) top = y;
    ASSERT_GE(top, 0);
    int goldPixels = 0;
    for (int y = top - 3; y <= top + 3; ++y)
      for (int x = s.px(116); x < s.px(652); ++x) goldPixels += gold(s.image.at(x, y)) ? 1 : 0;
    EXPECT_EQ(goldPixels, 0);
  }
}

}  // namespace
