// What the real program, run headless, records instead of handing it to the desktop: the six start
// reminders, shares from home and from the game-over screen with their exact texts, the alert of a service
// a desktop lacks, and the screenshot written to the documents folder. And the window program's wiring:
// the same sharer over the desktop's browser.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "app/App.h"
#include "keyfall/main/Main.h"
#include "native/Sharer.h"
#include "platform/render/Image.h"
#include "support/HeadlessRun.h"
#include "support/StandInPrograms.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::slurp;

// Written into the settings file and expected in the shared texts, so the tests show that the
// address comes from the settings.
const std::string kPlayStore = "https://play.example/store/apps/details?id=org.keyfall";

class DesktopRecordRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The two stores get different addresses, so a share that picked the App Store page would fail
    // the comparison. The temporary stream closes at the end of the statement, so the file is
    // complete before the program starts.
    std::ofstream(dir / "keyfall.json") << R"({"storeUrls": {"appStore": "https://apps.example/keyfall",
                                                             "googlePlay": ")"
                                        << kPlayStore << R"("}})";
  }

  // The snapshots a script printed; the program's own documents folder is the test's, found as the
  // desktop finds it, in the user-dirs file.
  std::vector<json> run(const std::string& script) {
    fs::create_directories(dir / "config");
    std::ofstream(dir / "config/user-dirs.dirs")
        << "XDG_DOCUMENTS_DIR=\"" << (dir / "documents").string() << "\"\n";
    const testsupport::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
    const testsupport::ScopedEnv documents("XDG_DOCUMENTS_DIR", (dir / "elsewhere").c_str());
    const testsupport::RunResult r = testsupport::runHeadless(
        dir, "--config '" + (dir / "keyfall.json").string() + "' --seed 3 --clock 2026-05-04T09:00:00+02:00",
        script);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.states();
  }

  testsupport::TempFolder folder_;
  // Must stay below folder_: members are initialised in the order they are declared, and this one
  // reads folder_.
  fs::path dir = folder_.path();
};

json share(const std::string& service, const std::string& text, const json& image) {
  return {{"service", service}, {"text", text}, {"image", image}};
}

}  // namespace

TEST_F(DesktopRecordRun, SharesRemindersAndAlertsStayInTheSnapshot) {
  // A Linux system takes the Android branch: the Google Play page; each picture a file of its own, named
  // after the device clock.
  const std::vector<json> s =
      run("wait 130\n"
          "state\n"
          "tap-part homeScene.item1.optionBtn\n"  // the promotion: Twitter
          "wait 2\n"
          "state\n"
          "state\n"
          "tap-part homeScene.playButton\n"
          "wait 60\n"
          "autoplay on\n"
          "wait 600\n"
          "autoplay off\n"
          "wait 900\n"
          "tap-part gameOverScene.shareBtn\n"
          "wait 30\n"
          "tap-part popUpWindow.ttBtn\n"
          "wait 2\n"
          "tap-part gameOverScene.shareBtn\n"
          "wait 30\n"
          "tap-part popUpWindow.fbBtn\n"
          "wait 2\n"
          "tap-part gameOverScene.shareBtn\n"
          "wait 30\n"
          "tap-part popUpWindow.igBtn\n"
          "wait 2\n"
          "state\n");
  ASSERT_EQ(s.size(), 4u);

  const json& start = s[0];
  json expected = json::array();
  const std::string daily = "Come get your daily bonuses and play your favourite songs!";
  const std::vector<std::tuple<int, int, std::string>> reminders = {
      {6, 54000, daily},
      {1, 108000, daily},
      {2, 172800, daily},
      {3, 259200, "Been a while ehh? Time to relax and play your favourite Starlane songs!"},
      {4, 345600, daily},
      {7, 540000, "Come back and unlock new songs, instruments and a lot of other features!"}};
  for (const auto& [id, delay, title] : reminders) {
    expected.push_back({{"id", id},
                        {"title", title},
                        {"ticker", "Starlane"},
                        {"delay", delay},
                        {"scheduledAt", "2026-05-04T09:00:00.000+02:00"}});
  }
  EXPECT_EQ(start["notifications"], expected);
  for (const char* member : {"shares", "opened", "alerts"}) EXPECT_EQ(start[member], json::array()) << member;

  EXPECT_EQ(s[1]["shares"],
            json::array({share("twitter", "Play Keyfall - Starlane edition! #KeyfallStarlane " + kPlayStore,
                               "Keyfall 2026-05-04 09.00.02.jpg")}));
  EXPECT_EQ(s[2]["shares"], json::array()) << "each share is reported once";

  const json& over = s[3];
  ASSERT_EQ(over["scene"], "gameOverScene");
  const int score = over["lastGamePlayedMeta"]["score"];
  ASSERT_GT(score, 0);
  const int song = over["player"]["lastSelectedIndex"];
  const json catalogue = json::parse(slurp(fs::path(KEYFALL_SOURCE_DIR) / "content/songs.json"));
  const std::string title = catalogue.at(song)["title"];
  ASSERT_EQ(over["shares"].size(), 2u);
  const std::string twitterPicture = over["shares"][0]["image"], facebookPicture = over["shares"][1]["image"];
  EXPECT_EQ(over["shares"], json::array({share("twitter",
                                               "I've scored " + std::to_string(score) + " on " + title +
                                                   "! Can you beat me?! #KeyfallStarlane " + kPlayStore,
                                               twitterPicture),
                                         share("facebook", " " + kPlayStore, facebookPicture)}));
  for (const std::string& name : {twitterPicture, facebookPicture})
    EXPECT_TRUE(std::regex_match(name, std::regex("Keyfall 2026-05-04 09\\.00\\.[0-5][0-9]\\.jpg"))) << name;
  EXPECT_NE(twitterPicture, facebookPicture);
  EXPECT_EQ(over["alerts"], json::array({{{"title", "Error"}, {"message", "Instagram not installed."}}}));
  EXPECT_EQ(over["opened"], json::array());
  EXPECT_EQ(over["notifications"].size(), 6u) << "one start, six reminders";

  // The last share's picture: the whole 640 by 1136 screen at 768 pixels wide.
  EXPECT_TRUE(fs::exists(dir / "documents" / twitterPicture));
  auto picture = kf::Image::readJpeg((dir / "documents" / facebookPicture).string());
  ASSERT_TRUE(picture) << picture.error().message;
  EXPECT_EQ(picture.value().width, 768);
  EXPECT_EQ(picture.value().height, 1363);
}

// The window program hands the same sharer the desktop's browser: xdg-open gets the addresses.
TEST(WindowProgramServices, TheSharerOpensAddressesThroughXdgOpen) {
  testsupport::Programs programs;
  programs.add("xdg-open");
  const fs::path dir = programs.dir();
  std::ofstream(dir / "keyfall.json") << R"({"storeUrls": {"googlePlay": ")" << kPlayStore << R"("}})";
  // No user-dirs file: the session's variable names the documents folder.
  const testsupport::ScopedEnv config("XDG_CONFIG_HOME", dir.c_str());
  const testsupport::ScopedEnv documents("XDG_DOCUMENTS_DIR", (dir / "documents").c_str());
  const testsupport::ScopedEnv noSession("XDG_RUNTIME_DIR", nullptr);
  AppOptions options;
  options.dataDir = (dir / "data").string();
  options.configPath = (dir / "keyfall.json").string();
  options.os = "Linux 6.1 x86_64";
  auto app = App::create(options);
  ASSERT_TRUE(app) << app.error().message;
  Main& shell = app.value()->shell();
  EXPECT_EQ(app.value()->headlessRecord(), nullptr);
  shell.sharer->openStoreUrl(false);
  shell.shareOnTwitter(true);
  const auto calls = programs.waitForCalls(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"xdg-open", kPlayStore}));
  EXPECT_EQ(calls[1][1].rfind("https://twitter.com/intent/tweet?text=Play%20Keyfall", 0), 0u) << calls[1][1];
  ASSERT_TRUE(fs::is_directory(dir / "documents"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "documents"), fs::directory_iterator()), 1);
}
