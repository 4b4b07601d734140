// tools/songinfo tells the people who write songs how many rows of tiles each song makes, by its own copy
// of the round's token-to-tile rule: the two must agree on every song of the catalogue.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "keyfall/music/Songs.h"
#include "keyfall/round/Game.h"
#include "keyfall/round/TilePool.h"
#include "platform/Runtime.h"
#include "support/GameState.h"

namespace {

// The rows column of songinfo's summary, by song position.
std::vector<int> songInfoRows() {
  std::vector<int> rows;
  FILE* pipe = popen(SONGINFO_PATH, "r");
  if (!pipe) return rows;
  std::string out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    size_t position = 0;
    fields >> position;
    const std::string last = line.substr(line.find_last_of(' ') + 1);
    if (position != rows.size()) break;
    rows.push_back(std::stoi(last));
  }
  return rows;
}

TEST(SongInfo, RowCountsAgreeWithTheRoundsTiles) {
  const std::vector<int> counted = songInfoRows();
  ASSERT_EQ(counted.size(), Songs::songInfo.size());

  testsupport::resetGameState();
  kf::Runtime runtime({});
  for (size_t i = 0; i < Songs::songInfo.size(); ++i) {
    const SongRecord& song = Songs::songInfo[i];
    // The round as it is built for the song: its tile settings, its tokens, its pool.
    Game round(song, static_cast<int>(i));
    round.buildScene();
    int rows = 0;
    for (size_t n = 0; n < round.noteData.size(); ++n) {
      Tile* tile = round.pool->fetchFor(round.noteData[n], static_cast<int>(n));
      rows += tile->rows();
      round.pool->lend(*tile);
    }
    EXPECT_EQ(rows, counted[i]) << i << " " << song.title;
    round.destroyScene();
  }
  testsupport::resetGameState();
}

}  // namespace
