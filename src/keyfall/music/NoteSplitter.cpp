#include "keyfall/music/NoteSplitter.h"

#include <limits>

#include "lumen/StringUtils.h"

namespace {

bool isPieceStart(char c) {
  switch (c) {
    case 'a':
    case 'b':
    case 'c':
    case 'd':
    case 'e':
    case 'f':
    case 'g':
    case 'r':
    case 'o':
    case 't':
    case 'l':
    case '<':
    case '>':
    case '(':
    case ')':
      return true;
    default:
      return false;
  }
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

class Splitter {
 public:
  Splitter(int32_t tempoOverride, RestTokens rests) : rests_(rests) { split_.tempo = tempoOverride; }

  // The tests run in a fixed order and the first that passes decides. Each piece starts with its
  // piece-initial character and holds no other, so in practice the first character decides.
  void handle(std::string_view piece) {
    using StringUtils::contains;
    using StringUtils::getNumericSuffix;
    if (contains(piece, "t")) {
      if (split_.tempo == -1) split_.tempo = getNumericSuffix(piece);
    } else if (contains(piece, "l")) {
      split_.noteLength = getNumericSuffix(piece);
    } else if (contains(piece, "o")) {
      split_.octave = getNumericSuffix(piece);
    } else if (contains(piece, "r")) {
      if (rests_ == RestTokens::Keep) split_.tokens.emplace_back(piece);
    } else if (contains(piece, "<")) {
      // Shifts stop at the ends of the range: an octave read as the largest number stays there.
      if (split_.octave < std::numeric_limits<int32_t>::max()) ++split_.octave;
    } else if (contains(piece, ">")) {
      if (split_.octave > std::numeric_limits<int32_t>::min()) --split_.octave;
    } else if (contains(piece, "(") || contains(piece, ")")) {
      // Volume steps in MML: no pitch, so no tile and no token.
    } else if (!piece.empty()) {
      std::string token = "t" + std::to_string(split_.tempo) + "o" + std::to_string(split_.octave);
      token += piece;
      if (!isDigit(piece.back())) token += std::to_string(split_.noteLength);
      split_.tokens.push_back(std::move(token));
    }
  }

  NoteSplit take() { return std::move(split_); }

 private:
  RestTokens rests_;
  NoteSplit split_;
};

}  // namespace

NoteSplit splitNotes(std::string_view text, int32_t tempoOverride, RestTokens rests) {
  Splitter splitter(tempoOverride, rests);
  std::string piece;
  for (char c : text) {
    if (c == ' ') continue;  // blanks only; tabs and line breaks stay inside their piece
    if (isPieceStart(c)) {
      splitter.handle(piece);
      piece.assign(1, c);
    } else if (c == '[' || c == ']') {
      continue;  // loop brackets: the contents are read once
    } else {
      piece += c;
    }
  }
  // The piece still open at the end is never handed on: the text's final note or rest yields nothing.
  return splitter.take();
}

bool isRestToken(std::string_view token) {
  return StringUtils::contains(token, "r");
}
