#pragma once
// What reaching a level gives: the song it unlocks (-1 for none), notes and diamonds.
struct LevelRewards {
  int songID = -1;
  int coins = 0;
  int diamonds = 0;
  bool operator==(const LevelRewards&) const = default;
};
