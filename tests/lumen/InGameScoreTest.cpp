/*
 * Tests a score display made of digit clips, which adds or removes digits as the number's length
 * changes and lays them out around the first digit's position. The tests read back the x positions
 * and frame numbers of the digits after each display call, and so check layout and content
 * separately.
 */
#include "lumen/InGameScore.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/Runtime.h"

namespace {

// Frames are counted from 1, so digit d is shown by frame d + 1: a 7 shows frame 8, and 10 shows
// frames 2 and 1.
std::shared_ptr<kf::Clip> makeDigit() {
  auto digit = std::make_shared<kf::Clip>();
  for (int d = 0; d < 10; ++d) digit->addFrame(std::make_shared<kf::DisplayObject>());
  return digit;
}

class InGameScoreTest : public ::testing::Test {
 protected:
  std::shared_ptr<InGameScore> placed(int spacing, int align) {
    auto first = makeDigit();
    // This position is the anchor that the layouts are measured from.
    first->x = 384;
    auto score = std::make_shared<InGameScore>(first, makeDigit, spacing, align);
    runtime.stage().addChild(score);
    return score;
  }
  static std::vector<float> xs(const InGameScore& s) {
    std::vector<float> out;
    for (const auto& d : s.numbers) out.push_back(d->x);
    return out;
  }
  static std::vector<int> pictures(const InGameScore& s) {
    std::vector<int> out;
    for (const auto& d : s.numbers) out.push_back(d->currentFrame());
    return out;
  }
  kf::Runtime runtime{kf::Runtime::Options{}};
};

TEST_F(InGameScoreTest, LayoutsForEachAlignment) {
  struct Case {
    int align;
    int value;
    std::vector<float> x;
  };
  // With n digits, CENTER starts at 384 - (n - 1) * spacing / 2, so 1234 starts at 384 - 150 =
  // 234. RIGHT starts at the anchor and grows rightward; LEFT ends at it, so 123 starts at 384 -
  // 200 = 184.
  const std::vector<Case> cases = {
      {InGameScore::CENTER, 7, {384}},
      {InGameScore::CENTER, 10, {334, 434}},
      {InGameScore::CENTER, 123, {284, 384, 484}},
      {InGameScore::CENTER, 1234, {234, 334, 434, 534}},
      {InGameScore::RIGHT, 123, {384, 484, 584}},
      {InGameScore::LEFT, 123, {184, 284, 384}},
      {7, 45, {284, 384}},  // an unknown alignment grows leftward
  };
  for (const Case& c : cases) {
    auto score = placed(100, c.align);
    score->display(c.value);
    EXPECT_EQ(xs(*score), c.x) << "align " << c.align << " value " << c.value;
    score->removeFromParent();
  }
}

TEST_F(InGameScoreTest, GrowingAndShrinkingKeepsTheAnchor) {
  auto score = placed(70, InGameScore::CENTER);
  score->display(7);
  EXPECT_EQ(xs(*score), std::vector<float>{384});
  EXPECT_EQ(pictures(*score), std::vector<int>{8});
  score->display(10);
  // Two digits 70 apart are centred on 384: 384 - 35 = 349, then 419.
  EXPECT_EQ(xs(*score), (std::vector<float>{349, 419}));
  EXPECT_EQ(pictures(*score), (std::vector<int>{2, 1}));
  EXPECT_EQ(score->numChildren(), 2);
  score->display(9);
  EXPECT_EQ(xs(*score), std::vector<float>{384});
  EXPECT_EQ(pictures(*score), std::vector<int>{10});
  // The surplus digit must leave the stage too, not just the list of numbers.
  EXPECT_EQ(score->numChildren(), 1);
  EXPECT_EQ(score->str, "9");
  EXPECT_EQ(score->score, 9);
}

TEST_F(InGameScoreTest, SameValueTwiceChangesNothingAndSpacingWaitsForACountChange) {
  auto score = placed(100, InGameScore::CENTER);
  score->display(42);
  const auto before = xs(*score);
  score->spacing = 50;
  score->display(42);
  EXPECT_EQ(xs(*score), before);
  score->display(420);
  // The third digit forces a new layout, which picks up the spacing of 50: 384 - 50 = 334 for the
  // first digit.
  EXPECT_EQ(xs(*score), (std::vector<float>{334, 384, 434}));
}

TEST_F(InGameScoreTest, IncrementCountsFromTheShownScoreAndNegativesShowZero) {
  auto score = placed(100, InGameScore::CENTER);
  score->setScore(98);
  // Goes from 98 through 99 to 100, so the second step also adds a digit.
  score->incrementAndDisplay();
  score->incrementAndDisplay();
  EXPECT_EQ(score->str, "100");
  score->display(-5);
  EXPECT_EQ(score->str, "0");
  score->display(INT32_MAX);
  EXPECT_EQ(score->numbers.size(), 10u);
  // The largest 32-bit value, 2147483647, fills ten digits; a further increment keeps it there
  // instead of overflowing.
  score->incrementAndDisplay();
  EXPECT_EQ(score->score, INT32_MAX);
}

}  // namespace
