/*
 * Exercises the screen module's fit arithmetic, stage positioning, screenshot grabs and JPEG saves
 * against a runtime whose device each test sets up. Screen's functions take no runtime argument,
 * so a test builds one first and then reads results from return values or from the shared
 * Screen::state. That state is cleared once per test, so the resolution and orientation it holds
 * carry over when a test builds several devices. Expected numbers follow from a 768 by 1024 design
 * fitted to the full screen width, and files go into a temporary folder.
 */
#include "native/Screen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/Picture.h"
#include "platform/Runtime.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// A runtime whose device the test describes; the screen module's state starts as at program start.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { Screen::state = {}; }
  // Drops the runtime while the temporary folder still exists; left to member destruction it would
  // go last, because it is declared first.
  void TearDown() override { runtime.reset(); }
  // Replaces the current runtime, so a reference returned by an earlier call dangles after the
  // next one. Screen::state is not reset here.
  kf::Runtime& device(int width, int height, const std::string& os = "Linux 6.1 x86_64") {
    kf::Runtime::Options options;
    options.device.osDescription = os;
    options.device.screenWidth = width;
    options.device.screenHeight = height;
    options.device.documentsDir = documents.string();
    // make_unique runs before the assignment releases the old pointer, so without this reset two
    // runtimes would briefly exist together.
    runtime.reset();
    runtime = std::make_unique<kf::Runtime>(options);
    return *runtime;
  }

  std::unique_ptr<kf::Runtime> runtime;
  testsupport::TempFolder folder;
  // Initialised from folder, so it must stay declared after it.
  fs::path documents = folder.path() / "documents";  // made by the first file saved there
};

// A full-width band 20 units tall at the top of the design area, in red.
std::shared_ptr<kf::DisplayObject> topBand() {
  auto root = std::make_shared<kf::DisplayObject>();
  root->picture = kf::Picture::box({0, 0, 768, 20}, 0xFFFF0000);
  root->x = 50;  // the grab draws the content, not the object's own placement
  return root;
}

}  // namespace

TEST_F(ScreenTest, FitValuesByScreenSize) {
  struct Case {
    int width, height;
    float proportion, additionalHeight;
    bool isLong;
  };
  // The extra height is 768 * height / width - 1024. For 640x1136 that is 768 * 1.775 = 1363.2,
  // less 1024, giving 339.2; for 1024x768 it is 576 - 1024 = -448.
  const std::vector<Case> cases = {
      {768, 1024, 1024.0f / 768, 0, false},
      {640, 1136, 1.775f, 339.2f, true},
      {1080, 1920, 1920.0f / 1080, 341.333f, true},
      {1536, 2048, 2048.0f / 1536, 0, false},
      {1024, 768, 0.75f, -448, false},  // wider than 3:4: top elements move down
  };
  for (const auto& c : cases) {
    device(c.width, c.height);
    EXPECT_NEAR(Screen::getProportion(), c.proportion, 1e-4) << c.width << "x" << c.height;
    EXPECT_NEAR(Screen::getAdditionalHeight(), c.additionalHeight, 1e-2) << c.width << "x" << c.height;
    EXPECT_EQ(Screen::isScreenLong(), c.isLong) << c.width << "x" << c.height;
    EXPECT_EQ(Screen::state.customX, c.width);
    EXPECT_EQ(Screen::state.customY, c.height);
  }
  EXPECT_NEAR(Screen::getOriginalProportion(), 1024.0f / 768, 1e-6);
}

TEST_F(ScreenTest, EveryQueryReadsTheResolutionAgain) {
  kf::Runtime& rt = device(768, 1024);
  EXPECT_NEAR(Screen::getAdditionalHeight(), 0, 1e-4);
  // Edits the live device in place instead of building a new runtime, so a value cached from the
  // first query would show up as 0 here.
  rt.device().screenWidth = 640;
  rt.device().screenHeight = 1136;
  EXPECT_NEAR(Screen::getAdditionalHeight(), 339.2f, 1e-3);
  // A device that reports no resolution keeps the last good one.
  rt.device().screenWidth = 0;
  EXPECT_NEAR(Screen::getProportion(), 1.775f, 1e-5);
  EXPECT_EQ(Screen::state.customX, 640);
}

TEST_F(ScreenTest, DesktopSystemsKeepThePhoneSize) {
  for (const std::string os : {"Windows 10", "Mac OS X 14.2"}) {
    // Taken at face value, 768x1024 would give a proportion of 1.333 and no extra height, so the
    // results below can only come from 640x1136.
    device(768, 1024, os);
    EXPECT_TRUE(Screen::isDesktop()) << os;
    EXPECT_NEAR(Screen::getProportion(), 1.775f, 1e-5) << os;
    EXPECT_NEAR(Screen::getAdditionalHeight(), 339.2f, 1e-3) << os;
    EXPECT_EQ(Screen::state.customX, 640);
    EXPECT_EQ(Screen::state.customY, 1136);
  }
  device(768, 1024, "Linux");
  EXPECT_FALSE(Screen::isDesktop());
}

TEST_F(ScreenTest, StagePositionAlignsTheStageAndSetsTheShift) {
  kf::Runtime& rt = device(640, 1136);
  kf::Stage& stage = rt.stage();
  EXPECT_NEAR(Screen::getMatrixTranslation(), 339.2f / 2, 1e-3);  // PORTRAIT_CENTER at start

  Screen::setStagePosition(stage, Screen::PORTRAIT_TOP);
  EXPECT_EQ(stage.align(), kf::StageAlign::Top);
  EXPECT_EQ(Screen::state.orientation, Screen::PORTRAIT_TOP);
  EXPECT_FLOAT_EQ(Screen::getMatrixTranslation(), 0);

  Screen::setStagePosition(stage, Screen::PORTRAIT_BOTTOM);
  EXPECT_EQ(stage.align(), kf::StageAlign::Bottom);
  EXPECT_NEAR(Screen::getMatrixTranslation(), 339.2f, 1e-3);
  // Only the vertical part moves: 4 + 339.2 = 343.2, while x stays 3.
  kf::Matrix moved = Screen::translateMatrix(kf::Matrix::translation(3, 4));
  EXPECT_FLOAT_EQ(moved.tx, 3);
  EXPECT_NEAR(moved.ty, 343.2f, 1e-3);

  // Other positions keep the alignment but still count as the position last set.
  for (int position : {Screen::LANDSCAPE_LEFT, Screen::LANDSCAPE_CENTER, Screen::LANDSCAPE_RIGHT}) {
    Screen::setStagePosition(stage, position);
    EXPECT_EQ(stage.align(), kf::StageAlign::Bottom);
    EXPECT_EQ(Screen::state.orientation, position);
    // The shift was 339.2 after PORTRAIT_BOTTOM, so zero shows that it follows the position last
    // set and not the stage's alignment, which is still Bottom.
    EXPECT_FLOAT_EQ(Screen::getMatrixTranslation(), 0);
  }
}

TEST_F(ScreenTest, GrabCoversTheWholeVisibleArea) {
  struct Case {
    int width, height, imageHeight;
  };
  // Image heights are the design height plus the extra height in whole pixels: 1363.2 becomes 1363
  // and 1365.33 becomes 1365.
  for (const auto& c : {Case{768, 1024, 1024}, Case{640, 1136, 1363}, Case{1080, 1920, 1365}}) {
    kf::Runtime& rt = device(c.width, c.height);
    Screen::setStagePosition(rt.stage(), Screen::PORTRAIT_BOTTOM);
    auto image = Screen::getScreenie(*topBand());
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image.value().width, 768);
    EXPECT_EQ(image.value().height, c.imageHeight);
  }
}

TEST_F(ScreenTest, GrabDrawsShiftedOverTheBackgroundColour) {
  kf::Runtime& rt = device(640, 1136);
  Screen::setStagePosition(rt.stage(), Screen::PORTRAIT_BOTTOM);
  // The colour carries no alpha, yet the grabbed pixels are expected fully opaque, as 0xFF102030.
  Screen::state.globalColor = 0x102030;
  auto grabbed = Screen::getScreenie(*topBand());
  ASSERT_TRUE(grabbed);
  const kf::Image& image = grabbed.value();
  EXPECT_EQ(image.at(10, 100), 0xFF102030u);   // the extra height above the design
  // The band covers rows 339.2 to 359.2, so row 349 lies inside it and row 365 below it. Column 10
  // would be background if the object's x of 50 were applied.
  EXPECT_EQ(image.at(10, 349), 0xFFFF0000u);   // the band, 339.2 pixels down
  EXPECT_EQ(image.at(760, 349), 0xFFFF0000u);  // from the left edge: the object's x is not applied
  EXPECT_EQ(image.at(10, 365), 0xFF102030u);
}

TEST_F(ScreenTest, AbsurdScreenIsRefusedWithAClearError) {
  // At 768 pixels wide this shape would need 100000 * 768 = 76,800,000 rows.
  device(1, 100000);
  auto image = Screen::getScreenie(*topBand());
  ASSERT_FALSE(image);
  EXPECT_NE(image.error().message.find("1x100000"), std::string::npos) << image.error().message;
}

TEST_F(ScreenTest, SaveWritesAJpegUnderTheDocumentsFolder) {
  kf::Runtime& rt = device(640, 1136);
  Screen::setStagePosition(rt.stage(), Screen::PORTRAIT_BOTTOM);
  const fs::path file = documents / "Screenies" / "shot.jpg";
  auto saved = Screen::saveScreenie(*topBand(), "Screenies/shot.jpg");
  ASSERT_TRUE(saved) << saved.error().message;
  auto read = kf::Image::readJpeg(file.string());
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read.value().width, 768);
  EXPECT_EQ(read.value().height, 1363);

  // A second save replaces the file.
  rt.device().screenWidth = 768;
  // The new size makes the second picture 1024 rows tall instead of 1363, so the height read back
  // tells which save is on disk.
  rt.device().screenHeight = 1024;
  ASSERT_TRUE(Screen::saveScreenie(*topBand(), "Screenies/shot.jpg"));
  EXPECT_EQ(kf::Image::readJpeg(file.string()).value().height, 1024);
}

TEST_F(ScreenTest, SaveRefusesPathsOutsideTheDocumentsFolder) {
  device(640, 1136);
  // Made up front because is_empty at the end throws on a missing folder, and no save here
  // succeeds in creating it.
  fs::create_directories(documents);
  // Covers an empty path, an absolute one, climbs out of the folder, and paths that name a folder
  // instead of a file. In "a/../../escape.jpg" the first ".." only cancels "a" and the second
  // leaves, so it lands beside "../escape.jpg" and one check serves both.
  const std::vector<std::string> bad = {
      "", "/tmp/keyfall-escape.jpg", "../escape.jpg", "a/../../escape.jpg", "Screenies/..", "Screenies/",
      "."};
  for (const auto& path : bad) {
    auto saved = Screen::saveScreenie(*topBand(), path);
    ASSERT_FALSE(saved) << "\"" << path << "\"";
    EXPECT_NE(saved.error().message.find("screenshot path"), std::string::npos) << saved.error().message;
  }
  EXPECT_FALSE(fs::exists(documents.parent_path() / "escape.jpg"));
  EXPECT_FALSE(fs::exists("/tmp/keyfall-escape.jpg"));
  // Nothing was created inside either.
  EXPECT_TRUE(fs::is_empty(documents));
}

TEST_F(ScreenTest, SaveReportsAFolderInTheWay) {
  device(640, 1136);
  // A directory already holds the picture's name, so the file cannot be written.
  fs::create_directories(documents / "shot.jpg");
  auto saved = Screen::saveScreenie(*topBand(), "shot.jpg");
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().message.find("shot.jpg"), std::string::npos);
  // A file where a folder must go.
  std::ofstream(documents / "plain") << "x";
  // "plain" is now a regular file, so no folder of that name can be made for the picture.
  auto blocked = Screen::saveScreenie(*topBand(), "plain/shot.jpg");
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().message.find("plain"), std::string::npos) << blocked.error().message;
}

// The desktop's pictures: named after the device clock's local time, each share or F12 a file of its own.
TEST_F(ScreenTest, DatedSavesNameTheLocalTimeAndNeverReplaceAPicture) {
  // Built by hand because device() offers no way to set the clock.
  kf::Runtime::Options options;
  // The names below keep 17.42.05 as written with its +01:00 offset; in UTC it would be 16.42.05.
  options.clockAtStart = *kf::DateTime::parseIso8601("2027-01-03T17:42:05+01:00");
  options.device.documentsDir = documents.string();
  runtime = std::make_unique<kf::Runtime>(options);
  std::vector<std::string> names;
  // The runtime is never stepped between saves, so all three fall in the same second and the later
  // two need a number.
  for (int i = 0; i < 3; ++i) {
    auto saved = Screen::saveDatedScreenie(*topBand());
    ASSERT_TRUE(saved) << saved.error().message;
    names.push_back(saved.value());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Keyfall 2027-01-03 17.42.05.jpg",
                                             "Keyfall 2027-01-03 17.42.05 (2).jpg",
                                             "Keyfall 2027-01-03 17.42.05 (3).jpg"}));
  // The returned names are relative to the documents folder, and reading each one back proves
  // three separate pictures exist.
  for (const std::string& name : names) EXPECT_TRUE(kf::Image::readJpeg((documents / name).string())) << name;

  runtime->device().documentsDir.clear();
  auto nowhere = Screen::saveDatedScreenie(*topBand());
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().message, "no documents folder to write a screenshot into");
}
