/*
 * Checks how a note or rest token becomes a falling tile, and how the pool hands tiles out and
 * takes them back. The rules turn a token's length into base units, the pool picks a tile from its
 * normal, coin or length-class list to suit, and lend() files it again by the picture it shows at
 * that moment. Pools are built from the fixture's rules and put their tiles into its round object,
 * so the rules must be set before a pool is made. Most tests compare list sizes before and after a
 * fetch, which makes the numbers depend on the order of calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RoundTestKit.h"
#include "keyfall/round/Tile.h"
#include "keyfall/round/TilePool.h"
#include "lumen/Log.h"
#include "native/Screen.h"

namespace {

using roundtest::RoundFixture;

class TileTest : public RoundFixture {
 protected:
  // Replaces all the rules at once. The row height of 256 is a quarter of the 1024 design height,
  // so expected heights are row counts times 256.
  void settings(int base, int limit) {
    rules = {.tileHeight = 256,
             .BASE_SMART_NOTE_LENGTH = base,
             .LONG_NOTE_LIMIT = limit,
             .MAX_NOTE_LENGTH = 10,
             .SHOULD_USE_SMART_NOTE_LENGTH = true};
  }
  // The tile the round places for a token, as it places it.
  Tile& place(TilePool& pool, const std::string& token) { return *pool.fetchFor(token, 0); }
  // The base set-up and the runtime come first, and round, the parent that pools add their tiles
  // to, is made anew for each test.
  void SetUp() override {
    RoundFixture::SetUp();
    makeRuntime();
    round = std::make_shared<kf::DisplayObject>();
  }
  TileRules rules;
  std::shared_ptr<kf::DisplayObject> round;
};

// Units are the base divided by the note's denominator, rounded to the nearest whole with halves
// going up. With base 8, a third is 2.67 and gives 3, a sixteenth is 0.5 and gives 1, and a
// thirty-second is 0.25 and gives 0. A token without a length gives 0.
TEST_F(TileTest, LengthInBaseUnits) {
  rules.BASE_SMART_NOTE_LENGTH = 8;
  const std::vector<std::pair<std::string, int>> cases = {
      {"t120o5c4", 2}, {"t120o5c8", 1}, {"t120o5c16", 1}, {"t120o5c2", 4},
      {"t120o5c1", 8}, {"t120o5c3", 3}, {"t120o5c32", 0}, {"r", 0},
  };
  for (const auto& [token, units] : cases) EXPECT_EQ(rules.evaluateLength(token), units) << token;
  rules.BASE_SMART_NOTE_LENGTH = 16;
  EXPECT_EQ(rules.evaluateLength("t120o5c16"), 1);
  EXPECT_EQ(rules.evaluateLength("t120o5c5"), 3);
}

// A rest takes one row plus half its units, rounded down: r1 at base 16 has 16 units and takes 9
// rows. A note takes its own length class, so 3 units fall to the two-row class, and 16 units are
// capped at 11 rows. A note above the limit becomes a one-row tile, while one equal to it stays
// long: at base 16 with limit 8, c1 is cut and c2 is not.
TEST_F(TileTest, TokenToTileTable) {
  struct Row {
    int base;
    int limit;
    std::string token;
    int picture;
    int rows;
    // True for rests and for notes that round to 0 units, as c32 does at base 8.
    bool dummy;
    // True when the token's written length is shorter than one base unit. A bare "r" has no length
    // and does not count.
    bool half;
  };
  const std::vector<Row> table = {
      // B = 8
      {8, 16, "t120o5c8", 2, 1, false, false},
      {8, 16, "t120o5c16", 2, 1, false, true},
      {8, 16, "t120o5c4", 3, 2, false, false},
      {8, 16, "t120o5c3", 3, 2, false, false},
      {8, 16, "t120o5c2", 3, 4, false, false},
      {8, 16, "t120o5c1", 3, 8, false, false},
      {8, 8, "t120o5c1", 3, 8, false, false},
      {8, 16, "t120o5c32", 2, 1, true, true},
      {8, 16, "r", 2, 1, true, false},
      {8, 16, "r8", 2, 1, true, false},
      {8, 16, "r16", 2, 1, true, true},
      {8, 16, "r4", 2, 2, true, false},
      {8, 16, "r3", 2, 2, true, false},
      {8, 16, "r2", 2, 3, true, false},
      {8, 16, "r1", 2, 5, true, false},
      // B = 16
      {16, 16, "t120o5c16", 2, 1, false, false},
      {16, 16, "t120o5c8", 3, 2, false, false},
      {16, 16, "t120o5c4", 3, 4, false, false},
      {16, 16, "t120o5c2", 3, 8, false, false},
      {16, 16, "t120o5c1", 3, 11, false, false},
      {16, 32, "t120o5c1", 3, 11, false, false},
      {16, 8, "t120o5c1", 2, 1, false, false},
      {16, 8, "t120o5c2", 3, 8, false, false},
      {16, 16, "t120o5c32", 2, 1, false, true},
      {16, 16, "r", 2, 1, true, false},
      {16, 16, "r8", 2, 2, true, false},
      {16, 16, "r5", 2, 2, true, false},
      {16, 16, "r4", 2, 3, true, false},
      {16, 16, "r2", 2, 5, true, false},
      {16, 16, "r1", 2, 9, true, false},
  };
  for (const Row& row : table) {
    settings(row.base, row.limit);
    // Built anew after settings(), because the pool's length classes follow from the rules of the
    // row.
    TilePool pool(*round, rules, 7);
    Tile& t = place(pool, row.token);
    const std::string what =
        "B " + std::to_string(row.base) + " limit " + std::to_string(row.limit) + " " + row.token;
    EXPECT_EQ(t.picture(), row.picture) << what;
    EXPECT_EQ(t.totalHeight, row.rows * 256) << what;
    EXPECT_EQ(t.isDummy, row.dummy) << what;
    EXPECT_EQ(t.isHalfNote, row.half) << what;
    // A dummy drops its token, even when that token was a note too short to play.
    EXPECT_EQ(t.attachedNote, row.dummy ? "" : row.token) << what;
    if (t.picture() == 3) {
      // The first and last rows are not middle tiles, so a two-row tile has none and an 11-row
      // tile has nine.
      EXPECT_EQ(static_cast<int>(t.middleTiles.size()), row.rows - 2) << what;
    }
  }
}

TEST_F(TileTest, PoolHoldsEveryTileOfTheRound) {
  settings(8, 16);
  TilePool pool(*round, rules, 7);
  EXPECT_EQ(pool.allTiles().size(), 36u);  // 1 + 7 × (2 + 3 classes)
  EXPECT_EQ(round->numChildren(), 36);
  // Base 8 has classes of 2, 4 and 8 units. Base 16 adds one of 16 units, hence four classes
  // further down.
  EXPECT_EQ(pool.classCount(), 3);
  for (const auto& t : pool.allTiles()) EXPECT_FALSE(t->visible);
  settings(16, 16);
  TilePool tall(*round, rules, 10);
  EXPECT_EQ(tall.allTiles().size(), 61u);  // 1 + 10 × (2 + 4)
  EXPECT_EQ(tall.classCount(), 4);
}

TEST_F(TileTest, LentTilesGoToTheListOfThePictureTheyShow) {
  settings(16, 8);  // class 3 (whole notes) is built of one-row tiles
  TilePool pool(*round, rules, 7);
  using List = TilePool::List;
  // A one-row tile fetched from a length class returns to the normal list.
  Tile& whole = place(pool, "t120o5c1");
  EXPECT_EQ(whole.picture(), 2);
  // Seven were built for the class and one is out.
  EXPECT_EQ(pool.available(List::Length, 3), 6);
  pool.lend(whole);
  EXPECT_FALSE(whole.visible);
  // The seven normal tiles plus the one that came from class 3, which stays one short for good.
  EXPECT_EQ(pool.available(List::Normal, 0), 8);
  EXPECT_EQ(pool.available(List::Length, 3), 6);
  // A long tile returns to its class, a coin tile to the coin list.
  Tile& half = place(pool, "t120o5c8");
  EXPECT_EQ(half.picture(), 3);
  EXPECT_EQ(pool.available(List::Length, 0), 6);
  pool.lend(half);
  EXPECT_EQ(pool.available(List::Length, 0), 7);
  Tile* coin = pool.fetch(Tile::FRAME_BONUS);
  EXPECT_EQ(coin->picture(), 4);
  EXPECT_EQ(pool.available(List::Bonus, 0), 6);
  pool.lend(*coin);
  EXPECT_EQ(pool.available(List::Bonus, 0), 7);
  // The start tile, once tapped, becomes a one-row tile and joins the normal list: N + 1 circulate.
  Tile* start = pool.fetch(Tile::FRAME_START);
  // There is a single start tile, and fetching it again returns the same one.
  EXPECT_EQ(start, pool.fetch(Tile::FRAME_START));
  pool.lend(*start);
  // While it still shows the start picture, lending it adds nothing to the normal list.
  EXPECT_EQ(pool.available(List::Normal, 0), 8);
  start->becomePlainTile();
  pool.lend(*start);
  EXPECT_EQ(pool.available(List::Normal, 0), 9);
  // A picture number without a list gives a null pointer, so a caller cannot use the result
  // blindly.
  EXPECT_EQ(pool.fetch(99), nullptr);
}

// The first seven fetches empty class 3 and move its tiles to the normal list. The other 23 each
// borrow a normal tile and return it at once, so nothing is built and the total stays 1 + 7 × (2 +
// 4) = 43.
TEST_F(TileTest, AOneRowClassThatRunsDryTakesNormalTilesWithoutBuildingAny) {
  settings(16, 8);
  TilePool pool(*round, rules, 7);
  for (int i = 0; i < 30; ++i) pool.lend(place(pool, "t120o5c1"));
  EXPECT_EQ(pool.available(TilePool::List::Length, 3), 0);
  EXPECT_EQ(pool.extraTilesBuilt(), 0);
  EXPECT_EQ(pool.allTiles().size(), 43u);
}

// With two tiles per class and neither lent back, the third fetch finds the list empty and has to
// build one. It must have the class's two rows, not one.
TEST_F(TileTest, AnEmptyLongClassBuildsATileLikeItsOthers) {
  settings(8, 16);
  TilePool pool(*round, rules, 2);
  place(pool, "t120o5c4");
  place(pool, "t120o5c4");
  Tile& third = place(pool, "t120o5c4");
  EXPECT_EQ(third.picture(), 3);
  EXPECT_EQ(third.totalHeight, 2 * 256);
  EXPECT_EQ(pool.extraTilesBuilt(), 1);
}

TEST_F(TileTest, RecyclingALongTileKeepsItsRowsAndRestoresItsBalls) {
  settings(8, 16);
  TilePool pool(*round, rules, 7);
  runtime->stage().addChild(round);
  Tile& t = place(pool, "t120o5c2");
  ASSERT_EQ(t.middleTiles.size(), 2u);
  kf::Clip* ball = t.middleTiles[0]->ball;
  ASSERT_NE(ball, nullptr);
  const BallPose before = BallPose::of(*ball);
  // A highlight two and a half rows high has reached the first ball, so the check moves
  // currentBall from 0 to 1 and turns that ball to frame 2.
  t.setHighlightHeight(2.5f * 256);
  t.checkTargetBall();
  EXPECT_EQ(t.currentBall, 1);
  EXPECT_EQ(ball->currentFrame(), 2);
  t.animateLittleBall(0);  // a burst ball does nothing more
  frames(60);
  EXPECT_LT(ball->alpha, 0.01f);
  // The new token has the same length, so the four rows are reused and only the note, its index,
  // the highlight and the balls start over.
  t.recycle("t120o5e2", 5, 5);
  EXPECT_EQ(t.totalHeight, 4 * 256);
  EXPECT_EQ(t.currentBall, 0);
  EXPECT_EQ(ball->currentFrame(), 1);
  // The pose was noted before the burst. If recycle() left the faded alpha, the reused tile would
  // carry an invisible ball.
  EXPECT_EQ(BallPose::of(*ball).alpha, before.alpha);
  EXPECT_EQ(BallPose::of(*ball).scaleY, before.scaleY);
  EXPECT_EQ(t.attachedNoteIndex, 5);
  EXPECT_FALSE(t.highlightVisible());
}

TEST_F(TileTest, TheStartAndCoinFacesKeepTheirProportionsOnEveryScreen) {
  // Rows are stretched to a quarter of the screen's height; the arrow, the word and the coin are not.
  for (const roundtest::ScreenShape& shape :
       {roundtest::ScreenShape{768, 1024}, roundtest::ScreenShape{640, 1136},
        roundtest::ScreenShape{1242, 2688}}) {
    SCOPED_TRACE(testing::Message() << shape.width << "x" << shape.height);
    makeRuntime(shape);
    // Worked out only after makeRuntime(shape), as the additional height belongs to the screen
    // just set up.
    rules.tileHeight = static_cast<int>((1024 + Screen::getAdditionalHeight()) / 4);
    for (int kind : {Tile::FRAME_START, Tile::FRAME_BONUS}) {
      Tile tile(rules, 0);
      tile.setType(kind);
      kf::DisplayObject* face = tile.findByName("face");
      ASSERT_NE(face, nullptr) << kind;
      // One rectangle is in the face's own coordinates, the other in the tile's. Equal ratios of
      // width and height mean the face was scaled evenly.
      const kf::Rect own = face->localBounds(), drawn = face->bounds(&tile);
      EXPECT_NEAR(drawn.width / own.width, drawn.height / own.height, 1e-3) << kind;
      EXPECT_EQ(tile.totalHeight, rules.tileHeight) << kind;
    }
  }
}

TEST_F(TileTest, PoolReportsItsListsToTheLog) {
  settings(8, 16);
  TilePool pool(*round, rules, 7);
  std::vector<std::string> lines;
  Log::setSink([&](std::string_view line) { lines.emplace_back(line); });
  pool.dumpArrayInfo();
  // The sink refers to the local list of lines, so it is removed before that list goes out of
  // scope.
  Log::setSink({});
  EXPECT_EQ(lines, (std::vector<std::string>{"AVAILABLE BONUS NOTES: 7", "AVAILABLE NORMAL NOTES: 7",
                                             "AVAILABLE LONG NOTES[0]: 7", "AVAILABLE LONG NOTES[1]: 7",
                                             "AVAILABLE LONG NOTES[2]: 7"}));
}

}  // namespace
