// Installs the build into a temporary prefix, as a packager does, moves the prefix, and runs the
// installed game from another folder: it must find its artwork from its own location alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "platform/render/Image.h"
#include "support/HeadlessRun.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

using testsupport::slurp;

int shell(const std::string& command) {
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Quotes as chars, not one-letter strings: GCC 12 at -O3 falsely warns (-Wrestrict) on those.
std::string quoted(const fs::path& p) {
  return '\'' + p.string() + '\'';
}

class Installed : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_ / "elsewhere"); }

  // The installed program, headless from another folder, without any hint of where its data is.
  int runGame(const fs::path& prefix, const std::string& script) {
    std::ofstream(dir_ / "elsewhere" / "script.txt") << script;
    return shell("cd " + quoted(dir_ / "elsewhere") + " && env -u KEYFALL_ASSETS " +
                 quoted(prefix / "bin" / "keyfall") + " --headless --seed 3 --data-dir " +
                 quoted(dir_ / "data") + " --script script.txt > out.txt 2> err.txt");
  }

  testsupport::TempFolder folder_;
  fs::path dir_ = folder_.path();
};

TEST_F(Installed, RunsFromAnyFolderAndFromAMovedPrefix) {
  ASSERT_EQ(shell(KEYFALL_CMAKE " --install " + quoted(KEYFALL_BINARY_DIR) + " --prefix " +
                  quoted(dir_ / "staged") + " > " + quoted(dir_ / "install.txt") + " 2>&1"),
            0)
      << slurp(dir_ / "install.txt");
  const fs::path prefix = dir_ / "moved prefix";
  fs::rename(dir_ / "staged", prefix);

  for (const char* file : {"bin/keyfall", "bin/keyfall-cloud", "share/keyfall/assets/homeScene.svg",
                           "share/keyfall/assets/style.svg", "share/applications/org.keyfall.Keyfall.desktop",
                           "share/metainfo/org.keyfall.Keyfall.metainfo.xml",
                           "share/icons/hicolor/scalable/apps/org.keyfall.Keyfall.svg"})
    EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
  auto icon =
      kf::Image::readPng((prefix / "share/icons/hicolor/256x256/apps/org.keyfall.Keyfall.png").string());
  ASSERT_TRUE(icon.ok()) << icon.error().message;
  EXPECT_EQ(icon.value().width, 256);
  EXPECT_EQ(icon.value().height, 256);

  ASSERT_EQ(runGame(prefix, "wait 130\nstate\nscreenshot home.png\n"), 0)
      << slurp(dir_ / "elsewhere/err.txt");
  std::istringstream out(slurp(dir_ / "elsewhere/out.txt"));
  std::string line;
  ASSERT_TRUE(std::getline(out, line));
  EXPECT_EQ(nlohmann::json::parse(line).at("scene"), "homeScene");
  auto shot = kf::Image::readPng((dir_ / "elsewhere/home.png").string());
  ASSERT_TRUE(shot.ok()) << shot.error().message;
  // The home screen's play button is drawn: gold in the middle of the picture, not an empty sky.
  const uint32_t middle = shot.value().at(shot.value().width / 2 - 40, shot.value().height * 45 / 100);
  EXPECT_GT((middle >> 16) & 0xFF, 0xC0u) << std::hex << middle;

  // Without its data beside it the program says where it looked, rather than reading anything else.
  fs::remove_all(prefix / "share/keyfall");
  EXPECT_EQ(runGame(prefix, "wait 1\n"), 2);
  const std::string err = slurp(dir_ / "elsewhere/err.txt");
  EXPECT_NE(err.find((prefix / "share/keyfall/assets").string()), std::string::npos) << err;
}

}  // namespace
