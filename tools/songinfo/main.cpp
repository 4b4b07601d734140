// songinfo: what each catalogue song gives the round, for the people who write songs.
//
//   songinfo             one line per song: position, title, tokens, notes, rests, octave range, tile rows
//   songinfo POSITION    that song's tokens, one per line, with the rows each makes
//
// Rows follow the round's token-to-tile rule: a note of the base length makes one row, a long note the rows
// of its length class, a rest or a note too short to tap a spacer.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "keyfall/music/NoteSplitter.h"
#include "keyfall/music/Songs.h"
#include "lumen/MathUtils.h"
#include "lumen/StringUtils.h"

namespace {

using MathUtils::roundHalfUp;

// The length in base units: base / length number, rounded; 0 for a token without a length.
int lengthUnits(std::string_view token, int base) {
  int n = StringUtils::getNumericSuffix(token);
  return n == 0 ? 0 : roundHalfUp(static_cast<double>(base) / n);
}

// A spacer of k extra rows is k / 2 + 1 rows tall, rounded; one row when k is not positive.
int spacerRows(std::string_view token, int base) {
  int n = StringUtils::getNumericSuffix(token);
  int k = n == 0 ? 0 : roundHalfUp(static_cast<double>(base) / n) - 1;
  return k <= 0 ? 1 : roundHalfUp(k / 2.0 + 1);
}

// Rows of a long tile of the class that holds `units`: the class's length rounded down to a power of two,
// one row when its extra rows reach the long-note limit, at most maxNoteLength rows above the bottom one.
int longRows(int units, const SongRecord& song) {
  int cls = static_cast<int>(std::floor(std::log2(units))) - 1;
  int classLength = song.baseSmartNoteLength >> (cls + 1);
  if (classLength < 1) return 1;
  int k = roundHalfUp(static_cast<double>(song.baseSmartNoteLength) / classLength) - 1;
  if (k == 0 || k >= song.longNoteLimit) return 1;
  return std::min(k, song.maxNoteLength) + 1;
}

int tileRows(const std::string& token, const SongRecord& song) {
  if (isRestToken(token)) return spacerRows(token, song.baseSmartNoteLength);
  int units = lengthUnits(token, song.baseSmartNoteLength);
  if (units == 0) return spacerRows(token, song.baseSmartNoteLength);
  return units == 1 ? 1 : longRows(units, song);
}

int tokenOctave(const std::string& token) {
  size_t o = token.find('o');
  return o == std::string::npos ? 0 : std::atoi(token.c_str() + o + 1);
}

// The title padded to `width` characters; UTF-8 continuation bytes take no column.
std::string padded(std::string_view text, size_t width) {
  size_t columns = 0;
  for (char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return std::string(text) + std::string(columns < width ? width - columns : 0, ' ');
}

void printSummary() {
  std::printf("%3s  %-29s %6s %5s %5s %7s %5s\n", "pos", "title", "tokens", "notes", "rests", "octaves",
              "rows");
  for (size_t i = 0; i < Songs::songInfo.size(); ++i) {
    const SongRecord& song = Songs::songInfo[i];
    NoteSplit split = splitNotes(song.mml);
    int notes = 0, rests = 0, rows = 0, low = 99, high = -99;
    for (const std::string& token : split.tokens) {
      rows += tileRows(token, song);
      if (isRestToken(token)) {
        ++rests;
        continue;
      }
      ++notes;
      low = std::min(low, tokenOctave(token));
      high = std::max(high, tokenOctave(token));
    }
    std::string octaves = notes ? std::to_string(low) + "-" + std::to_string(high) : "-";
    std::printf("%3zu  %s %6zu %5d %5d %7s %5d\n", i, padded(song.title, 29).c_str(), split.tokens.size(),
                notes, rests, octaves.c_str(), rows);
  }
}

void printSong(size_t position) {
  const SongRecord& song = Songs::songInfo[position];
  std::printf("%zu %.*s (base %d, long-note limit %d)\n", position, static_cast<int>(song.title.size()),
              song.title.data(), song.baseSmartNoteLength, song.longNoteLimit);
  NoteSplit split = splitNotes(song.mml);
  int rows = 0;
  for (size_t i = 0; i < split.tokens.size(); ++i) {
    const std::string& token = split.tokens[i];
    int tokenRows = tileRows(token, song);
    rows += tokenRows;
    std::printf("%4zu  %-16s %-5s rows %2d  total %d\n", i, token.c_str(),
                isRestToken(token) ? "rest" : "note", tokenRows, rows);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) {
    printSummary();
    return 0;
  }
  std::string_view arg = argc == 2 ? argv[1] : "";
  size_t position = 0;
  auto [end, error] = std::from_chars(arg.data(), arg.data() + arg.size(), position);
  if (argc != 2 || error != std::errc() || end != arg.data() + arg.size() ||
      position >= Songs::songInfo.size()) {
    std::fprintf(stderr, "songinfo: expected no argument or one song position from 0 to %zu\n",
                 Songs::songInfo.empty() ? 0 : Songs::songInfo.size() - 1);
    return 2;
  }
  printSong(position);
  return 0;
}
