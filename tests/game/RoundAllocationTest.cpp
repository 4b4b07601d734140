// While tiles fall the round allocates nothing: a counting allocator watches whole frames of autoplay,
// taps and holds included.
#include <gtest/gtest.h>

#include <cstdio>

#include "RoundTestKit.h"
#include "support/CountingAllocator.h"

namespace {

using roundtest::RoundFixture;
using roundtest::song;

class RoundAllocationTest : public RoundFixture {
 protected:
  struct Count {
    long whilePlaying = 0;
    int playingFrames = 0;
    long betweenPasses = 0;
    int passes = 0;
  };
  // Autoplays `passes` passes; allocations are counted for frames that begin and end with tiles
  // falling in a pass (the bot's taps before the frame included), and apart for the others.
  Count play(Game& g, int passes) {
    Count c;
    while (g.currentStar < passes && !g.lost() && c.playingFrames < 20000) {
      const bool wasPlaying = g.state != Game::STATE_TRANSITIONING;
      long used = 0;
      {
        testsupport::CountAllocations scope;
        g.autoplayStep();
        runtime->step();
        used = scope.count();
      }
      if (wasPlaying && g.state == Game::STATE_PLAYING) {
        c.whilePlaying += used;
        ++c.playingFrames;
      } else {
        c.betweenPasses += used;
      }
    }
    c.passes = g.currentStar;
    return c;
  }
};

TEST_F(RoundAllocationTest, TilesFallTapsAndHoldsWithoutAllocating) {
  struct Case {
    const char* name;
    SongRecord record;
  };
  const Case cases[] = {
      {"long notes and rests", song("t132 l8 o5 c d e4 r f g2 a r4 b > c1 r c d r2 e f4 g r")},
      {"half notes", song("t120 l16 o5 c d e f g8 a8 b4 > c d e f2 r8 g a b r", 8, 16, true)},
      {"sixteenth base, whole notes", song("t96 l16 o5 c d e8 f4 g2 a1 b r4 c d", 16, 8)},
  };
  for (const Case& c : cases) {
    Game& g = start(c.record, {640, 1136});
    const Count count = play(g, 3);
    EXPECT_FALSE(g.lost()) << c.name;
    EXPECT_EQ(count.passes, 3) << c.name;
    EXPECT_GT(count.playingFrames, 200) << c.name;
    EXPECT_EQ(count.whilePlaying, 0) << c.name;
    // Between passes the song is split and compiled again at its new tempo, the round's three cues
    // are compiled, and the frame timers, the blink and the tween callbacks are made.
    std::printf("[ note     ] %s: %ld allocations between passes over %d transitions\n", c.name,
                count.betweenPasses, count.passes);
  }
}

}  // namespace
