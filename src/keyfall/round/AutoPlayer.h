#pragma once
// The autoplay bot of the headless runner: plays the round perfectly through the same input path as a
// player (the stage's touches). It taps each expected tile once it is fully on screen, holds a long
// tile until its highlight covers it, and collects coin tiles between passes.
//
//   step    called once before every frame while autoplay is on
//   reset   lifts every touch it holds
#include <array>

#include "keyfall/round/Tile.h"
#include "platform/Geometry.h"

class Game;

class AutoPlayer {
 public:
  void step(Game& game);
  void reset();

 private:
  static constexpr int TOUCHES = 10;
  struct Hold {
    Tile* tile = nullptr;
    kf::Point at;
  };
  // Whether the tile is far enough on screen to be tapped.
  static bool ready(const Game& game, const Tile& tile);
  // A touch that is not holding anything: only the pointer (0) on a desktop.
  int freeTouch(const Game& game) const;
  void tap(Game& game, Tile& tile);
  std::array<Hold, TOUCHES> holds_{};
};
