/*
 * Derives a song's tile rules from its record and uses them to turn note tokens into lengths and
 * tile kinds.
 */
#include "keyfall/round/TileRules.h"

#include "keyfall/music/NoteSplitter.h"
#include "keyfall/music/Songs.h"
#include "keyfall/round/Tile.h"
#include "lumen/MathUtils.h"
#include "lumen/StringUtils.h"

TileRules TileRules::forSong(const SongRecord& song, int tileHeight) {
  return {.tileHeight = tileHeight,
          .BASE_SMART_NOTE_LENGTH = song.baseSmartNoteLength,
          .LONG_NOTE_LIMIT = song.longNoteLimit,
          .MAX_NOTE_LENGTH = song.maxNoteLength,
          .SHOULD_USE_SMART_NOTE_LENGTH = song.shouldUseSmartNote};
}

int TileRules::evaluateLength(std::string_view token) const {
  const int n = StringUtils::getNumericSuffix(token);
  if (n == 0) return 0;
  // With a base of 16, a length number of 8 gives 2 units, and 64 gives 0.25, which rounds to 0
  // and makes kindFor return a dummy.
  return MathUtils::roundHalfUp(static_cast<double>(BASE_SMART_NOTE_LENGTH) / n);
}

int TileRules::kindFor(std::string_view token) const {
  const int units = evaluateLength(token);
  if (isRestToken(token) || units == 0) return Tile::FRAME_DUMMY;
  return units == 1 ? Tile::FRAME_NORMAL : Tile::FRAME_LONG;
}
