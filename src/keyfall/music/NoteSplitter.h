#pragma once
// Splits a song text into one-note texts, the note tokens the round builds its tiles from.
//
//   NoteSplit    the tokens of one split and the running state it ended with
//   splitNotes   the splitter itself: pure, no synthesizer
//   isRestToken  how consumers tell rest tokens from note tokens
//
// Token forms: a note token is "t" tempo "o" octave and the note piece as written, with the default
// length appended when the piece does not end in a digit ("t120o5f4.8"); a rest token is the rest piece
// exactly as written ("r", "r8", "r+8").
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct NoteSplit {
  std::vector<std::string> tokens;
  int32_t tempo = -1;  // the tempo the notes carry: the override, else the first tempo piece; -1 when none
  int32_t octave = 5;  // running octave when the text ended
  int32_t noteLength = 4;  // running default length when the text ended
};

enum class RestTokens : uint8_t { Drop, Keep };

// Splits `text`. A tempo override other than -1 replaces every tempo piece of the text. With
// RestTokens::Keep every rest piece becomes a rest token in its place; with Drop only notes remain.
// Never fails: every character is either a piece start, a dropped loop bracket or part of a piece.
NoteSplit splitNotes(std::string_view text, int32_t tempoOverride = -1, RestTokens rests = RestTokens::Keep);

// A rest token contains the letter r; a note token never does.
bool isRestToken(std::string_view token);
