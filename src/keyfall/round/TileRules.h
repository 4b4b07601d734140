#pragma once
// What the round tunes for its song and its screen, handed to the pool and to every tile it builds:
// the row height and the song's note-length settings. Made once when the round is built; nothing
// changes it while the round lasts, so a tile's copy never goes stale.
//
//   tileHeight                    one row: the visible play-field height over four, fractions dropped
//   BASE_SMART_NOTE_LENGTH …      the song's length settings (defaults as for a record that sets none)
//   forSong                       the rules of a catalogue record for a given row height
//   evaluateLength / kindFor      a token's length in base units; the kind of tile it becomes
#include <string_view>

struct SongRecord;

struct TileRules {
  int tileHeight = 256;
  int BASE_SMART_NOTE_LENGTH = 16;  // the length number that makes one row
  int LONG_NOTE_LIMIT = 16;         // a note of this many base units or more is drawn one row high
  int MAX_NOTE_LENGTH = 10;         // the most rows a long tile has above its bottom row
  bool SHOULD_USE_SMART_NOTE_LENGTH = false;

  static TileRules forSong(const SongRecord& song, int tileHeight);

  // 0 when the token's length number n is 0, else BASE_SMART_NOTE_LENGTH ÷ n rounded (halves up).
  int evaluateLength(std::string_view token) const;
  // The kind of tile a token becomes: Tile::FRAME_DUMMY for a rest or a note too short to tap
  // (length 0), FRAME_NORMAL for one base unit, FRAME_LONG (of class ⌊log2(units)⌋ − 1) for more.
  int kindFor(std::string_view token) const;
};
