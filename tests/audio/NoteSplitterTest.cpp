/*
 * Checks how a melody text is split into tokens that can be played one by one, since each note
 * token carries its own tempo, octave and length. The table runs splitNotes once per case and
 * compares the tokens; a separate test looks at the tempo, octave and length left over at the end.
 * The rest covers telling rests from notes and the string helpers that read a trailing number,
 * search, pad and shorten large numbers.
 */
#include "keyfall/music/NoteSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumen/StringUtils.h"

namespace {

using Tokens = std::vector<std::string>;

struct SplitCase {
  const char* name;
  const char* text;
  // -1 leaves the tempo to the text; 150 in the Override case replaces the written t120.
  int tempoOverride;
  RestTokens rests;
  Tokens tokens;
};

class SplitTable : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTable, GivesTokens) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(splitNotes(c.text, c.tempoOverride, c.rests).tokens, c.tokens) << c.text;
}

constexpr RestTokens kKeep = RestTokens::Keep;
constexpr RestTokens kDrop = RestTokens::Drop;

// A note token is t and the tempo, o and the octave, then the piece, with the running length added
// if the piece does not end in a digit: under l8, f4. becomes f4.8 while d#16 stays. The last
// piece gives no token, so the texts carry one extra note or rest at the end. Brackets vanish and
// a repeat count joins the piece before it, so d8]2 reads d82. Numbers stop at 2147483647, and a
// following < does not push the octave past that.
INSTANTIATE_TEST_SUITE_P(
    Splitter, SplitTable,
    testing::Values(
        SplitCase{"Accidentals",
                  "t120 l8 c+ e4 f4. o4 d#16 r",
                  -1,
                  kKeep,
                  {"t120o5c+8", "t120o5e4", "t120o5f4.8", "t120o4d#16"}},
        SplitCase{"FinalNoteDropped", "t120 c d e", -1, kKeep, {"t120o5c4", "t120o5d4"}},
        SplitCase{"FinalRestDropped", "t120 c r", -1, kKeep, {"t120o5c4"}},
        SplitCase{"RestsKept",
                  "t100 l8 c r d r4 e r+8 f g",
                  -1,
                  kKeep,
                  {"t100o5c8", "r", "t100o5d8", "r4", "t100o5e8", "r+8", "t100o5f8"}},
        SplitCase{"RestsDropped",
                  "t100 l8 c r d r4 e r+8 f g",
                  -1,
                  kDrop,
                  {"t100o5c8", "t100o5d8", "t100o5e8", "t100o5f8"}},
        SplitCase{"Override", "t120 c d r", 150, kKeep, {"t150o5c4", "t150o5d4"}},
        SplitCase{"FirstTempoWins", "t120 c t90 d e", -1, kKeep, {"t120o5c4", "t120o5d4"}},
        SplitCase{
            "ShiftsAccumulate", "t120 < < c o4 d > e f", -1, kKeep, {"t120o7c4", "t120o4d4", "t120o3e4"}},
        SplitCase{"ShiftBelowZero", "t60 o0 > c d", -1, kKeep, {"t60o-1c4"}},
        SplitCase{"HugeNumbersStayAtTheLargestInteger",
                  "t99999999999 l99999999999 o99999999999 < c d",
                  -1,
                  kKeep,
                  {"t2147483647o2147483647c2147483647"}},
        SplitCase{"LengthPieceChangesDefault",
                  "t120 c l16 d l2 e f",
                  -1,
                  kKeep,
                  {"t120o5c4", "t120o5d16", "t120o5e2"}},
        SplitCase{"BlanksInsidePiece", "t120 c + 8 d", -1, kKeep, {"t120o5c+8"}},
        SplitCase{"TabsKept", "t120 c\t8 d", -1, kKeep, {"t120o5c\t8"}},
        SplitCase{"LineBreakKeptInPiece", "t120 c\nd e", -1, kKeep, {"t120o5c\n4", "t120o5d4"}},
        SplitCase{"BracketsRead", "t120 [c d]3 e f", -1, kKeep, {"t120o5c4", "t120o5d3", "t120o5e4"}},
        SplitCase{"RepeatExtendsLength", "t120 [c d8]2 e", -1, kKeep, {"t120o5c4", "t120o5d82"}},
        SplitCase{"NoTempoPiece", "c d", -1, kKeep, {"t-1o5c4"}},
        SplitCase{"LeadingJunkIsAPiece", "#x t120 c d", -1, kKeep, {"t-1o5#x4", "t120o5c4"}},
        SplitCase{"ParenthesesGiveNothing", "t120 ( c ) d e", -1, kKeep, {"t120o5c4", "t120o5d4"}},
        SplitCase{"BareTempoIsZero", "t c d", -1, kKeep, {"t0o5c4"}}, SplitCase{"Empty", "", -1, kKeep, {}}),
    [](const testing::TestParamInfo<SplitCase>& p) { return std::string(p.param.name); });

TEST(Splitter, LeavesRunningState) {
  // The octave runs 6, 5, 6, 7, and the closing l8 counts although no note follows it.
  NoteSplit split = splitNotes("t133 l16 o6 c > d < < e l8 r", -1, RestTokens::Keep);
  EXPECT_EQ(split.tempo, 133);
  EXPECT_EQ(split.octave, 7);
  EXPECT_EQ(split.noteLength, 8);
  EXPECT_EQ(splitNotes("t133 c", 99).tempo, 99);
  // Without an override, -1 also reports that the text named no tempo.
  EXPECT_EQ(splitNotes("c d").tempo, -1);
}

TEST(Splitter, TellsRestsFromNotes) {
  EXPECT_TRUE(isRestToken("r"));
  EXPECT_TRUE(isRestToken("r+8"));
  EXPECT_FALSE(isRestToken("t120o5c+8"));
}

TEST(StringUtils, NumericSuffix) {
  struct Case {
    const char* text;
    int32_t value;
  };
  // Only the digits at the very end count, so f4.8 gives 8. With none the result is 0, and a
  // number too large for 32 bits stops at INT32_MAX.
  for (const Case& c :
       {Case{"t120", 120}, Case{"l8", 8}, Case{"f4.8", 8}, Case{"r+8", 8}, Case{"r", 0}, Case{"item3", 3},
        Case{"", 0}, Case{"7", 7}, Case{"a007", 7}, Case{"t99999999999999", INT32_MAX}}) {
    EXPECT_EQ(StringUtils::getNumericSuffix(c.text), c.value) << c.text;
  }
}

TEST(StringUtils, Contains) {
  EXPECT_TRUE(StringUtils::contains("t120o5c8", "o5"));
  EXPECT_FALSE(StringUtils::contains("t120o5c8", "r"));
  EXPECT_TRUE(StringUtils::contains("abc", ""));
}

TEST(StringUtils, Padding) {
  EXPECT_EQ(StringUtils::insertZeroes(7), "07");
  EXPECT_EQ(StringUtils::insertZeroes(12), "12");
  EXPECT_EQ(StringUtils::insertZeroes(0), "00");
  EXPECT_EQ(StringUtils::insertZeroes(123), "123");
  EXPECT_EQ(StringUtils::insertZeroes(5, 4), "0005");
  // The width includes the minus sign, and the zeros go after it.
  EXPECT_EQ(StringUtils::insertZeroes(-7, 3), "-07");
}

TEST(StringUtils, KFormat) {
  EXPECT_EQ(StringUtils::toKFormat(99999), "99999");
  EXPECT_EQ(StringUtils::toKFormat(123456), "123K");
  EXPECT_EQ(StringUtils::toKFormat(1000000), "1000K");
  EXPECT_EQ(StringUtils::toKFormat(0), "0");
  // Thousands are cut off, not rounded: 1999 gives 1K, not 2K.
  EXPECT_EQ(StringUtils::toKFormat(1999, 3), "1K");
}

}  // namespace
