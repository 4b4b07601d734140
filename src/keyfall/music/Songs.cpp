#include "keyfall/music/Songs.h"

// The records themselves are generated from content/songs.json at build time (see catalogue.cmake).

int32_t Songs::findSong(std::string_view title) {
  for (size_t i = 0; i < songInfo.size(); ++i) {
    if (songInfo[i].title == title) return static_cast<int32_t>(i);
  }
  return -1;
}
