#pragma once
// Every tile a round will show, built once when the round is built and handed out and taken back
// afterwards, so nothing is created while the tiles fall.
//
//   TilePool(round, rules, slots)   builds the starter tile, then the normal, bonus and length-class lists
//   fetch                    takes a tile of a kind and shows it
//   fetchFor                 the tile of one token of the song, given its note (the round's refill)
//   lend                     hides a tile and gives it back to the list of the picture it shows
//   dumpArrayInfo            the lists' sizes, to the debug log
//   available / classCount   list sizes, for tests and the log
#include <memory>
#include <string_view>
#include <vector>

#include "keyfall/round/Tile.h"
#include "platform/DisplayObject.h"

class TilePool {
 public:
  // `round` is the display the tiles are added to (hidden); every tile is built with `rules`.
  TilePool(kf::DisplayObject& round, const TileRules& rules, int slots);

  // FRAME_START gives the starter tile (always the same, which stays available); FRAME_NORMAL and
  // FRAME_DUMMY the first of the normal list; FRAME_BONUS the first coin tile; FRAME_LONG the first
  // of length class ⌊log2(units)⌋ − 1. Null for any other kind.
  Tile* fetch(int kind, int units = -1);
  // The tile the round places for `token`, the `noteIndex`-th of the song (its note's track too): a
  // dummy for a rest or a note too short to tap, else a one-row or long tile of the token's length.
  Tile* fetchFor(std::string_view token, int noteIndex);
  void lend(Tile& tile);
  void dumpArrayInfo() const;

  enum class List : uint8_t { Normal, Bonus, Length };
  int available(List list, int lengthClass = 0) const;
  int classCount() const { return static_cast<int>(classes_.size()); }
  // Tiles built beyond the first set because a list ran dry (zero in every round we know of).
  int extraTilesBuilt() const { return extraBuilt_; }
  // Every tile, in the order built (the starter first).
  const std::vector<std::shared_ptr<Tile>>& allTiles() const { return all_; }
  Tile* starter() const { return starter_; }
  // The length class of a long note of `units` base units (2 or 3: 0, 4 to 7: 1, …).
  static int classOf(int units);

 private:
  // First in, first out, over storage reserved for every tile of the pool.
  struct Queue {
    std::vector<Tile*> slots;
    size_t head = 0;
    size_t count = 0;
    void reserve(size_t n) { slots.assign(n, nullptr); }
    bool empty() const { return count == 0; }
    void push(Tile* t);
    Tile* pop();
  };
  struct LengthClass {
    int length = 0;  // the length number L of the tiles' token "a+L"
    Queue queue;
    bool oneRow = false;  // its notes are at or above the long-note limit: drawn as one-row tiles
  };

  Tile* build(int kind, int length);
  Tile* take(Queue& queue, int kind, int length);

  kf::DisplayObject& round_;
  TileRules rules_;
  std::vector<std::shared_ptr<Tile>> all_;
  Tile* starter_ = nullptr;
  Queue normal_;
  Queue bonus_;
  std::vector<LengthClass> classes_;
  int extraBuilt_ = 0;
};
