// The real program headless as a desktop window wider than the game (`--window`): the game laid out on
// the centred area of its own shape, screenshots of the whole window with the night sky beside it, and
// every scene's edges meeting that sky without a seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <tuple>
#include <vector>

#include "platform/render/Image.h"
#include "support/HeadlessRun.h"
#include "support/TempFolder.h"

namespace {

// Seed 6 puts the round's first tiles in the middle columns, so that nothing but the sky and the song
// panel meets the field's sides while it waits for the start.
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

// Each scene in a 1920 by 1080 window: down both edges of the game, in blocks of 8 rows, the colour just
// inside (4 columns) against the sky just outside, by the median of each block (a star on either side
// moves no median). Content that only touches the field's sides, away from its background, would show
// up here too: none does.
struct Scene {
  const char* what;
  const char* steps;  // from the home scene, before the last 60 frames
  const char* scene;  // the scene it shows
};

const Scene kScenes[] = {
    {"home", "", "homeScene"},
    {"home with the strip up", "drag 300 700 300 100 20\nwait 40\n", "homeScene"},
    {"song list", "tap-part bottomBar.musicButton\n", "songsScene"},
    {"settings", "tap-part bottomBar.settingsButton\n", "optionsScene"},
    {"instrument list",
     "tap-part bottomBar.settingsButton\nwait 30\ntap-part optionsScene.menu.item1.button\n", "optionsScene"},
    {"bonus wheel", "tap-part bottomBar.bonusButton\n", "bonusScene"},
    {"round waiting for the start", "tap-part homeScene.playButton\nwait 100\n", "gameScene"},
    {"game over", "tap-part homeScene.playButton\nwait 100\ntap 100 800\nwait 400\n", "gameOverScene"},
};

std::array<int, 3> blockMedian(const kf::Image& image, int x0, int y0, int width, int height) {
  std::array<int, 3> median{};
  for (int c = 0; c < 3; ++c) {
    std::vector<int> values;
    for (int y = y0; y < y0 + height; ++y)
      for (int x = x0; x < x0 + width; ++x) values.push_back(channel(image.at(x, y), 16 - 8 * c));
    std::nth_element(values.begin(), values.begin() + static_cast<ptrdiff_t>(values.size() / 2),
                     values.end());
    median[static_cast<size_t>(c)] = values[values.size() / 2];
  }
  return median;
}

TEST(WideWindowRun, EverySceneMeetsTheNightSkyBesideItWithoutASeam) {
  constexpr int kLeft = 656, kRight = 1264;  // the game's columns [656, 1264)
  constexpr int kRows = 8, kColumns = 4, kTolerance = 6;
  // The runs go side by side: each is a program of its own.
  struct Run {
    testsupport::TempFolder folder;
    std::string out;
    kf::Image shot;
  };
  std::vector<Run> runs(std::size(kScenes));
  std::vector<std::future<void>> running;
  for (size_t i = 0; i < runs.size(); ++i) {
    running.push_back(std::async(std::launch::async, [&run = runs[i], &scene = kScenes[i]] {
      run.shot = screenshotOf(run.folder.path(), "--window 1920x1080",
                              std::string("wait 130\n") + scene.steps + "wait 60\nstate\n", &run.out);
    }));
  }
  for (auto& r : running) r.get();
  for (size_t i = 0; i < runs.size(); ++i) {
    const Scene& scene = kScenes[i];
    const kf::Image& shot = runs[i].shot;
    SCOPED_TRACE(scene.what);
    EXPECT_NE(runs[i].out.find(std::string("\"scene\":\"") + scene.scene + "\""), std::string::npos);
    ASSERT_EQ(shot.width, 1920);
    for (const auto& [inside, outside, side] :
         {std::tuple{kLeft, kLeft - kColumns, "left"}, std::tuple{kRight - kColumns, kRight, "right"}}) {
      std::string seams;
      for (int y = 0; y + kRows <= shot.height; y += kRows) {
        const std::array<int, 3> in = blockMedian(shot, inside, y, kColumns, kRows);
        const std::array<int, 3> beside = blockMedian(shot, outside, y, kColumns, kRows);
        int difference = 0;
        for (size_t c = 0; c < 3; ++c) difference = std::max(difference, std::abs(in[c] - beside[c]));
        if (difference > kTolerance)
          seams += " " + std::to_string(y) + " (" + std::to_string(difference) + ")";
      }
      EXPECT_EQ(seams, "") << "rows off at the " << side << " edge (by how much)";
    }
  }
}

}  // namespace
