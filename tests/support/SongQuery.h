#pragma once
// Songs of the catalogue picked by what they are, not by where they stand, so that a test keeps meaning
// the same kind of song when the catalogue is reordered or grows. A query nothing answers fails the test
// that asked and answers -1.
//
//   songTitled          the song with exactly this title
//   firstSongPricedIn   the first song sold for a pricing kind, at a given price when asked
//   freeSong            the n-th song a new player owns
//   lastSong            the catalogue's last position
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "keyfall/music/Songs.h"
#include "keyfall/player/SharedInterface.h"

namespace testsupport {

inline int32_t songTitled(std::string_view title) {
  const int32_t song = Songs::findSong(title);
  if (song < 0) ADD_FAILURE() << "no song is titled " << title;
  return song;
}

// `pricing` is a PRICING_TYPE_… text; `price` the notes, diamonds or level it asks.
inline int32_t firstSongPricedIn(std::string_view pricing, std::optional<int32_t> price = std::nullopt) {
  for (size_t i = 0; i < Songs::songInfo.size(); ++i) {
    const SongRecord& song = Songs::songInfo[i];
    if (song.type == pricing && (!price || song.price == *price)) return static_cast<int32_t>(i);
  }
  ADD_FAILURE() << "no song is sold for " << pricing << (price ? " at " + std::to_string(*price) : "");
  return -1;
}

inline int32_t freeSong(int n = 0) {
  for (size_t i = 0; i < Songs::songInfo.size(); ++i) {
    if (Songs::songInfo[i].type == SharedInterface::PRICING_TYPE_FREE && n-- == 0)
      return static_cast<int32_t>(i);
  }
  ADD_FAILURE() << "the catalogue has too few free songs";
  return -1;
}

inline int32_t lastSong() {
  return static_cast<int32_t>(Songs::songInfo.size()) - 1;
}

}  // namespace testsupport
