// Starting a note while tiles fall, and rendering audio, allocate nothing; nor does the device
// callback, whatever voice it plays.
#include <gtest/gtest.h>

#include "AudioTestKit.h"
#include "keyfall/music/MMLManager.h"
#include "platform/audio/MmlCompiler.h"
#include "platform/audio/VoiceTable.h"
#include "support/CountingAllocator.h"

namespace {

TEST(Allocation, NotesAndRenderingAllocateNothing) {
  kf::AudioEngine& engine = audiotest::engine();
  ASSERT_FALSE(engine.silent());
  MMLManager::reset();
  MMLManager::stemNotes("t140 l8 o5 c d e f g a b < c r > b a g f e d c", -1);
  MMLManager::cacheSequences({"t200;%1@4s63q8l64o4g<g<g<g<g"});
  MMLManager::cacheSong("t120 l8 c d e f g", MMLManager::ResetPointer::Yes);
  std::vector<float> frame(800 * 2);
  engine.renderHeadless(frame.data(), 800);
  (void)MMLManager::takeStartedNotes();

  int64_t made = 0;
  for (int32_t i = 0; i < 200; ++i) {
    const int32_t position = i % static_cast<int32_t>(MMLManager::songData.size());
    {
      testsupport::CountAllocations scope;
      MMLManager::playNote(MMLManager::songData[static_cast<size_t>(position)], position, i);
      if (i % 7 == 0) MMLManager::onDriverSequenceOff(i - 3);
      if (i % 11 == 0) MMLManager::playCachedSequence(0);
      if (i % 13 == 0) MMLManager::playCachedSongNote();
      engine.renderHeadless(frame.data(), 800);
      made += scope.count();
    }
  }
  EXPECT_EQ(made, 0);
  MMLManager::reset();
}

// Every instrument's samples are in memory before the first note: choosing a voice on the audio thread
// reads nothing and allocates nothing. The callback gets the device's 128 frames at a time.
TEST(Allocation, TheDeviceCallbackAllocatesNothingWhateverItPlays) {
  kf::AudioEngine& engine = audiotest::engine();
  ASSERT_FALSE(engine.silent());
  const kf::SequenceHandle note = kf::compileMml("t240 o5 c8 e8");
  const kf::SequenceHandle cue = kf::compileMml("t200;%1@4s63q8l64o4g<g<g<g<g");
  std::vector<float> buffer(128 * 2);
  int64_t made = 0;
  double loudest = 0;
  int64_t track = 100;
  auto play = [&](int frames) {
    testsupport::CountAllocations scope;
    for (int done = 0; done < frames; done += 128) {
      engine.renderForDevice(buffer.data(), 128);
      for (float v : buffer) loudest = std::max(loudest, static_cast<double>(std::fabs(v)));
    }
    made += scope.count();
  };
  for (const kf::VoiceEntry& entry : kf::VoiceTable::get().entries()) {
    loudest = 0;
    engine.sequenceOn(note, entry.voice, ++track);
    engine.sequenceOn(cue, entry.voice, ++track);
    play(4800);
    EXPECT_GT(loudest, 0.01) << entry.key;
    engine.sequenceOff(track);
    engine.restartOutput(kf::compileMml("r"), kf::EffectReset::Reset);  // the cut, then a reset
    play(2400);
  }
  EXPECT_EQ(made, 0);
}

}  // namespace
