// The song catalogue as shipped: every form and economy rule over content/songs.json, the records compiled
// from it, and findSong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "keyfall/music/NoteSplitter.h"
#include "keyfall/music/Songs.h"
#include "lumen/StringUtils.h"
#include "platform/audio/MmlCompiler.h"

namespace {

using nlohmann::json;

// Four F, 28 L, 37 N, 31 D and 10 U songs add up to these 110 positions, so this count, kTypes,
// kLevels and the two price multisets have to be edited together.
constexpr size_t kSongCount = 110;
// One letter per position, counted from 0: kTypes[4] is 'L', so song 4 must have the type
// "pricingTypeLevel".
constexpr char kTypes[] =
    "FFFFLLNDULLNDNLLNDDLUDNLDNNLLNNDLLUUDNLDNLLNNDNDLLNDLUDNNLLDNLULLLNNLLDDULDNNLDDDDNNUNDNNNDUDDNNNNDNUDND"
    "NDNDDN";
const std::map<char, std::string> kTypeNames = {{'F', "pricingTypeFree"},
                                                {'L', "pricingTypeLevel"},
                                                {'N', "pricingTypeNotes"},
                                                {'D', "pricingTypeDiamonds"},
                                                {'U', "pricingTypeUnlock"}};
// Keyed by position, with a key exactly where kTypes has an 'L'. The level rises by one from each
// such song to the next, from 2 at position 4 to 29 at position 77.
const std::map<size_t, int> kLevels = {{4, 2},   {5, 3},   {9, 4},   {10, 5},  {14, 6},  {15, 7},  {19, 8},
                                       {23, 9},  {27, 10}, {28, 11}, {32, 12}, {33, 13}, {38, 14}, {41, 15},
                                       {42, 16}, {48, 17}, {49, 18}, {52, 19}, {57, 20}, {58, 21}, {61, 22},
                                       {63, 23}, {64, 24}, {65, 25}, {68, 26}, {69, 27}, {73, 28}, {77, 29}};
// Prices of the 37 'N' songs without regard to order. A multiset keeps repeated values apart, so
// turning one of the five 5000s into 6000 is still noticed.
const std::multiset<int> kNotesPrices = {50,    200,   1000,  1500,  1500,  2000,  2500,  2500,  3000,  4000,
                                         5000,  5000,  5000,  5000,  5000,  5500,  6000,  7000,  7000,  8000,
                                         8000,  9000,  9000,  9000,  10000, 10000, 12000, 12000, 12000, 12000,
                                         12000, 12000, 13000, 15000, 15000, 15000, 15000};
const std::multiset<int> kDiamondsPrices = {2,  5,  5,  8,  8,  8,  8,  8,  10, 10, 10, 12, 12, 12, 12, 15,
                                            15, 17, 20, 20, 20, 30, 30, 30, 30, 30, 30, 40, 50, 50, 50};
// The multiset says nothing about order, so the opening prices are pinned here: the first four 'N'
// songs, at positions 6, 11, 13 and 16, cost these amounts in turn.
const std::vector<int> kFirstNotesPrices = {50, 200, 1000, 1500};
// Looked up by exact comparison, which works because a decimal in the JSON and the same literal
// here round to the same double. A JSON integer such as 2 is converted to 2.0 before the lookup.
const std::set<double> kSpeedIncreases = {1, 1.2, 1.5, 2, 2.5, 3, 3.5};
// A name outside this set is reported, which catches a misspelt optional member that would
// otherwise count as absent and take its default. maxNoteLength is allowed here, yet
// AbsentFieldsTakeTheirDefaults expects 10 in every record.
const std::set<std::string> kMembers = {"title",
                                        "artist",
                                        "type",
                                        "price",
                                        "initialTileSpeed",
                                        "speedIncrease",
                                        "longNoteLimit",
                                        "shouldUseSmartNote",
                                        "baseSmartNoteLength",
                                        "allowHalfNote",
                                        "maxNoteLength",
                                        "mml"};

// An unreadable file gives an empty string instead of an error. The tests then parse that to a
// discarded JSON value and stop at their is_array assertion.
std::string catalogueText() {
  std::ifstream in(KEYFALL_SOURCE_DIR "/content/songs.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Failures gathered over the whole file, each naming the song and the rule, reported at once.
class Report {
 public:
  // `position` is the zero-based index in songs.json, the same number that kTypes and kLevels are
  // indexed by.
  void song(size_t position, const std::string& title, const std::string& rule, const std::string& detail) {
    std::ostringstream line;
    line << "song " << position << " \"" << title << "\": " << rule << ": " << detail;
    lines_.push_back(line.str());
  }
  // For rules that no single song breaks, such as totals and price multisets, which can be judged
  // only after the pass.
  void catalogue(const std::string& rule, const std::string& detail) {
    lines_.push_back(rule + ": " + detail);
  }
  bool empty() const { return lines_.empty(); }
  std::string text() const {
    std::string all;
    for (const std::string& line : lines_) all += line + "\n";
    return all;
  }

 private:
  std::vector<std::string> lines_;
};

// Digits, +, #, - and . are left out because they extend the piece before them. Parentheses open a
// piece here, although checkText rejects a text that contains them.
bool isPieceStart(char c) {
  return std::string_view("abcdefgrotl<>()").find(c) != std::string_view::npos;
}

// The pieces of a text as the splitter sees them: blanks removed, each piece from its initial character.
std::vector<std::string> piecesOf(std::string_view text) {
  std::vector<std::string> pieces;
  for (char c : text) {
    if (c == ' ') continue;
    // The first character opens a piece whatever it is, so back() has an element to extend and the
    // result is empty only for a text that is empty or all blanks. "t120 l8 c+4." gives "t120",
    // "l8" and "c+4.".
    if (isPieceStart(c) || pieces.empty()) {
      pieces.emplace_back(1, c);
    } else {
      pieces.back() += c;
    }
  }
  return pieces;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte "é" counts once
// and the title limits apply to characters, not bytes.
size_t codePoints(std::string_view text) {
  return static_cast<size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The octave a note token carries: the digits after "t<tempo>o".
int tokenOctave(const std::string& token) {
  // For "t120o5c8" atoi starts after the 'o' and stops at the 'c', giving 5. A token without an
  // 'o' gives -1, which the caller's 3..7 range check reports.
  size_t o = token.find('o');
  return o == std::string::npos ? -1 : std::atoi(token.c_str() + o + 1);
}

// A flag may be written as a number: 1 is true and 0 is false. Null, strings and other kinds of
// value count as false.
bool countsAsTrue(const json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  return false;
}

// Takes 8 and 8.0 alike and refuses 8.5. Null and strings are refused too, so a caller that tests
// this first can go on to get<double>() without an exception.
bool isWholeNumber(const json& value) {
  return value.is_number_integer() ||
         (value.is_number() && std::floor(value.get<double>()) == value.get<double>());
}

// Stream formatting drops trailing zeros: 16.5 prints as "16.5", where std::to_string would print
// "16.500000".
std::string str(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// Judges the text twice, first by its pieces as written, then by the tokens splitNotes makes of
// them. `base` is used as given, since checkRoundSettings reports a bad one. The two ending
// counters belong to the caller and add up over all songs.
void checkText(size_t pos, const std::string& title, const std::string& mml, int base, bool halfNotes,
               Report& report, int& restEndings, int& noteEndings) {
  // The first foreign character ends the checks before splitNotes sees the text. Such a song is
  // counted in neither ending counter, so the catalogue's totals of text endings fail along with
  // it.
  for (char c : mml) {
    if (std::string_view(" abcdefgrotl<>0123456789+#-.").find(c) == std::string_view::npos) {
      report.song(pos, title, "text characters", std::string("\"") + c + "\" is not allowed");
      return;
    }
  }
  std::vector<std::string> pieces = piecesOf(mml);
  if (pieces.empty()) {
    report.song(pos, title, "text", "empty");
    return;
  }
  int tempoPieces = 0;
  for (const std::string& piece : pieces) {
    int value = StringUtils::getNumericSuffix(piece);
    switch (piece[0]) {
      case 't':
        ++tempoPieces;
        break;
      case 'l':
        if (value != 4 && value != 5 && value != 8 && value != 16)
          report.song(pos, title, "length piece", piece + " is not l4, l5, l8 or l16");
        break;
      case 'o':
        if (value < 4 || value > 7) report.song(pos, title, "octave piece", piece + " is outside o4..o7");
        break;
      default:
        break;
    }
  }
  int tempo = StringUtils::getNumericSuffix(pieces.front());
  // Both conditions are needed: "l8 t120 c" has a single tempo piece but not in front, and "t120 c
  // t90" starts correctly but has two. The range is judged only once the form is right.
  if (pieces.front()[0] != 't' || tempoPieces != 1)
    report.song(pos, title, "tempo", "exactly one tempo piece, at the start, is required");
  else if (tempo < 50 || tempo > 168)
    report.song(pos, title, "tempo", std::to_string(tempo) + " is outside 50..168");
  (pieces.back()[0] == 'r' ? restEndings : noteEndings)++;

  // From here on the splitter's tokens are judged, because each note token carries its own octave
  // and length, while in the written text these come from earlier o and l pieces.
  NoteSplit split = splitNotes(mml);
  size_t rests = 0, notes = 0, run = 0, longestRun = 0;
  for (const std::string& token : split.tokens) {
    if (isRestToken(token)) {
      ++rests;
      run = 0;
      continue;
    }
    ++notes;
    int octave = tokenOctave(token);
    // Octave 3 is allowed for a note though no o piece may name it, because < and > shift the
    // octave between o pieces.
    if (octave < 3 || octave > 7) report.song(pos, title, "note octave", token + " is outside octaves 3..7");
    int length = StringUtils::getNumericSuffix(token);
    // Length 0 is tested first, so it never reaches the division. lround takes halves away from
    // zero: base 16 with length 32 is 0.5 and becomes 1, while length 64 is 0.25 and becomes 0,
    // which is reported.
    if (length == 0 || std::lround(double(base) / length) == 0)
      report.song(pos, title, "note length", token + " is shorter than any tile");
    // Grows only for sixteenths over base 8, where 8 / 16 is half a unit. Any other length
    // restarts it, as a rest does above. Three in a row are accepted without allowHalfNote, a
    // fourth is not.
    run = (base == 8 && length == 16) ? run + 1 : 0;
    longestRun = std::max(longestRun, run);
  }
  size_t tokens = split.tokens.size();
  // Tokens are notes plus rests, but the three ranges are still separate rules: 92 notes and 3
  // rests each pass their own, while their 95 tokens are too few.
  if (tokens < 111 || tokens > 395)
    report.song(pos, title, "tokens", std::to_string(tokens) + " is outside 111..395");
  if (notes < 92 || notes > 326)
    report.song(pos, title, "notes", std::to_string(notes) + " is outside 92..326");
  if (rests < 3 || rests > 78) report.song(pos, title, "rests", std::to_string(rests) + " is outside 3..78");
  if (longestRun >= 4 && !halfNotes)
    report.song(pos, title, "allowHalfNote", "sixteenth-note runs over a base of 8 need it");
}

void checkRoundSettings(size_t pos, const std::string& title, const json& song, Report& report, int tempo) {
  // The default for an absent member. It is also kept when the value is refused, so that the speed
  // rule further down still has a base to work with.
  int base = 16;
  if (song.contains("baseSmartNoteLength")) {
    const json& b = song["baseSmartNoteLength"];
    if (!isWholeNumber(b) || (b.get<double>() != 8 && b.get<double>() != 16))
      report.song(pos, title, "baseSmartNoteLength", b.dump() + " is not 8 or 16");
    else
      base = b.get<int>();
  }
  // value() returns a temporary whose life the const reference extends. An absent member yields
  // null, which fails the test and prints as "null", so missing and wrong values take the same
  // path.
  const json& limit = song.value("longNoteLimit", json());
  if (!isWholeNumber(limit) ||
      (limit.get<double>() != 8 && limit.get<double>() != 16 && limit.get<double>() != 32))
    report.song(pos, title, "longNoteLimit", limit.dump() + " is not 8, 16 or 32");
  const json& increase = song.value("speedIncrease", json());
  if (!increase.is_number() || !kSpeedIncreases.count(increase.get<double>()))
    report.song(pos, title, "speedIncrease", increase.dump() + " is not one of 1, 1.2, 1.5, 2, 2.5, 3, 3.5");
  // This flag is mandatory and may be a number. allowHalfNote below is the reverse: it may be left
  // out, but a number is refused.
  if (!song.contains("shouldUseSmartNote") || !countsAsTrue(song["shouldUseSmartNote"]))
    report.song(pos, title, "shouldUseSmartNote", "must be true or a non-zero number");
  if (song.contains("allowHalfNote") && !song["allowHalfNote"].is_boolean())
    report.song(pos, title, "allowHalfNote", "must be true or false");

  const json& speed = song.value("initialTileSpeed", json());
  // Leaves early because get<double>() on null or a string would throw.
  if (!speed.is_number()) {
    report.song(pos, title, "initialTileSpeed", "missing or not a number");
    return;
  }
  double v = speed.get<double>();
  // Doubling turns halves into whole numbers: 16.5 becomes 33 and passes, 16.25 becomes 32.5 and
  // is reported.
  if (v < 13 || v > 23 || std::floor(v * 2) != v * 2)
    report.song(pos, title, "initialTileSpeed", str(v) + " is not 13..23 in halves");
  // base / 8 is an integer division, 1 for base 8 and 2 for base 16. Tempo 70 over base 16 gives
  // 70 * 2 / 8 = 17.5, so speeds from 15.75 to 19.25 are within the tenth allowed. A tempo of -1,
  // meaning none was found, skips the comparison.
  double expected = tempo * (base / 8) / 8.0;
  if (tempo > 0 && std::abs(v - expected) > 0.1 * expected)
    report.song(pos, title, "initialTileSpeed",
                str(v) + " is not within 10% of tempo x base/8 / 8 = " + str(expected));
}

}  // namespace

// One pass over the whole catalogue file; every broken rule is listed with its song before the test fails.
TEST(Catalogue, EveryFormAndEconomyRuleHolds) {
  json songs = json::parse(catalogueText(), nullptr, /*allow_exceptions=*/false);
  ASSERT_TRUE(songs.is_array()) << "content/songs.json is not a JSON array";
  Report report;
  // A wrong count does not end the pass. With 108 songs the message names positions 108..109 and
  // the songs that are there are still checked.
  if (songs.size() != kSongCount) {
    std::string missing = songs.size() < kSongCount
                              ? "positions " + std::to_string(songs.size()) + ".." +
                                    std::to_string(kSongCount - 1) + " are missing"
                              : std::to_string(songs.size() - kSongCount) + " songs too many";
    report.catalogue("song count",
                     std::to_string(songs.size()) + " of " + std::to_string(kSongCount) + ": " + missing);
  }

  std::set<std::string> titles;
  // Artists are collected by the parity of the position. Each set must end up with exactly one
  // name, so a single deviating entry shows as a set of two.
  std::set<std::string> evenArtists, oddArtists;
  std::multiset<int> notesPrices, diamondsPrices;
  std::vector<int> notesInOrder;
  int restEndings = 0, noteEndings = 0, unlockWithoutPrice = 0, unlockWithZero = 0;
  for (size_t pos = 0; pos < songs.size(); ++pos) {
    const json& song = songs[pos];
    // contains() is false for anything but an object, so this can run before the is_object check.
    // A missing title becomes "?", whose one character then breaks the length rule.
    std::string title =
        song.contains("title") && song["title"].is_string() ? song["title"].get<std::string>() : "?";
    // The remaining checks are skipped because value() throws on anything but an object.
    if (!song.is_object()) {
      report.song(pos, title, "record", "not a JSON object");
      continue;
    }
    for (const auto& [name, value] : song.items()) {
      if (!kMembers.count(name)) report.song(pos, title, "record", "unknown member \"" + name + "\"");
    }
    size_t length = codePoints(title);
    if (length < 4 || length > 29)
      report.song(pos, title, "title", std::to_string(length) + " characters, not 4..29");
    if (!titles.insert(title).second) report.song(pos, title, "title", "used by an earlier song");
    if (!song.contains("artist") || !song["artist"].is_string()) {
      report.song(pos, title, "artist", "missing");
    } else {
      (pos % 2 ? oddArtists : evenArtists).insert(song["artist"].get<std::string>());
    }

    // Economy.
    if (pos < kSongCount) {
      // The bound above matters: index 110 is the terminating zero of kTypes, for which
      // kTypeNames.at() would throw.
      char kind = kTypes[pos];
      std::string type = song.value("type", "");
      if (type != kTypeNames.at(kind))
        report.song(pos, title, "type", "\"" + type + "\", expected \"" + kTypeNames.at(kind) + "\"");
      bool hasPrice = song.contains("price");
      const json& price = song.value("price", json());
      if (hasPrice && !isWholeNumber(price)) {
        report.song(pos, title, "price", price.dump() + " is not a whole number");
        hasPrice = false;
      }
      // -1 means no usable price. It equals neither 0 nor a level from 2 to 29, so the 'F' and 'L'
      // cases report a missing price by the same comparison as a wrong one.
      int value = hasPrice ? price.get<int>() : -1;
      switch (kind) {
        case 'F':
          if (value != 0) report.song(pos, title, "price", "a free song costs 0");
          break;
        case 'L':
          // at() throws if an 'L' in kTypes has no entry in kLevels, which would end the whole
          // pass instead of adding a line to the report.
          if (value != kLevels.at(pos))
            report.song(pos, title, "price", "level " + std::to_string(kLevels.at(pos)) + " expected");
          break;
        case 'N':
          if (!hasPrice) report.song(pos, title, "price", "a notes song needs a price");
          // A missing price goes in as -1, so the multiset comparison after the loop fails as
          // well.
          notesPrices.insert(value);
          notesInOrder.push_back(value);
          break;
        case 'D':
          if (!hasPrice) report.song(pos, title, "price", "a diamonds song needs a price");
          diamondsPrices.insert(value);
          break;
        case 'U':
          // Both forms are accepted song by song and only tallied. How many of each there must be
          // is checked after the loop.
          if (!hasPrice)
            ++unlockWithoutPrice;
          else if (value == 0)
            ++unlockWithZero;
          else
            report.song(pos, title, "price", "an unlock song has no price, or 0");
          break;
        default:
          break;
      }
    }

    // Stays -1 when there is no text or it does not start with a 't' piece, which switches off the
    // comparison of speed and tempo.
    int tempo = -1;
    if (!song.contains("mml") || !song["mml"].is_string()) {
      report.song(pos, title, "mml", "missing");
    } else {
      std::string mml = song["mml"].get<std::string>();
      std::vector<std::string> pieces = piecesOf(mml);
      if (!pieces.empty() && pieces.front()[0] == 't') tempo = StringUtils::getNumericSuffix(pieces.front());
      // A whole number outside the rule, such as 12, is still passed on to checkText. The report
      // about it comes from checkRoundSettings.
      int base = song.contains("baseSmartNoteLength") && isWholeNumber(song["baseSmartNoteLength"])
                     ? song["baseSmartNoteLength"].get<int>()
                     : 16;
      checkText(pos, title, mml, base, countsAsTrue(song.value("allowHalfNote", json(false))), report,
                restEndings, noteEndings);
    }
    checkRoundSettings(pos, title, song, report, tempo);
  }

  if (evenArtists.size() != 1 || oddArtists.size() != 1 || evenArtists == oddArtists)
    report.catalogue("artists", "even positions must share one artist name and odd positions another");
  // With a wrong song count only a second note ending is certainly an error, so the 109 rest
  // endings are asked for only when the count is right.
  if (noteEndings > 1 || (songs.size() == kSongCount && restEndings != 109))
    report.catalogue("text endings", std::to_string(restEndings) + " end with a rest and " +
                                         std::to_string(noteEndings) + " with a note; 109 and 1 expected");
  if (songs.size() == kSongCount) {
    // Covers what the check above lets through: 109 rest endings and no note ending, when the
    // remaining text was missing, empty or rejected before its ending was counted.
    if (noteEndings != 1)
      report.catalogue("text endings", std::to_string(restEndings) + " end with a rest and " +
                                           std::to_string(noteEndings) + " with a note; 109 and 1 expected");
    if (notesPrices != kNotesPrices) report.catalogue("notes prices", "not the catalogue's multiset");
    if (diamondsPrices != kDiamondsPrices)
      report.catalogue("diamonds prices", "not the catalogue's multiset");
    if (unlockWithoutPrice != 9 || unlockWithZero != 1)
      report.catalogue("unlock prices", "nine without a price and one with 0 expected");
  }
  // Bounded by both lengths, so a file with fewer 'N' songs is still compared as far as it goes.
  for (size_t i = 0; i < kFirstNotesPrices.size() && i < notesInOrder.size(); ++i) {
    if (notesInOrder[i] != kFirstNotesPrices[i])
      report.catalogue("notes prices", "notes song " + std::to_string(i) + " costs " +
                                           std::to_string(notesInOrder[i]) + ", expected " +
                                           std::to_string(kFirstNotesPrices[i]));
  }
  EXPECT_TRUE(report.empty()) << report.text();
}

// What the game reads is what the file says, with the defaults of absent fields filled in.
TEST(Catalogue, CompiledRecordsMatchTheFileWithDefaultsApplied) {
  json songs = json::parse(catalogueText(), nullptr, false);
  ASSERT_TRUE(songs.is_array());
  // Stops on a size mismatch, since the loop uses the same index for both lists.
  ASSERT_EQ(Songs::songInfo.size(), songs.size());
  for (size_t i = 0; i < songs.size(); ++i) {
    const json& s = songs[i];
    const SongRecord& r = Songs::songInfo[i];
    SCOPED_TRACE("song " + std::to_string(i) + " " + s.value("title", ""));
    EXPECT_EQ(r.title, s.value("title", ""));
    EXPECT_EQ(r.artist, s.value("artist", ""));
    EXPECT_EQ(r.type, s.value("type", ""));
    // An absent price is -1 in the record, which keeps it apart from a price of 0 written in the
    // file.
    EXPECT_EQ(r.price, s.value("price", -1));
    EXPECT_EQ(r.initialTileSpeed, s.value("initialTileSpeed", 0.0));
    EXPECT_EQ(r.speedIncrease, s.value("speedIncrease", 0.0));
    EXPECT_EQ(r.longNoteLimit, s.value("longNoteLimit", 0));
    // Fetched as raw JSON because value() with a bool default would throw on a numeric flag.
    // allowHalfNote can be fetched as a bool, since the form rules accept nothing else.
    EXPECT_EQ(r.shouldUseSmartNote, countsAsTrue(s.value("shouldUseSmartNote", json(false))));
    EXPECT_EQ(r.baseSmartNoteLength, s.value("baseSmartNoteLength", 16));
    EXPECT_EQ(r.allowHalfNote, s.value("allowHalfNote", false));
    EXPECT_EQ(r.maxNoteLength, s.value("maxNoteLength", 10));
    EXPECT_EQ(r.mml, s.value("mml", ""));
  }
}

// The catalogue leaves fields out; each absent one must reach the round as its default.
TEST(Catalogue, AbsentFieldsTakeTheirDefaults) {
  json songs = json::parse(catalogueText(), nullptr, false);
  ASSERT_TRUE(songs.is_array());
  bool sawBase = false, sawHalf = false, sawNumberFlag = false;
  for (size_t i = 0; i < songs.size() && i < Songs::songInfo.size(); ++i) {
    const SongRecord& r = Songs::songInfo[i];
    EXPECT_EQ(r.maxNoteLength, 10) << "song " << i;  // no entry sets it
    if (!songs[i].contains("baseSmartNoteLength")) {
      sawBase = true;
      EXPECT_EQ(r.baseSmartNoteLength, 16) << "song " << i;
    }
    if (!songs[i].contains("allowHalfNote")) {
      sawHalf = true;
      EXPECT_FALSE(r.allowHalfNote) << "song " << i;
    }
    // A numeric flag has to be non-zero by the form rules, so its record must hold true.
    if (songs[i].value("shouldUseSmartNote", json()).is_number()) {
      sawNumberFlag = true;
      EXPECT_TRUE(r.shouldUseSmartNote) << "song " << i;
    }
  }
  // The catalogue is meant to exercise each default; say so if an edit removed the last example.
  EXPECT_TRUE(sawBase && sawHalf && sawNumberFlag)
      << "the catalogue no longer has an entry without baseSmartNoteLength, without allowHalfNote, or with a "
         "numeric shouldUseSmartNote";
}

// Each title has to lead back to its own position, which also needs unique titles: of two equal
// ones, at least one would get the other's index.
TEST(Catalogue, FindSongMatchesTitlesExactly) {
  ASSERT_FALSE(Songs::songInfo.empty());
  for (size_t i = 0; i < Songs::songInfo.size(); ++i) {
    EXPECT_EQ(Songs::findSong(Songs::songInfo[i].title), static_cast<int32_t>(i)) << Songs::songInfo[i].title;
  }
  std::string title(Songs::songInfo[2].title);
  std::string upper = title;
  // The lambda takes unsigned char because toupper is undefined for the negative values a plain
  // char can have.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  // Near misses of one title: other case, an added blank, a lost first letter, and the empty
  // string. The first needs a title with a lowercase letter, and none of the four may be another
  // song's title.
  for (const std::string& other : {upper, title + " ", title.substr(1), std::string()}) {
    EXPECT_EQ(Songs::findSong(other), -1) << "\"" << other << "\"";
  }
}

TEST(Catalogue, InstrumentsAreTheTwentyVoicesInTableOrder) {
  ASSERT_EQ(Songs::instruments.size(), 20u);
  EXPECT_EQ(Songs::instruments[0].name, "1. Grand Piano");
  EXPECT_EQ(Songs::instruments[0].price, 0);
  EXPECT_EQ(Songs::instruments[16].id, "gm.strings1");
  std::set<std::string_view> ids;
  for (size_t i = 0; i < Songs::instruments.size(); ++i) {
    const InstrumentRecord& instrument = Songs::instruments[i];
    // Names are numbered from 1 in table order, and every voice is distinct.
    EXPECT_EQ(instrument.name.substr(0, instrument.name.find('.')), std::to_string(i + 1));
    EXPECT_TRUE(ids.insert(instrument.id).second) << instrument.id;
    // The first voice has no predecessor. Since it costs 0, prices that never fall along the table
    // are never negative either.
    if (i > 0) {
      EXPECT_GE(instrument.price, Songs::instruments[i - 1].price);
    }
  }
}

// Amazing Grace is four verses of the hymn after a one-beat lead-in rest, each verse 16 bars of 3/4: 24 beats
// in the catalogue's halved notation. A verse a bar short lets the long notes of later verses drift across
// the bar lines.
TEST(Catalogue, AmazingGraceVersesAreSixteenBarsOfThreeFour) {
  const int32_t pos = Songs::findSong("Amazing Grace");
  // Ends the test before -1 could be cast to a huge index.
  ASSERT_GE(pos, 0);
  const std::string_view mml = Songs::songInfo[static_cast<size_t>(pos)].mml;
  // Seconds per beat, for example 0.5 at tempo 120. Dividing by it turns the event times into
  // beats, so the numbers below hold at any tempo.
  const double beat = 60.0 / StringUtils::getNumericSuffix(piecesOf(mml).front());
  const kf::SequenceHandle song = kf::compileMml(mml);
  std::vector<double> onsets;
  for (const kf::SequenceEvent& e : song->events) {
    if (e.kind == kf::EventKind::NoteOn) onsets.push_back(e.seconds / beat);
  }
  // The verses are compared note by note, so they need equal note counts. Emptiness is asserted
  // separately because 0 % 4 is also 0 and front() needs an element.
  ASSERT_EQ(onsets.size() % 4, 0u);
  ASSERT_FALSE(onsets.empty());
  EXPECT_NEAR(onsets.front(), 1, 1e-6);
  // One lead-in beat and four verses of 24 make 97 beats. This also pins the length of the last
  // verse, which has no following verse to compare with.
  EXPECT_NEAR(song->seconds / beat, 1 + 4 * 24, 1e-6);
  const size_t perVerse = onsets.size() / 4;
  // Starts at the second verse and compares each note with the same note one verse earlier. A bar
  // is 24 / 16 = 1.5 beats here, so a verse that is a bar short shows up as 22.5.
  for (size_t i = perVerse; i < onsets.size(); ++i) {
    EXPECT_NEAR(onsets[i] - onsets[i - perVerse], 24, 1e-6) << "note " << i;
  }
}
