// Starting a note while tiles fall, and rendering audio, allocate nothing. Counts every operator new
// of this test binary made on the current thread while a counting scope is open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "AudioTestKit.h"
#include "keyfall/MMLManager.h"
#include "platform/audio/MmlCompiler.h"

// GCC sees the replaced operators inlined into std::allocator and calls the malloc/free pairing a
// mismatch; it is the pairing this replacement defines.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
thread_local bool counting = false;
thread_local int64_t allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

struct Counting {
  Counting() {
    allocations = 0;
    counting = true;
  }
  ~Counting() { counting = false; }
};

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
      Counting scope;
      MMLManager::playNote(MMLManager::songData[static_cast<size_t>(position)], position, i);
      if (i % 7 == 0) MMLManager::onDriverSequenceOff(i - 3);
      if (i % 11 == 0) MMLManager::playCachedSequence(0);
      if (i % 13 == 0) MMLManager::playCachedSongNote();
      engine.renderHeadless(frame.data(), 800);
      made += allocations;
    }
  }
  EXPECT_EQ(made, 0);
  MMLManager::reset();
}

}  // namespace
