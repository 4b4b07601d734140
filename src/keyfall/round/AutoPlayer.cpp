#include "keyfall/round/AutoPlayer.h"

#include <algorithm>

#include "keyfall/round/Game.h"
#include "native/Screen.h"
#include "platform/Runtime.h"

bool AutoPlayer::ready(const Game& game, const Tile& tile) {
  const float top = -game.additionalHeight();
  // A tile taller than the screen is taken once it stands a row above the bottom edge.
  const float shown =
      std::min(static_cast<float>(tile.totalHeight), game.playFieldHeight() - game.tileHeight());
  return tile.y - shown >= top && tile.y <= Screen::originalY;
}

int AutoPlayer::freeTouch(const Game& game) const {
  const int last = game.usesPointer() ? 1 : TOUCHES;
  for (int id = 0; id < last; ++id) {
    if (!holds_[static_cast<size_t>(id)].tile) return id;
  }
  return -1;
}

void AutoPlayer::tap(Game& game, Tile& tile) {
  const int id = freeTouch(game);
  if (id < 0) return;
  // Inside the tile's bottom row, in its column: the tap counts for it whatever lies beside it.
  const kf::Point at{tile.x, tile.y - static_cast<float>(std::min(game.tileHeight(), tile.totalHeight)) / 4};
  kf::Stage& stage = kf::Runtime::get().stage();
  const kf::Point onStage = game.localToGlobal(at);
  stage.touchDown(onStage, id);
  if (tile.holdOnTouchID == id) {
    holds_[static_cast<size_t>(id)] = {&tile, onStage};
  } else {
    stage.touchUp(onStage, id);
  }
}

void AutoPlayer::step(Game& game) {
  kf::Stage& stage = kf::Runtime::get().stage();
  for (int id = 0; id < TOUCHES; ++id) {
    Hold& h = holds_[static_cast<size_t>(id)];
    if (h.tile && (h.tile->holdOnTouchID != id || game.lost())) {
      stage.touchUp(h.at, id);
      h = {};
    }
  }
  if (game.lost()) return;

  if (game.state == Game::STATE_TRANSITIONING) {
    for (Tile* t : game.tiles) {
      if (t && t->picture() == Tile::PICTURE_COIN && t->visible && !t->hasBeenTouched && ready(game, *t))
        tap(game, *t);
    }
    return;
  }
  // Several tiles may come due in one frame at high speed; each tap moves the expectation on.
  for (int taps = 0; taps < game.slotCount(); ++taps) {
    if (game.nextTileIndex < 0) return;
    Tile* expected = game.tiles[static_cast<size_t>(game.nextTileIndex)];
    if (!expected || expected->hasBeenTouched || expected->isDummy || !ready(game, *expected)) return;
    if (freeTouch(game) < 0) return;
    tap(game, *expected);
    if (!expected->hasBeenTouched) return;  // the tap did not count: try again next frame
  }
}

void AutoPlayer::reset() {
  kf::Stage& stage = kf::Runtime::get().stage();
  for (int id = 0; id < TOUCHES; ++id) {
    Hold& h = holds_[static_cast<size_t>(id)];
    if (h.tile) stage.touchUp(h.at, id);
    h = {};
  }
}
