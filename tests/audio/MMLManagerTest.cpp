#include "keyfall/music/MMLManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AudioTestKit.h"
#include "platform/Runtime.h"
#include "platform/audio/MmlCompiler.h"

namespace {

using audiotest::renderLeft;

class NotePlayer : public testing::Test {
 protected:
  void SetUp() override {
    audiotest::engine();
    MMLManager::reset();
    MMLManager::setHooks({[this] { return sound; }, [this] { return instrumentKey; },
                          [this](bool resetMelody) { recached.push_back(resetMelody); }});
    quiet();
  }
  void TearDown() override { MMLManager::reset(); }

  // Cuts whatever sounds and lets every tail die away.
  void quiet() {
    kf::AudioEngine::get().restartOutput(kf::compileMml("r"), kf::EffectReset::Reset);
    renderLeft(kf::AudioEngine::get(), 48000);
    MMLManager::takeStartedNotes();
  }
  std::vector<std::string> startedTexts() {
    std::vector<std::string> out;
    for (const auto& n : MMLManager::takeStartedNotes()) out.emplace_back(n.text);
    return out;
  }

  bool sound = true;
  std::string instrumentKey = "keyfall.piano1";
  std::vector<bool> recached;
};

TEST_F(NotePlayer, SplitLeavesStateAndCompilesEveryNote) {
  const std::vector<std::string> tokens = MMLManager::stemNotes("t96 l8 o4 c r4 < d e", -1);
  EXPECT_EQ(tokens, (std::vector<std::string>{"t96o4c8", "r4", "t96o5d8"}));
  EXPECT_EQ(MMLManager::songData, tokens);
  EXPECT_EQ(MMLManager::currentTempo, 96);
  EXPECT_EQ(MMLManager::currentOctave, 5);
  EXPECT_EQ(MMLManager::currentNoteLength, 8);
  ASSERT_EQ(MMLManager::compiledNotes.size(), 3u);
  EXPECT_EQ(MMLManager::compiledNotes[0]->label, 0);
  EXPECT_EQ(MMLManager::compiledNotes[0]->data->text, "t96o4c8");
  EXPECT_FALSE(MMLManager::compiledNotes[1]);  // a rest has no entry at all
  EXPECT_EQ(MMLManager::compiledNotes[2]->label, 2);
  EXPECT_EQ(MMLManager::seekNote(1), nullptr);
  EXPECT_EQ(MMLManager::seekNote(3), nullptr);
  EXPECT_EQ(MMLManager::seekNote(-1), nullptr);

  // An override replaces the tempo; a split without precompiling keeps the compiled notes.
  MMLManager::stemNotes("t96 c d e", 150);
  EXPECT_EQ(MMLManager::currentTempo, 150);
  EXPECT_EQ(MMLManager::compiledNotes[0]->data->text, "t150o5c4");
  MMLManager::stemNotes("t80 c r d e", -1, MMLManager::Precompile::No);
  EXPECT_EQ(MMLManager::songData, (std::vector<std::string>{"t80o5c4", "t80o5d4"}));
  EXPECT_EQ(MMLManager::compiledNotes[0]->data->text, "t150o5c4");
}

TEST_F(NotePlayer, PlayedTokenSoundsFromItsFrameUntilItsTrackStops) {
  kf::AudioEngine& engine = kf::AudioEngine::get();
  ASSERT_FALSE(engine.silent()) << engine.silenceReason();
  MMLManager::stemNotes("t120 l1 o5 a r a", -1);
  renderLeft(engine, 800 * 3);  // the restart after the split
  const std::vector<float> before = renderLeft(engine, 800);
  EXPECT_LT(audiotest::peak(before, 0, before.size()), 1e-6);

  MMLManager::playNote("t120o5a1", 0, 16);
  MMLManager::playNote("r", 1, 17);  // a rest sounds nothing
  const std::vector<float> frame = renderLeft(engine, 800);
  // FluidSynth starts voices on its 64-sample grid: the note is heard within 1.3 ms of the frame.
  size_t first = 0;
  while (first < frame.size() && std::fabs(frame[first]) < 1e-4) ++first;
  EXPECT_LT(first, 64u + 48u);  // the grid, plus the sample's own first millisecond of attack
  EXPECT_GT(audiotest::rms(frame, 0, frame.size()), 1e-3);

  // A4 is 440 Hz.
  const std::vector<float> held = renderLeft(engine, 9600);
  EXPECT_NEAR(audiotest::pitchHz(held, 2400, 4096, engine.sampleRate()), 440.0, 440.0 * 0.01);

  MMLManager::onDriverSequenceOff(16);
  const std::vector<float> after = renderLeft(engine, 48000);
  EXPECT_LT(audiotest::rms(after, 28800, 48000), 2e-4);  // gone (-74 dBFS) 0.6 s after the stop
  const auto started = MMLManager::takeStartedNotes();
  ASSERT_EQ(started.size(), 1u);  // the rest started nothing
  EXPECT_EQ(started[0].track, 16);
  EXPECT_EQ(started[0].text, "t120o5a1");
  EXPECT_TRUE(MMLManager::takeStartedNotes().empty());
}

TEST_F(NotePlayer, RoundMelodyKeepsItsPitches) {
  kf::AudioEngine& engine = kf::AudioEngine::get();
  MMLManager::stemNotes("t120 l4 o4 c e g < c r", -1);
  renderLeft(engine, 2400);
  const std::vector<double> expected = {130.81, 164.81, 196.00, 261.63};  // o4c is MIDI 48
  for (int32_t i = 0; i < 4; ++i) {
    MMLManager::playNote(MMLManager::songData[static_cast<size_t>(i)], i, i);
    const std::vector<float> note = renderLeft(engine, 24000);
    MMLManager::onDriverSequenceOff(i);
    EXPECT_NEAR(audiotest::pitchHz(note, 4800, 8192, 48000), expected[static_cast<size_t>(i)],
                expected[static_cast<size_t>(i)] * 0.02)  // piano partials run sharp; a semitone is 6%
        << MMLManager::songData[static_cast<size_t>(i)];
  }
}

TEST_F(NotePlayer, KillSilencesEverythingAndRecachesWithoutReset) {
  kf::AudioEngine& engine = kf::AudioEngine::get();
  MMLManager::stemNotes("t120 l1 c e g r", -1);
  renderLeft(engine, 800);
  for (int32_t i = 0; i < 3; ++i) MMLManager::playNote("", i, 100 + i);
  EXPECT_GT(audiotest::rms(renderLeft(engine, 4800), 0, 4800), 1e-3);
  MMLManager::killPlayingSounds();
  const std::vector<float> after = renderLeft(engine, 4800);
  EXPECT_LT(audiotest::peak(after, 240, 4800), 1e-5);  // faded out within 5 ms, the reverb emptied too
  EXPECT_EQ(recached, std::vector<bool>{false});
}

TEST_F(NotePlayer, CueListPlaysByIndexOnTrackZero) {
  MMLManager::cacheSequences({"t200 c", "t200 d", "t200 e"});
  ASSERT_EQ(MMLManager::preCachedSequences.size(), 3u);
  MMLManager::playCachedSequence(1);
  MMLManager::playCachedSequence(3);   // outside the list
  MMLManager::playCachedSequence(-1);  // outside the list
  const auto started = MMLManager::takeStartedNotes();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].text, "t200 d");
  EXPECT_EQ(started[0].track, 0);
  // A new list replaces the old one, index for index.
  MMLManager::cacheSequences({"o6 c"});
  MMLManager::playCachedSequence(0);
  EXPECT_EQ(startedTexts(), std::vector<std::string>{"o6 c"});
}

TEST_F(NotePlayer, FeedbackMelodyWalksAndWraps) {
  MMLManager::cacheSong("t120 l8 c d r e f", MMLManager::ResetPointer::Yes);  // the final f is never played
  ASSERT_EQ(MMLManager::preCachedSong.size(), 3u);
  for (int i = 0; i < 4; ++i) MMLManager::playCachedSongNote();
  EXPECT_EQ(startedTexts(), (std::vector<std::string>{"t120o5c8", "t120o5d8", "t120o5e8", "t120o5c8"}));
  EXPECT_EQ(MMLManager::preCachedSongPointer, 1);

  // Sound off: nothing starts, the walk goes on.
  sound = false;
  MMLManager::playCachedSongNote();
  MMLManager::playCachedSongNote();
  EXPECT_TRUE(startedTexts().empty());
  EXPECT_EQ(MMLManager::preCachedSongPointer, 0);
  sound = true;
  MMLManager::playCachedSongNote();
  EXPECT_EQ(MMLManager::preCachedSongPointer, 1);

  // Re-caching keeps the position unless told to reset it.
  MMLManager::cacheSong("t120 l8 c d r e f");
  EXPECT_EQ(MMLManager::preCachedSongPointer, 1);
  MMLManager::cacheSong("t120 l8 c d r e f", MMLManager::ResetPointer::Yes);
  EXPECT_EQ(MMLManager::preCachedSongPointer, 0);
  // A shorter melody never leaves the pointer past its end.
  MMLManager::playCachedSongNote();
  MMLManager::playCachedSongNote();
  MMLManager::cacheSong("t120 c d");
  EXPECT_EQ(MMLManager::preCachedSongPointer, 0);
  MMLManager::cacheSong("");
  MMLManager::playCachedSongNote();  // an empty melody plays nothing
  EXPECT_EQ(MMLManager::preCachedSongPointer, 0);
}

TEST_F(NotePlayer, SoundOffStartsNothing) {
  sound = false;
  MMLManager::stemNotes("t120 c d e", -1);
  MMLManager::cacheSequences({"c"});
  MMLManager::playNote("", 0, 3);
  MMLManager::playCachedSequence(0);
  MMLManager::playCustomSequence("t200 c");
  EXPECT_TRUE(MMLManager::takeStartedNotes().empty());
  const std::vector<float> out = renderLeft(kf::AudioEngine::get(), 9600);
  EXPECT_LT(audiotest::peak(out, 0, out.size()), 1e-6);
}

TEST_F(NotePlayer, CustomSequenceSilencesThenPlaysOnTrackZero) {
  MMLManager::stemNotes("t120 l1 c d r", -1);
  MMLManager::playNote("", 0, 9);
  MMLManager::playCustomSequence("t200 o6 c");
  const auto started = MMLManager::takeStartedNotes();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[1].text, "t200 o6 c");
  EXPECT_EQ(started[1].track, 0);
}

TEST_F(NotePlayer, InstrumentFollowsTheSelection) {
  instrumentKey = "gm.strings1";
  MMLManager::updateInstrument();
  EXPECT_EQ(MMLManager::instrument, "gm.strings1");
  EXPECT_EQ(MMLManager::currentVoice().program, 40);
  MMLManager::playCustomSequence("c");
  instrumentKey = "no.such.voice";
  MMLManager::updateInstrument();
  EXPECT_EQ(MMLManager::currentVoice(), kf::VoiceTable::get().findOrDefault("keyfall.piano1"));
  MMLManager::playCustomSequence("d");
  // Each started note keeps the key it sounded with; an unknown key sounds, and reads, as the grand piano.
  const auto started = MMLManager::takeStartedNotes();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0].voice, "gm.strings1");
  EXPECT_EQ(started[1].voice, "keyfall.piano1");
}

TEST_F(NotePlayer, StartedLogIsBoundedAndStampedWithTheFrame) {
  kf::Runtime runtime(kf::Runtime::Options{});
  for (int i = 0; i < 3; ++i) runtime.step();
  MMLManager::stemNotes("t120 c d r", -1);
  for (size_t i = 0; i < MMLManager::kStartedNoteLog + 10; ++i) {
    MMLManager::playNote("", static_cast<int32_t>(i % 2), static_cast<int32_t>(i));
  }
  const auto started = MMLManager::takeStartedNotes();
  ASSERT_EQ(started.size(), MMLManager::kStartedNoteLog);
  EXPECT_EQ(started.front().track, 10);  // the oldest were dropped
  EXPECT_EQ(started.back().track, static_cast<int32_t>(MMLManager::kStartedNoteLog + 9));
  EXPECT_EQ(started.back().frame, 3);
  EXPECT_EQ(started.back().text, "t120o5d4");
}

}  // namespace
