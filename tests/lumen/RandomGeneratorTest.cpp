/*
 * Checks the number sequences of RandomGenerator by drawing many values and looking at repeats and
 * counts. With repeats allowed, the last argument says how many recent results a draw must avoid;
 * with repeats forbidden, the values come in full rounds. The fixture starts a runtime with a
 * fixed seed before any generator is made.
 */
#include "lumen/RandomGenerator.h"

#include <gtest/gtest.h>

#include <array>

namespace {

class RandomGeneratorTest : public ::testing::Test {
 protected:
  static kf::Runtime::Options seeded() {
    kf::Runtime::Options o;
    o.seed = 7;
    return o;
  }
  kf::Runtime runtime{seeded()};
};

TEST_F(RandomGeneratorTest, ColumnsNeverRepeatAnyOfTheLastDepthResults) {
  for (int depth : {1, 2}) {
    // With four columns, depth 2 still leaves two to choose from, so a draw can always be
    // answered.
    RandomGenerator columns(0, 3, ValueKind::Integer, Repeats::Allowed, depth);
    std::array<int, 4> seen{};
    std::vector<int> results;
    for (int i = 0; i < 4000; ++i) {
      double v = columns.shuffle();
      ASSERT_EQ(v, static_cast<int>(v));
      ASSERT_GE(v, 0);
      ASSERT_LE(v, 3);
      int column = static_cast<int>(v);
      // Early on there are fewer results than the depth, so the look back stops at the first one.
      for (int back = 1; back <= depth && back <= static_cast<int>(results.size()); ++back) {
        ASSERT_NE(column, results[results.size() - static_cast<size_t>(back)])
            << "depth " << depth << " at " << i;
      }
      results.push_back(column);
      ++seen[static_cast<size_t>(column)];
    }
    // An even share would be 1000 of 4000; the low bound just shows that no column is starved.
    for (int count : seen) EXPECT_GT(count, 400) << "depth " << depth;
  }
}

TEST_F(RandomGeneratorTest, DrawsFavourTheMiddleColumnsTwoToOne) {
  // Depth 0 remembers nothing: the raw draw, 1/6 for the ends and 1/3 for the middle columns.
  RandomGenerator columns(0, 3, ValueKind::Integer, Repeats::Allowed, 0);
  std::array<int, 4> seen{};
  for (int i = 0; i < 60000; ++i) ++seen[static_cast<size_t>(columns.shuffle())];
  // 60000 draws give 10000 at 1/6 and 20000 at 1/3. The spread is about 91 and 115, so the margins
  // are more than six times as wide.
  EXPECT_NEAR(seen[0], 10000, 600);
  EXPECT_NEAR(seen[1], 20000, 800);
  EXPECT_NEAR(seen[2], 20000, 800);
  EXPECT_NEAR(seen[3], 10000, 600);
}

TEST_F(RandomGeneratorTest, AMemoryCoveringTheWholeRangeDoesNotHang) {
  RandomGenerator single(2, 2, ValueKind::Integer, Repeats::Allowed, 1);
  EXPECT_EQ(single.shuffle(), 2);
  EXPECT_EQ(single.shuffle(), 2);
  // Five remembered results would rule out both values, so the draw has to give way; the history
  // may hold at most one more than the depth.
  RandomGenerator deep(0, 1, ValueKind::Integer, Repeats::Allowed, 5);
  for (int i = 0; i < 10; ++i) deep.shuffle();
  EXPECT_LE(deep.historySize(), 6);
}

TEST_F(RandomGeneratorTest, ForbiddenRepeatsUseEveryValueBeforeAnyComesBack) {
  RandomGenerator cycle(0, 3, ValueKind::Integer, Repeats::Forbidden, 1);
  for (int round = 0; round < 20; ++round) {
    std::array<int, 4> seen{};
    // Four draws make one round, so each count must be exactly 1. The same value may still end one
    // round and open the next.
    for (int i = 0; i < 4; ++i) ++seen[static_cast<size_t>(cycle.shuffle())];
    EXPECT_EQ(seen, (std::array<int, 4>{1, 1, 1, 1}));
  }
}

}  // namespace
