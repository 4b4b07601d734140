// Runs the real program headless, as outside drivers do, and checks what it prints and writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/HeadlessRun.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunResult;
using testsupport::slurp;

// Pins down what an outside driver can rely on: the exit status, snapshots on standard output,
// errors and the log on standard error, and the save, identity and pictures left on disk. A test
// builds a script, hands it to run() and checks the status, out and err that come back; states()
// gives the printed snapshots in order. Runs within one test share the folder `dir`, so the save
// in dir/data carries over to the next run unless the test deletes it first. GoogleTest builds a
// new fixture for each test, so no save passes between tests.
class HeadlessRun : public ::testing::Test {
 protected:
  // `environment`: assignments put before the command, e.g. "KEYFALL_LOG=1 ".
  RunResult run(const std::string& args, const std::string& script, const std::string& environment = "") {
    return testsupport::runHeadless(dir, "--seed 7 --clock 2026-12-23T10:00:00+00:00 " + args, script,
                                    environment);
  }

  // Must stay declared before `dir`: members are initialised in declaration order, and `dir` takes
  // its path from this one.
  testsupport::TempFolder folder_;
  fs::path dir = folder_.path();
};

// Home is reached at frame 101, which is why the tests below that need the home screen wait 110
// frames or more.
TEST_F(HeadlessRun, LoadingHandsOverToHomeInTheFrameTheBarIsFull) {
  RunResult r = run("", "wait 100\nstate\nwait 1\nstate\n");
  ASSERT_EQ(r.status, 0) << r.err;
  auto s = r.states();
  ASSERT_EQ(s.size(), 2u) << r.out;
  EXPECT_EQ(s[0]["scene"], "loadingScene");
  EXPECT_EQ(s[0]["frame"], 100);
  EXPECT_EQ(s[1]["scene"], "homeScene");
  EXPECT_EQ(s[1]["frame"], 101);
}

TEST_F(HeadlessRun, SameSeedAndScriptReplayExactly) {
  const std::string script = "wait 30\nstate\ninspect disco\nwait 90\ntap 384 600\nwait 5\nstate\n";
  RunResult a = run("", script);
  fs::remove_all(dir / "data");  // the second run starts from the same fresh save
  RunResult b = run("", script);
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out, b.out);
}

// The README's own `keyfall --headless --seed 7`, run in two homes: each default data folder gets an
// identity of its own, never the seed's, which the window would find there and key its cloud save by.
// With --data-dir the seed still makes the identity, so a replay stays exact.
TEST_F(HeadlessRun, TheSeedMakesTheIdentityOnlyInADataFolderOfTheRunsOwn) {
  // Keeps the first line only; with no newline, find gives npos and substr returns the whole text.
  auto identityIn = [](const fs::path& data) {
    const std::string text = slurp(data / "player-identity");
    return text.substr(0, text.find('\n'));
  };
  std::vector<std::string> homes;
  for (const char* home : {"home1", "home2"}) {
    const fs::path at = dir / home;
    fs::create_directories(at);
    // Both XDG variables are unset so that the default data folder falls under the given HOME;
    // with them set, the run could use the folders of whoever runs the tests.
    const std::string cmd = "env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME='" + at.string() + "' " +
                            KEYFALL_BINARY_DIR + "/keyfall --headless --seed 7 --frames 5 > /dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    homes.push_back(identityIn(at / ".local/share/keyfall"));
    EXPECT_EQ(homes.back().size(), 32u) << home;
  }
  EXPECT_NE(homes[0], homes[1]);

  std::vector<std::string> own;
  for (int i = 0; i < 2; ++i) {
    // Without this the second run could simply read back the identity the first one stored, and
    // the comparison would not show that the seed makes it.
    fs::remove_all(dir / "data");
    ASSERT_EQ(run("", "wait 5\n").status, 0);
    own.push_back(identityIn(dir / "data"));
  }
  EXPECT_EQ(own[0], own[1]);
  EXPECT_EQ(own[0].size(), 32u);
  // The same seed 7 was used in home1, so a difference here shows that the default folder's
  // identity did not come from the seed.
  EXPECT_NE(own[0], homes[0]);
}

// Reads four bytes, highest first; the caller must make sure that at + 3 is inside the string. The
// cast to uint8_t comes first because char may be signed: 640 is stored as 00 00 02 80, and a
// sign-extended 0x80 would turn the result into 0xFFFFFF80 instead of 2 * 256 + 128.
uint32_t be32(const std::string& s, size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
         (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

TEST_F(HeadlessRun, ScreenshotsHaveTheScreensSize) {
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{640, 1136}, {768, 1024}, {1080, 1920}}) {
    const fs::path png = dir / ("shot-" + std::to_string(w) + ".png");
    RunResult r = run("--screen " + std::to_string(w) + "x" + std::to_string(h),
                      "wait 20\nscreenshot " + png.string() + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = slurp(png);
    // A PNG starts with an 8-byte signature, then the header chunk's length and type at 8 and 12,
    // its width at 16 and its height at 20. The height's last byte is at 23, so this check must
    // stop the test before be32 reads a short file.
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    EXPECT_EQ(be32(bytes, 16), uint32_t(w));
    EXPECT_EQ(be32(bytes, 20), uint32_t(h));
  }
}

TEST_F(HeadlessRun, ScreenshotsOnlyTakePngNamesAndReplaceOnlyPngFiles) {
  const std::string png = "\x89PNG\r\n\x1a\n";
  struct Case {
    const char* name;
    const char* existing;  // content already there; null for no file
    bool written;
  };
  // The extension counts in either case, and a file already there is judged by its content:
  // old.png may be replaced because it begins with the PNG signature, while notes.png and
  // empty.png do not and are refused despite their names.
  const Case cases[] = {
      {"new.png", nullptr, true},
      {"upper.PNG", nullptr, true},
      {"old.png", "\x89PNG\r\n\x1a\n and the rest of an older picture", true},
      {"shot.jpg", nullptr, false},
      {"no-extension", nullptr, false},
      {"notes.png", "my notes, not a picture", false},
      {"empty.png", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / c.name;
    // Null and "" differ: null leaves no file, "" creates an empty one. The temporary stream
    // closes at the end of the statement, so the content is on disk before the program starts.
    if (c.existing) std::ofstream(file, std::ios::binary) << c.existing;
    RunResult r = run("", "wait 2\nscreenshot " + file.string() + "\nstate\n");
    if (c.written) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(slurp(file).substr(0, 8), png);
      // old.png already passes the signature check above with its 41 bytes, so only the size shows
      // that a new picture took its place.
      EXPECT_GT(slurp(file).size(), 100u);
    } else {
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err.rfind("error: line 2: screenshot: ", 0), 0u) << r.err;
      EXPECT_TRUE(r.out.empty()) << "nothing after the bad line runs";
      if (c.existing) {
        EXPECT_EQ(slurp(file), c.existing);
      } else {
        EXPECT_FALSE(fs::exists(file));
      }
    }
  }
  // A folder of that name is no file to replace either.
  fs::create_directories(dir / "folder.png");
  EXPECT_EQ(run("", "screenshot " + (dir / "folder.png").string() + "\n").status, 2);
}

TEST_F(HeadlessRun, BadLinesStopWithStatusTwoAndTheLineNumber) {
  struct Case {
    const char* script;
    const char* expected;
  };
  for (const Case& c : {Case{"wait 1\nbogus 3\nstate\n", "error: line 2: "},
                        Case{"wait 1\n\n# note\ntap-part noSuchPart\n", "error: line 4: "},
                        Case{"inspect nowhere.disco\n", "error: line 1: "},
                        Case{"wait 120\ntap-part levelContainer.plusBtn\n", "error: line 2: "},  // hidden
                        Case{"set hearts \"many\"\n", "error: line 1: "}}) {
    RunResult r = run("", c.script);
    EXPECT_EQ(r.status, 2) << c.script;
    EXPECT_EQ(r.err.rfind(c.expected, 0), 0u) << r.err;
    EXPECT_EQ(r.out.find("\"scene\""), std::string::npos) << "nothing after the bad line runs";
  }
}

// The home screen's strip pushed up: its play button is still visible, but above the screen, where a tap
// would press nothing.
TEST_F(HeadlessRun, TapPartRefusesAPartOffTheScreen) {
  // The expected text follows from the 640 by 1136 screen: at 768 units wide it is 768 * 1136 /
  // 640 = 1363 units high, and with its bottom at 1024 its top is at -339. The button's centre at
  // -438 is 99 units above that. A change to the home layout or to how far the drag scrolls
  // changes these numbers.
  RunResult r = run("", "wait 130\ndrag 384 900 384 100 10\nwait 60\ntap-part homeScene.playButton\nstate\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(
      r.err,
      "error: line 4: tap-part: \"homeScene.playButton\" is off the screen: its centre is at 384, -438, the "
      "screen shows x 0 to 768, y -339 to 1024\n");
  EXPECT_EQ(r.out.find("\"scene\""), std::string::npos);
}

TEST_F(HeadlessRun, InspectDescribesAPart) {
  RunResult r = run("", "wait 2\ninspect loadingBar.filling\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // The false turns exceptions off: malformed output becomes a discarded value, which the next
  // check reports together with the output.
  auto j = nlohmann::json::parse(r.out.substr(0, r.out.find('\n')), nullptr, false);
  ASSERT_TRUE(j.is_object()) << r.out;
  EXPECT_EQ(j["name"], "filling");
  EXPECT_FLOAT_EQ(j["scaleX"].get<float>(), 0.02f);
  EXPECT_EQ(j["visible"], true);
}

// On the home screen the counters carry hidden parts: the level counter's own label and plus button, and
// each counter's add-on tag while nothing counts down.
TEST_F(HeadlessRun, InspectAnswersForHiddenPartsAndFailsOnlyWhereNothingMatches) {
  struct Case {
    const char* path;
    bool visible;
    const char* text;  // null for a part that is not a text field
  };
  const Case cases[] = {
      {"levelContainer.label", true, "1"},  // the visible match wins over the hidden label drawn below it
      {"levelContainer.plusBtn", false, nullptr},
      {"notesContainer.addOn.label", false, "00:00"},  // under a hidden ancestor
  };
  std::string script = "wait 120\n";
  for (const Case& c : cases) script += std::string("inspect ") + c.path + "\n";
  script += "inspect notesContainer.nothing\nstate\n";
  RunResult r = run("", script);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("error: line 5: ", 0), 0u) << r.err;
  // Output printed before the failing line is kept, one line per inspect in the order of the
  // cases.
  std::istringstream out(r.out);
  for (const Case& c : cases) {
    std::string line;
    ASSERT_TRUE(std::getline(out, line)) << c.path << "\n" << r.err;
    auto j = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(j.is_object()) << line;
    EXPECT_EQ(j["visible"], c.visible) << c.path;
    EXPECT_EQ(j["text"], c.text ? nlohmann::json(c.text) : nlohmann::json(nullptr)) << c.path;
  }
  EXPECT_TRUE(r.states().empty()) << "nothing after the missing path runs";
}

// Members whose subject the game does not have keep their empty form, so a driver can rely on the keys.
TEST_F(HeadlessRun, AFirstStartSnapshotHasEveryMember) {
  RunResult r = run("", "wait 120\nstate\n");
  ASSERT_EQ(r.status, 0) << r.err;
  auto s = r.states();
  ASSERT_EQ(s.size(), 1u);
  const nlohmann::json& j = s[0];
  // `j` is const, and operator[] on a const object must not be given a missing key, so contains
  // has to come first.
  for (const char* name : {"list", "wheel"}) EXPECT_TRUE(j.contains(name) && j[name].is_null()) << name;
  // A missing key gives the null default, which is not equal to an empty array, so absence fails
  // as well as content.
  for (const char* name : {"shares", "opened", "alerts"})
    EXPECT_EQ(j.value(name, nlohmann::json()), nlohmann::json::array()) << name;
  EXPECT_EQ(j["notifications"].size(), 6u) << "the start reminders";
  for (const char* name : {"userObjectID", "objectID", "isGameNotUpdated", "hasInitialized"})
    EXPECT_TRUE(j["cloud"].contains(name)) << name;
  EXPECT_EQ(j["cloud"]["requests"], nlohmann::json::array());
  for (const char* name : {"counter", "times", "banner", "rewardedVideoReady"})
    EXPECT_TRUE(j["ads"].contains(name)) << name;
  EXPECT_EQ(j["ads"]["networks"][0], "AdMob");
  EXPECT_EQ(j["ads"]["showing"], nullptr);
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(j["notes"].empty()) << "the home screen's cue";
  for (const auto& note : j["notes"]) EXPECT_EQ(note["voice"], "keyfall.piano1") << note;
}

TEST_F(HeadlessRun, ABrokenSettingsFileIsNamedAndNothingRuns) {
  const fs::path config = dir / "keyfall.json";
  // In turn: a syntax error, a wrong type for a known key, a misspelt key, and valid JSON that is
  // not an object. An unknown key stops the run instead of being ignored.
  for (const char* text : {"{ not json", "{\"frameRate\": \"fast\"}", "{\"frameRte\": 60}", "[1, 2]"}) {
    std::ofstream(config) << text;
    RunResult r = run("--config '" + config.string() + "'", "state\n");
    EXPECT_EQ(r.status, 2) << text;
    EXPECT_NE(r.err.find(config.string()), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
}

TEST_F(HeadlessRun, TheLogGoesToStandardErrorOnlyWhenAskedFor) {
  struct Case {
    const char* environment;
    const char* args;
    bool logged;
  };
  // KEYFALL_LOG=0 leaves the log off, so it is the variable's value that decides, not merely its
  // being set.
  for (const Case& c : {Case{"", "", false}, Case{"", "--log", true}, Case{"KEYFALL_LOG=1 ", "", true},
                        Case{"KEYFALL_LOG=0 ", "", false}}) {
    SCOPED_TRACE(std::string(c.environment) + c.args);
    fs::remove_all(dir / "data");
    RunResult r = run(c.args, "wait 5\nstate\n", c.environment);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("INITIALIZING ADMOB...\n") != std::string::npos, c.logged) << r.err;
    EXPECT_EQ(r.states().size(), 1u) << "standard output stays the runner's";
    EXPECT_EQ(r.out.find("INITIALIZING ADMOB"), std::string::npos);
  }
}

// The data folder is deliberately not deleted between the runs. The second script never sets
// notes, so 123 can come only from the save, and as no frames follow the set, the value must reach
// the disk by the time the first run ends.
TEST_F(HeadlessRun, TheSaveSurvivesARestart) {
  RunResult first = run("", "wait 110\nset notes 123\nstate\n");
  ASSERT_EQ(first.status, 0) << first.err;
  RunResult second = run("", "wait 110\nstate\n");
  ASSERT_EQ(second.status, 0) << second.err;
  auto s = second.states();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0]["player"]["notes"], 123);
}

}  // namespace
