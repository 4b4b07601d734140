/*
 * Compiles short MML texts and checks the timed events that come out. For the case table, notesOf
 * folds the on and off events back into notes with a key, a start and a sounding time, which are
 * compared exactly. Velocities, voice changes and pitch bends are read straight from the event
 * list. The game's own cues go through the same compiler for their note counts and lengths, and
 * the instrument list is checked against the voice table.
 */
#include "platform/audio/MmlCompiler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "keyfall/music/Songs.h"
#include "platform/audio/VoiceTable.h"

namespace {

using kf::EventKind;

struct Note {
  int key;
  double start;
  double sounding;
  // Compares the doubles exactly, which works because notesOf rounds to the microsecond and the
  // short decimals in the table come out of that rounding unchanged.
  bool operator==(const Note&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Note& n) {
  return os << "{" << n.key << " at " << n.start << " for " << n.sounding << "}";
}

// The notes of a sequence, paired on/off by key, rounded to the microsecond.
std::vector<Note> notesOf(const kf::Sequence& s) {
  std::vector<Note> notes;
  // Key and index into notes for each note still sounding; an index stays valid when push_back
  // moves the vector's storage, a pointer would not.
  std::vector<std::pair<int, size_t>> open;
  auto micro = [](double t) { return std::round(t * 1e6) / 1e6; };
  for (const kf::SequenceEvent& e : s.events) {
    if (e.kind == EventKind::NoteOn) {
      open.emplace_back(e.key, notes.size());
      // The sounding time stays 0 if no off event follows, so a hanging note fails against a case
      // that expects a length.
      notes.push_back({static_cast<int>(e.key), micro(e.seconds), 0.0});
    } else if (e.kind == EventKind::NoteOff) {
      for (auto it = open.begin(); it != open.end(); ++it) {
        // The earliest open note of a key is closed first, so overlapping notes on one key pair up
        // in the order they began.
        if (it->first == e.key) {
          notes[it->second].sounding = micro(e.seconds - notes[it->second].start);
          open.erase(it);
          break;
        }
      }
    }
  }
  return notes;
}

struct CompileCase {
  // Becomes part of the gtest name, so it must be unique in its table and free of blanks and
  // punctuation.
  const char* name;
  const char* text;
  std::vector<Note> notes;
  // Length of the whole sequence, with rests and the silent end of a gated note: "q4 c d" lasts
  // 1.0 although d falls silent at 0.75.
  double seconds;
};

class CompileTable : public testing::TestWithParam<CompileCase> {};

TEST_P(CompileTable, GivesPitchesAndTimes) {
  const CompileCase& c = GetParam();
  const kf::SequenceHandle s = kf::compileMml(c.text);
  EXPECT_EQ(notesOf(*s), c.notes) << c.text;
  EXPECT_NEAR(s->seconds, c.seconds, 1e-9) << c.text;
  EXPECT_EQ(s->text, c.text);
}

// Keys count in octaves of 12 from o5c, with < going up and > going down. So o9c is 108, while
// o-1c is -12 and o10g+ is 128, both outside MIDI's 0 to 127; those two sound nothing but still
// take their half second, which makes 1.5. Semicolons separate parts that start together, and the
// longest part sets the length. Notes of the same instant are listed in the order of their parts,
// since the vectors are compared element by element.
INSTANTIATE_TEST_SUITE_P(
    Compiler, CompileTable,
    testing::Values(
        // o5c is MIDI 60; at the default tempo 120 a quarter lasts half a second.
        CompileCase{"MiddleC", "o5c", {{60, 0, 0.5}}, 0.5},
        CompileCase{"SharpToken", "t120o5c+8", {{61, 0, 0.25}}, 0.25},
        CompileCase{"DottedTokenWithTrailingLength", "t120o5f4.8", {{65, 0, 0.75}}, 0.75},
        CompileCase{"HashSharp", "t120o4d#16", {{51, 0, 0.125}}, 0.125},
        CompileCase{"TempoSixty", "t60 o4 a", {{57, 0, 1.0}}, 1.0},
        CompileCase{"AccidentalsAndShifts",
                    "c d- e+ < c > > c",
                    {{60, 0, .5}, {61, .5, .5}, {65, 1, .5}, {72, 1.5, .5}, {48, 2, .5}},
                    2.5},
        CompileCase{"DefaultLengthAndRest", "l8 c r d", {{60, 0, .25}, {62, .5, .25}}, 0.75},
        CompileCase{"TwoDots", "c4..", {{60, 0, .875}}, 0.875},
        CompileCase{"DottedDefault", "l8. c d4", {{60, 0, .375}, {62, .375, .5}}, 0.875},
        CompileCase{"ZeroLengthMeansDefault", "c0", {{60, 0, .5}}, 0.5},
        CompileCase{"HalfGate", "q4 c d", {{60, 0, .25}, {62, .5, .25}}, 1.0},
        CompileCase{"ZeroGateStillPlucks", "q0 c", {{60, 0, .015}}, 0.5},
        CompileCase{"PartsSoundTogether", "c;e;g2", {{60, 0, .5}, {64, 0, .5}, {67, 0, 1}}, 1.0},
        CompileCase{"TempoRunsIntoLaterParts", "t240;c", {{60, 0, .25}}, 0.25},
        CompileCase{"OctaveShiftsStayPerPart", "<<c;c", {{84, 0, .5}, {60, 0, .5}}, 0.5},
        CompileCase{"OutOfRangeKeysAreSilent", "o9c o-1c o10g+", {{108, 0, .5}}, 1.5},
        CompileCase{"VolumeZeroIsSilent", "v0 c v10 d", {{62, .5, .5}}, 1.0},
        CompileCase{"TempoZeroIgnored", "t0 c", {{60, 0, .5}}, 0.5},
        CompileCase{"TokenWithoutTempo", "t-1o5c4", {{60, 0, .5}}, 0.5},
        CompileCase{"UnknownCharactersSkipped", "xyz!c&?Z 9 .", {{60, 0, .5}}, 0.5},
        CompileCase{"BracketsReadOnce", "[c d]2 e", {{60, 0, .5}, {62, .5, .5}, {64, 1, .5}}, 1.5},
        CompileCase{"RestWithSharpAndLength", "r+8 c", {{60, .25, .5}}, 0.75},
        CompileCase{"EffectsAreSkipped", "s63 na0 np @v3 k2 c", {{60, 0, .5}}, 0.5},
        CompileCase{"DefinitionsAreSkipped", "#OPM@0{1,2;3};#A=d;c e", {{60, 0, .5}, {64, .5, .5}}, 1.0},
        CompileCase{"Empty", "", {}, 0.0}),
    [](const testing::TestParamInfo<CompileCase>& p) { return std::string(p.param.name); });

// Volume 16 maps to 127 and the others in proportion, rounded: v8 gives 63.5, so 64, and v1 gives
// 7.9, so 8.
TEST(Compiler, VolumeSetsVelocity) {
  const kf::SequenceHandle s = kf::compileMml("v16 c v8 d v1 e");
  std::vector<int> velocities;
  for (const auto& e : s->events) {
    if (e.kind == EventKind::NoteOn) velocities.push_back(e.velocity);
  }
  EXPECT_EQ(velocities, (std::vector<int>{127, 64, 8}));
}

TEST(Compiler, ModuleAndVoiceChooseCueTimbres) {
  auto voiceEvents = [](const char* text) {
    std::vector<int> out;
    const kf::SequenceHandle s = kf::compileMml(text);
    for (const auto& e : s->events) {
      if (e.kind == EventKind::Voice) out.push_back(e.cueVoice);
    }
    return out;
  };
  EXPECT_EQ(voiceEvents("%1@4c"), (std::vector<int>{1}));
  EXPECT_EQ(voiceEvents("%1@2c"), (std::vector<int>{0}));
  EXPECT_EQ(voiceEvents("%6@0c"), (std::vector<int>{2}));
  EXPECT_EQ(voiceEvents("@4c"), (std::vector<int>{}));  // keeps the instrument the track started with
  // A voice change sorts before a note of the same instant.
  const kf::SequenceHandle s = kf::compileMml("%6@0c");
  ASSERT_EQ(s->events.size(), 3u);
  EXPECT_EQ(s->events[0].kind, EventKind::Voice);
}

// Table values 0, 16, 32, 48 and 64 become 0, 25, 50, 75 and 100 cents. The bare np before d
// switches the table off, and the last expected bend, 0 at half a second, brings the pitch back as
// d starts; without it d would stay a semitone sharp.
TEST(Compiler, PitchTableBendsEachNote) {
  // A ramp of 4 steps from 0 to 64 (a semitone in table units), one step per frame.
  const kf::SequenceHandle s = kf::compileMml("#TABLE1{(0,64)4};np1 c np d");
  std::vector<std::pair<double, int>> bends;
  for (const auto& e : s->events) {
    if (e.kind == EventKind::Bend) bends.emplace_back(std::round(e.seconds * 6000) / 6000, e.bendCents);
  }
  const std::vector<std::pair<double, int>> expected = {{0, 0},         {1 / 60.0, 25},  {2 / 60.0, 50},
                                                        {3 / 60.0, 75}, {4 / 60.0, 100}, {0.5, 0}};
  ASSERT_EQ(bends.size(), expected.size());
  for (size_t i = 0; i < bends.size(); ++i) {
    // A millisecond is far less than a frame (16.7 ms), so a step that lands one frame off still
    // fails.
    EXPECT_NEAR(bends[i].first, expected[i].first, 1e-3) << i;
    EXPECT_EQ(bends[i].second, expected[i].second) << i;
  }
}

TEST(Compiler, LosingCueFalls) {
  const kf::SequenceHandle s = kf::compileMml(Songs::LOSING_SEQUENCE);
  int lowest = 0;
  for (const auto& e : s->events) {
    if (e.kind == EventKind::Bend) lowest = std::min<int>(lowest, e.bendCents);
  }
  EXPECT_EQ(lowest, -4000);  // -2560 in 1/64 semitones
}

struct CueCase {
  const char* name;
  const char* text;
  int notes;
};

class CueTable : public testing::TestWithParam<CueCase> {};

TEST_P(CueTable, CompilesShort) {
  const CueCase& c = GetParam();
  const kf::SequenceHandle s = kf::compileMml(c.text);
  EXPECT_EQ(s->notes, c.notes);
  EXPECT_GT(s->seconds, 0.05);
  EXPECT_LT(s->seconds, 1.5);
}

INSTANTIATE_TEST_SUITE_P(
    Cues, CueTable,
    testing::Values(CueCase{"StartGame", Songs::START_GAME_SEQUENCE, 2},
                    CueCase{"Earn", Songs::EARN_SEQUENCE, 5},
                    CueCase{"GameOverIntro", Songs::GAME_OVER_INTRO_SEQUENCE, 3},
                    CueCase{"Plop", Songs::PLOP_SEQUENCE, 3}, CueCase{"Burst1", Songs::BURST_SEQUENCE_1, 3},
                    CueCase{"Burst5", Songs::BURST_SEQUENCE_5, 3}, CueCase{"Best", Songs::BEST_SEQUENCE, 3},
                    CueCase{"LevelUp", Songs::LEVEL_UP_SEQUENCE, 8},
                    CueCase{"Select", Songs::SELECT_SEQUENCE, 4}, CueCase{"Ping", Songs::PING_SEQUENCE, 2},
                    CueCase{"Star", Songs::STAR_SEQUENCE, 5}, CueCase{"Faster", Songs::FASTER_SEQUENCE, 24},
                    CueCase{"Grab", Songs::GRAB_SEQUENCE, 2}, CueCase{"Losing", Songs::LOSING_SEQUENCE, 2}),
    [](const testing::TestParamInfo<CueCase>& p) { return std::string(p.param.name); });

TEST(VoiceTable, KnowsEveryInstrumentKey) {
  const kf::VoiceTable& table = kf::VoiceTable::get();
  // Asserted, because the loop indexes both lists with one counter; the entries must also stand in
  // the same order.
  ASSERT_EQ(table.entries().size(), Songs::instruments.size());
  for (size_t i = 0; i < Songs::instruments.size(); ++i) {
    EXPECT_EQ(table.entries()[i].key, Songs::instruments[i].id);
    EXPECT_TRUE(table.find(Songs::instruments[i].id)) << Songs::instruments[i].id;
  }
  // General MIDI groups its 128 programs in families of eight, counted here from 0: the first of
  // the strings is 5 * 8 = 40, the last of the effects 15 * 8 + 7 = 127. Hence there is no ninth
  // strings key.
  EXPECT_EQ(table.find("gm.strings1")->program, 40);
  EXPECT_EQ(table.find("gm.piano1")->program, 0);
  EXPECT_EQ(table.find("gm.sfx8")->program, 127);
  EXPECT_FALSE(table.find("gm.strings9"));
  EXPECT_FALSE(table.find("keyfall.kazoo1"));
  EXPECT_EQ(table.findOrDefault("nonsense"), table.find("keyfall.piano1"));
}

}  // namespace
