#pragma once
// Shared set-up for the round's tests: a runtime with a chosen screen and system, the artwork, a clean
// registry and note player, and the taps a player makes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "keyfall/music/MMLManager.h"
#include "keyfall/music/Songs.h"
#include "keyfall/round/Game.h"
#include "lumen/DynEvent.h"
#include "native/Screen.h"
#include "platform/Runtime.h"
#include "support/GameState.h"

namespace roundtest {

// A song record with the round settings most tests use: B = 8, speed 20 (+3 per pass).
inline SongRecord song(std::string_view mml, int base = 8, int limit = 16, bool halfNotes = false) {
  SongRecord r;
  r.title = "Test Song";
  r.artist = "Test Artist";
  r.type = "pricingTypeFree";
  r.price = 0;
  r.initialTileSpeed = 20;
  r.speedIncrease = 3;
  r.longNoteLimit = limit;
  r.shouldUseSmartNote = true;
  r.baseSmartNoteLength = base;
  r.allowHalfNote = halfNotes;
  r.mml = mml;
  return r;
}

struct ScreenShape {
  int width = 768;
  int height = 1024;
  std::string os = "Linux 6.1 x86_64";
};

class RoundFixture : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::resetGameState(); }
  void TearDown() override {
    if (game) game->destroyScene();
    game.reset();
    DynEvent::stopAllEventListeners();
    runtime.reset();
  }

  void makeRuntime(const ScreenShape& shape = {}, uint64_t seed = 3) {
    game.reset();
    runtime.reset();
    kf::Runtime::Options o;
    o.seed = seed;
    o.device.screenWidth = shape.width;
    o.device.screenHeight = shape.height;
    o.device.osDescription = shape.os;
    runtime = std::make_unique<kf::Runtime>(o);
    // A desktop keeps the size it had; tests start every desktop from the phone size.
    Screen::state.customX = 640;
    Screen::state.customY = 1136;
  }

  Game& start(const SongRecord& record, const ScreenShape& shape = {}, uint64_t seed = 3) {
    song_ = record;
    makeRuntime(shape, seed);
    game = std::make_shared<Game>(song_, 0);
    runtime->stage().addChild(game);
    game->buildScene();
    MMLManager::takeStartedNotes();
    return *game;
  }

  void frames(int n) {
    for (int i = 0; i < n; ++i) runtime->step();
  }
  void down(float x, float y, int id = 0) { runtime->stage().touchDown({x, y}, id); }
  void up(float x, float y, int id = 0) { runtime->stage().touchUp({x, y}, id); }
  void tap(float x, float y, int id = 0) {
    down(x, y, id);
    up(x, y, id);
  }
  // A tap in the middle of a tile's bottom row, moved sideways by dx.
  void tapTile(const Tile& t, float dx = 0, int id = 0) {
    tap(t.x + dx, t.y - static_cast<float>(game->tileHeight()) / 2, id);
  }
  Tile& slot(int i) { return *game->tiles[static_cast<size_t>(i)]; }
  Tile& expected() { return slot(game->nextTileIndex); }
  void tapStart() { tapTile(slot(0)); }
  // Runs frames until the condition holds (or the limit passes); the number of frames run.
  template <class Condition>
  int runUntil(Condition done, int limit = 20000, bool autoplay = false) {
    int n = 0;
    while (!done() && n < limit) {
      if (autoplay && game) game->autoplayStep();
      runtime->step();
      ++n;
    }
    return n;
  }

  std::unique_ptr<kf::Runtime> runtime;
  std::shared_ptr<Game> game;

 private:
  SongRecord song_;
};

}  // namespace roundtest
