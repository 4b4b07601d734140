// Keys and controller buttons through the runner's commands, as a driver at a keyboard sends them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "app/App.h"
#include "app/Runner.h"
#include "backend/KeyMap.h"
#include "support/GameState.h"
#include "support/TempFolder.h"

namespace {

using nlohmann::json;

// The game and its runner in this process, the runner's output read back after every command.
class KeysRun : public ::testing::Test {
 protected:
  void start(const std::string& settings = "") {
    testsupport::resetGameState();
    AppOptions options;
    options.headless = true;
    options.dataDir = (folder_.path() / "data").string();
    options.seed = 3;
    options.clock = "2026-05-04T09:00:00+00:00";
    if (!settings.empty()) {
      options.configPath = (folder_.path() / "keyfall.json").string();
      std::ofstream(options.configPath) << settings;
    }
    auto made = App::create(options);
    ASSERT_TRUE(made) << made.error().message;
    app_ = made.release_value();
    out_ = open_memstream(&outBuffer_, &outSize_);
    err_ = open_memstream(&errBuffer_, &errSize_);
    runner_ = std::make_unique<Runner>(*app_, out_, err_);
  }
  void TearDown() override {
    runner_.reset();
    app_.reset();
    testsupport::resetGameState();
    if (out_) std::fclose(out_);
    if (err_) std::fclose(err_);
    std::free(outBuffer_);
    std::free(errBuffer_);
    out_ = err_ = nullptr;
    outBuffer_ = errBuffer_ = nullptr;
    outSize_ = errSize_ = 0;
  }

  // Runs script lines; the status the runner returns.
  int run(const std::string& script) {
    std::istringstream in(script);
    return runner_->runScript(in);
  }
  json state() {
    const size_t from = outSize_;
    EXPECT_EQ(run("state\n"), 0);
    return json::parse(std::string(outBuffer_ + from, outSize_ - from));
  }
  json inspect(const std::string& path) {
    const size_t from = outSize_;
    EXPECT_EQ(run("inspect " + path + "\n"), 0) << errors();
    return json::parse(std::string(outBuffer_ + from, outSize_ - from));
  }
  std::string errors() {
    std::fflush(err_);
    return {errBuffer_, errSize_};
  }

  std::unique_ptr<App> app_;
  std::unique_ptr<Runner> runner_;

 private:
  testsupport::TempFolder folder_;
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
  char* outBuffer_ = nullptr;
  size_t outSize_ = 0;
  char* errBuffer_ = nullptr;
  size_t errSize_ = 0;
};

const json* tileInSlot(const json& round, int slot) {
  for (const json& t : round["tiles"])
    if (t["slot"] == slot) return &t;
  return nullptr;
}

// A whole round by keys alone: each expected tile gets its column's key once it is well on the screen,
// a long tile's key is held until the tile has fallen its own height past where it was pressed, so
// that the hold covers it. The three default layouts take turns, so a column can be pressed again
// while its long tile is still held.
TEST_F(KeysRun, ARoundIsPlayedToItsFourthPassByKeysAlone) {
  start();
  ASSERT_EQ(run("wait 130\ntap-part homeScene.playButton\nwait 60\n"), 0) << errors();
  const std::array<std::array<const char*, 4>, 3> layouts = {{
      {"D", "F", "J", "K"},
      {"Left", "Down", "Up", "Right"},
      {"1", "2", "3", "4"},
  }};
  struct Held {
    std::string key;
    int slot = -1;
    float releaseAt = 0;  // the tile's top edge past this: the hold has covered it
  };
  std::vector<Held> held;
  std::set<std::string> down;
  int frames = 0;
  int holdsCompleted = 0;
  json s = state();
  ASSERT_EQ(s["scene"], "gameScene");
  for (; frames < 40000; ++frames) {
    const json& round = s["round"];
    ASSERT_TRUE(round.is_object()) << "lost after " << frames << " frames: " << s["lastGamePlayedMeta"];
    if (round["stars"] == 3 && round["state"] == "Playing" && round["notePointer"].get<int>() > 8) break;
    std::string script;
    for (auto it = held.begin(); it != held.end();) {
      const json* t = tileInSlot(round, it->slot);
      if (!t || (*t)["y"].get<float>() - (*t)["height"].get<float>() > it->releaseAt) {
        script += "key-up " + it->key + "\n";
        down.erase(it->key);
        ++holdsCompleted;
        it = held.erase(it);
      } else {
        ++it;
      }
    }
    const int next = round["nextTileIndex"];
    const json* t = next >= 0 ? tileInSlot(round, next) : nullptr;
    if (round["state"] != "Transiting" && t && !(*t)["touched"].get<bool>() && !(*t)["dummy"].get<bool>() &&
        (*t)["y"].get<float>() > 300) {
      const int column = (*t)["column"];
      std::string key;
      for (const auto& layout : layouts)
        if (key.empty() && !down.count(layout[static_cast<size_t>(column)]))
          key = layout[static_cast<size_t>(column)];
      ASSERT_FALSE(key.empty()) << "every layout's key of column " << column << " is held";
      script += "key-down " + key + "\n";
      if ((*t)["picture"] == 3) {
        held.push_back({key, next, (*t)["y"].get<float>() + 30});
        down.insert(key);
      } else {
        script += "key-up " + key + "\n";
      }
    }
    script += "wait 1\n";
    ASSERT_EQ(run(script), 0) << errors();
    s = state();
  }
  ASSERT_LT(frames, 40000) << "the fourth pass never came";
  EXPECT_EQ(s["round"]["stars"], 3);
  EXPECT_GT(holdsCompleted, 0) << "the song has long tiles, held by keys";
}

// Every key and button of the four columns, and the keys that play none.
TEST(KeyMapTest, TheDefaultLayoutsAndTheController) {
  const kf::KeyMap map;
  struct Case {
    const char* name;
    int column;
    kf::KeyRole role;
  };
  using kf::KeyRole;
  std::set<int> ids;
  for (const Case& c :
       {Case{"D", 0, KeyRole::None}, Case{"F", 1, KeyRole::None}, Case{"J", 2, KeyRole::None},
        Case{"K", 3, KeyRole::None}, Case{"Left", 0, KeyRole::None}, Case{"Down", 1, KeyRole::Down},
        Case{"Up", 2, KeyRole::Up}, Case{"Right", 3, KeyRole::None}, Case{"1", 0, KeyRole::None},
        Case{"2", 1, KeyRole::None}, Case{"3", 2, KeyRole::None}, Case{"4", 3, KeyRole::None},
        Case{"A", -1, KeyRole::None}, Case{"Return", -1, KeyRole::Confirm},
        Case{"Keypad Enter", -1, KeyRole::Confirm}, Case{"Space", -1, KeyRole::Confirm},
        Case{"PageUp", -1, KeyRole::PageUp}, Case{"PageDown", -1, KeyRole::PageDown}}) {
    SCOPED_TRACE(c.name);
    const auto code = kf::KeyMap::keyFromName(c.name);
    ASSERT_TRUE(code);
    const kf::KeyPress press = map.key(*code);
    EXPECT_EQ(press.column, c.column);
    EXPECT_EQ(press.role, c.role);
    EXPECT_EQ(press.source, kf::KeySource::Keyboard);
    EXPECT_GE(press.touchId, kf::KeyMap::kKeyTouchBase);
    EXPECT_TRUE(ids.insert(press.touchId).second) << "each key has a touch id of its own";
  }
  for (const Case& c :
       {Case{"x", 0, KeyRole::None}, Case{"a", 1, KeyRole::Confirm}, Case{"y", 2, KeyRole::None},
        Case{"b", 3, KeyRole::Back}, Case{"dpleft", 0, KeyRole::None}, Case{"dpdown", 1, KeyRole::Down},
        Case{"dpup", 2, KeyRole::Up}, Case{"dpright", 3, KeyRole::None}, Case{"start", -1, KeyRole::None}}) {
    SCOPED_TRACE(c.name);
    const auto button = kf::KeyMap::padButtonFromName(c.name);
    ASSERT_TRUE(button);
    const kf::KeyPress press = kf::KeyMap::padButton(0, *button);
    EXPECT_EQ(press.column, c.column);
    EXPECT_EQ(press.role, c.role);
    EXPECT_EQ(press.source, kf::KeySource::Pad);
    EXPECT_TRUE(ids.insert(press.touchId).second);
    EXPECT_NE(kf::KeyMap::padButton(1, *button).touchId, press.touchId)
        << "a second controller is other fingers";
  }
  EXPECT_EQ(map.keyLabels(), (std::array<std::string, 4>{"D", "F", "J", "K"}));
}

// The settings file's four keys play the columns beside the defaults; a bad list is one line naming
// what is wrong, and nothing runs.
TEST_F(KeysRun, TheSettingsFileAddsFourKeys) {
  start(R"({"keys": {"columns": ["Q", "W", "O", "P"]}})");
  EXPECT_EQ(app_->settings().keys.keyLabels(), (std::array<std::string, 4>{"Q", "W", "O", "P"}));
  ASSERT_EQ(run("wait 130\ntap-part homeScene.playButton\nwait 60\n"), 0) << errors();
  const json round = state()["round"];
  const int column = (*tileInSlot(round, round["nextTileIndex"]))["column"];
  ASSERT_EQ(run(std::string("key-down ") + "QWOP"[column] + "\nwait 1\n"), 0) << errors();
  EXPECT_EQ(state()["round"]["state"], "Playing");
}

TEST(KeySettings, ABadListIsNamedInOneLine) {
  testsupport::TempFolder folder;
  struct Case {
    const char* columns;
    const char* error;
  };
  for (const Case& c : {Case{R"(["D", "F", "J"])", R"("keys.columns": four key names)"},
                        Case{R"(["D", "F", "J", "Nope"])", R"("keys.columns": "Nope" is not a key)"},
                        Case{R"(["A", "S", "A", "L"])", R"("keys.columns": "A" is named twice)"},
                        Case{R"(["Escape", "S", "K", "L"])", R"("keys.columns": "Escape" is kept for Back)"},
                        Case{R"("DFJK")", R"("keys.columns" must be a list of four key names)"}}) {
    SCOPED_TRACE(c.columns);
    const auto path = folder.path() / "keyfall.json";
    std::ofstream(path) << R"({"keys": {"columns": )" << c.columns << "}}";
    AppOptions options;
    options.headless = true;
    options.dataDir = (folder.path() / "data").string();
    options.configPath = path.string();
    auto made = App::create(options);
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().message.find(c.error), std::string::npos) << made.error().message;
    EXPECT_EQ(made.error().message.find('\n'), std::string::npos);
  }
}

// A controller's button plays its column; a key or button held is not pressed again.
TEST_F(KeysRun, AControllerButtonPlaysItsColumnAndHeldKeysDoNotRepeat) {
  start();
  ASSERT_EQ(run("wait 130\ntap-part homeScene.playButton\nwait 60\n"), 0) << errors();
  json round = state()["round"];
  const std::array<const char*, 4> buttons = {"x", "a", "y", "b"};
  const int start = (*tileInSlot(round, round["nextTileIndex"]))["column"];
  ASSERT_EQ(run(std::string("pad-down ") + buttons[static_cast<size_t>(start)] + "\nwait 1\n"), 0)
      << errors();
  round = state()["round"];
  EXPECT_EQ(round["state"], "Playing");
  // The same button again without its release: no second press, so no wrong tap on the next row.
  ASSERT_EQ(run(std::string("pad-down ") + buttons[static_cast<size_t>(start)] + "\nwait 1\n"), 0);
  EXPECT_TRUE(state()["round"].is_object()) << "not lost";
  EXPECT_EQ(state()["round"]["score"], 0);
}

// Around the round Space and Enter press the main button of the window or the scene, Escape is Back,
// and a controller's A and B are Enter and Escape.
TEST_F(KeysRun, TheMainButtonKeysOnEachScene) {
  // The inbox's envelope is on the screen once the home strip is pushed up; with the window gone and the
  // strip down again, so is play.
  const std::string inbox = "wait 200\ndrag 384 900 384 100 10\nwait 40\ntap-part homeScene.envelope\n";
  const std::string stripDown = "wait 40\ndrag 384 300 384 1000 10\nwait 40\n";
  struct Case {
    const char* what;
    std::string script;
    const char* scene;
    bool windowOpen;
  };
  for (const Case& c : {
           Case{"home: play", "wait 200\nkey-down Return\nkey-up Return\nwait 60\n", "gameScene", false},
           Case{"home: the controller's A", "wait 200\npad-down a\npad-up a\nwait 60\n", "gameScene", false},
           Case{"the window's OK", inbox + "wait 40\nkey-down Space\nwait 40\n", "homeScene", false},
           Case{"Escape closes the window", inbox + "wait 40\nkey-down Escape\nwait 40\n", "homeScene",
                false},
           Case{"the controller's B closes it", inbox + "wait 40\npad-down b\nwait 40\n", "homeScene", false},
           Case{"a window open takes the key, not the scene behind it",
                inbox + "wait 40\nkey-down Space\nkey-up Space\n" + stripDown + "key-down Space\nwait 60\n",
                "gameScene", false},
           Case{"keys the scene has no use for", "wait 200\nkey-down A\nkey-down D\nkey-down Down\nwait 60\n",
                "homeScene", false},
       }) {
    SCOPED_TRACE(c.what);
    start();
    ASSERT_EQ(run(c.script), 0) << errors();
    const json s = state();
    EXPECT_EQ(s["scene"], c.scene);
    EXPECT_EQ(s["popup"].is_object(), c.windowOpen) << s["popup"];
    TearDown();
  }
  // Game over: play again. The round is lost on the key beside the start tile's.
  start();
  ASSERT_EQ(run("wait 200\ntap-part homeScene.playButton\nwait 60\n"), 0) << errors();
  const json round = state()["round"];
  const int wrong = ((*tileInSlot(round, round["nextTileIndex"]))["column"].get<int>() + 1) % 4;
  ASSERT_EQ(run(std::string("key-down ") + "DFJK"[wrong] + "\nwait 500\n"), 0) << errors();
  ASSERT_EQ(state()["scene"], "gameOverScene");
  ASSERT_EQ(run("wait 400\nkey-down Space\nwait 60\n"), 0) << errors();
  EXPECT_EQ(state()["scene"], "gameScene");
}

// On the song list the arrows move it an entry, the page keys a window less an entry, and Enter plays
// the song in the middle of the window when it is owned.
TEST_F(KeysRun, TheListKeysScrollTheSongsAndEnterPlaysTheOneInTheMiddle) {
  start();
  ASSERT_EQ(run("wait 200\ntap-part bottomBar.musicButton\nwait 30\n"), 0) << errors();
  const json top = state()["list"];
  ASSERT_TRUE(top.is_object());
  ASSERT_EQ(run("key-down PageDown\nkey-up PageDown\nwait 80\n"), 0);
  const json paged = state()["list"];
  ASSERT_EQ(run("key-down Down\nkey-up Down\nwait 80\n"), 0);
  const json down = state()["list"];
  ASSERT_EQ(run("key-down Up\nkey-up Up\nwait 80\n"), 0);
  const json up = state()["list"];
  const double pageTravel = top["y"].get<double>() - paged["y"].get<double>();
  const double entryTravel = paged["y"].get<double>() - down["y"].get<double>();
  EXPECT_GT(pageTravel, 3 * entryTravel);
  EXPECT_GT(entryTravel, 100);
  EXPECT_NEAR(up["y"].get<double>(), paged["y"].get<double>(), 1);
  EXPECT_EQ(up["velocityY"], 0);
  // Up past the top comes back to the top.
  ASSERT_EQ(run("key-down PageUp\nkey-up PageUp\nkey-down PageUp\nwait 150\n"), 0);
  EXPECT_NEAR(state()["list"]["y"].get<double>(), top["y"].get<double>(), 1);
  // At the top the middle of the window shows the third song, owned from the start.
  ASSERT_EQ(run("key-down Return\nwait 60\n"), 0);
  const json played = state();
  EXPECT_EQ(played["scene"], "gameScene");
  EXPECT_EQ(played["player"]["lastSelectedIndex"], 2);
}

// The first round played from the keyboard shows its keys over the start tile until the first press;
// the next round does not, not even after a restart, until the keys change; a controller's buttons
// are a layout of their own; a player on the mouse never sees it.
TEST_F(KeysRun, TheHintShowsEachLayoutOnce) {
  auto hint = [&] { return inspect("gameScene.keyHint")["visible"].get<bool>(); };
  auto labels = [&] {
    std::string shown;
    for (int i = 0; i < 4; ++i)
      shown += inspect("keyHint.key" + std::to_string(i) + ".label")["text"].get<std::string>();
    return shown;
  };
  auto startColumn = [&] {
    const json round = state()["round"];
    return (*tileInSlot(round, round["nextTileIndex"]))["column"].get<int>();
  };
  start();
  ASSERT_EQ(run("wait 200\ntap-part homeScene.playButton\nwait 60\n"), 0) << errors();
  EXPECT_FALSE(hint()) << "the mouse started the round";
  TearDown();

  start();
  ASSERT_EQ(run("wait 200\nkey-down Return\nwait 60\n"), 0) << errors();
  ASSERT_TRUE(hint());
  EXPECT_EQ(labels(), "DFJK");
  ASSERT_EQ(run(std::string("key-down ") + "DFJK"[startColumn()] + "\nwait 30\n"), 0);
  EXPECT_FALSE(hint()) << "the first press fades it";
  TearDown();

  start();
  ASSERT_EQ(run("wait 200\nkey-down Space\nwait 60\n"), 0) << errors();
  EXPECT_FALSE(hint()) << "shown once on this device";
  TearDown();

  start();
  ASSERT_EQ(run("wait 200\npad-down a\nwait 60\n"), 0) << errors();
  ASSERT_TRUE(hint()) << "the controller's layout is another";
  EXPECT_EQ(labels(), "XAYB");
  TearDown();

  start(R"({"keys": {"columns": ["Q", "W", "O", "P"]}})");
  ASSERT_EQ(run("wait 200\nkey-down Return\nwait 60\n"), 0) << errors();
  ASSERT_TRUE(hint()) << "the keys changed";
  EXPECT_EQ(labels(), "QWOP");
}

TEST_F(KeysRun, BadKeyLinesAreErrors) {
  struct Case {
    const char* line;
    const char* error;
  };
  for (const Case& c : {Case{"key-down Nope", R"(key-down: "Nope" is not a key)"},
                        Case{"key-up", "key-up: expects a key NAME"},
                        Case{"pad-down z", R"(pad-down: "z" is not a controller button)"},
                        Case{"pad-up", "pad-up: expects a controller BUTTON"}}) {
    SCOPED_TRACE(c.line);
    start();
    EXPECT_EQ(run(std::string(c.line) + "\n"), 2);
    EXPECT_NE(errors().find(c.error), std::string::npos) << errors();
    TearDown();
  }
}

}  // namespace
