// Starting a note while tiles fall, and rendering audio, allocate nothing.
#include <gtest/gtest.h>

#include "AudioTestKit.h"
#include "keyfall/music/MMLManager.h"
#include "platform/audio/MmlCompiler.h"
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

}  // namespace
