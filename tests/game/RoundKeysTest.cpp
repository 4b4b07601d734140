// The round played from a keyboard or a controller: a key in a column is a finger put down in that
// column on the row the round judges next, with a touch id of its own.
#include <gtest/gtest.h>

#include "RoundTestKit.h"

namespace {

using roundtest::RoundFixture;
using roundtest::song;

constexpr const char* kScale = "t120 l8 o5 c d e f g a b > c r";
constexpr const char* kWithLong = "t120 l8 o5 c d2 e f r";
constexpr const char* kHalfNotes = "t120 l16 o5 c d e f g a b > c d e r";
// Keys' touch ids lie past the stage's ten.
constexpr int kKeyA = 116;
constexpr int kKeyB = 117;

class RoundKeysTest : public RoundFixture {
 protected:
  void lift(int id) { game->liftKey(id); }
  void press(int column, int id = kKeyA) {
    game->pressKey(column, id);
    lift(id);
  }
};

// Wherever the expected tile stands on the screen, its column's key validates it and any other
// column's key loses on it, with the red highlight in the column pressed.
TEST_F(RoundKeysTest, AKeyIsJudgedAsAFingerOnTheExpectedTilesRow) {
  struct Case {
    const char* what;
    bool afterStart;  // the start tile, or a tile of the song still near the top of the screen
    int columnsOver;
    bool validates;
  };
  for (const Case& c :
       {Case{"the start tile's column", false, 0, true}, Case{"beside the start tile", false, 1, false},
        Case{"the expected tile's column", true, 0, true}, Case{"one column over", true, 1, false},
        Case{"three columns over", true, 3, false}}) {
    SCOPED_TRACE(c.what);
    Game& g = start(song(kScale));
    if (c.afterStart) press(slot(0).quartet);
    Tile& t = expected();
    const int column = (t.quartet + c.columnsOver) % 4;
    const int scoreBefore = g.score;
    g.pressKey(column, kKeyA);
    EXPECT_EQ(t.hasBeenTouched, c.validates);
    EXPECT_EQ(g.lost(), !c.validates);
    if (c.validates) {
      EXPECT_EQ(g.state, Game::STATE_PLAYING);
      EXPECT_EQ(g.score, scoreBefore + (c.afterStart ? 1 : 0));
      EXPECT_NE(&expected(), &t) << "the next tile is expected";
    } else {
      EXPECT_EQ(g.score, scoreBefore);
      frames(30);
      EXPECT_EQ(g.targetTile, &t);
    }
    game->destroyScene();
  }
}

// A key held on a long tile holds it as a finger would: to the end it scores once more, let go before
// half of it is covered it cuts the note; another key of the same column is another finger.
TEST_F(RoundKeysTest, AHeldKeyHoldsALongTile) {
  for (const bool toTheEnd : {true, false}) {
    SCOPED_TRACE(toTheEnd ? "held to the end" : "let go early");
    Game& g = start(song(kWithLong));
    press(slot(0).quartet);
    press(expected().quartet);
    Tile& long_ = expected();
    ASSERT_EQ(long_.picture(), Tile::PICTURE_LONG);
    g.pressKey(long_.quartet, kKeyA);
    EXPECT_EQ(long_.holdOnTouchID, kKeyA);
    EXPECT_EQ(g.score, 2);
    // A second key meanwhile plays the next tile and lets go of nothing but itself.
    Tile& after = expected();
    g.pressKey(after.quartet, kKeyB);
    lift(kKeyB);
    EXPECT_TRUE(after.hasBeenTouched);
    EXPECT_EQ(long_.holdOnTouchID, kKeyA);
    if (toTheEnd) {
      runUntil([&] { return long_.holdOnTouchID == -1; }, 400);
      EXPECT_EQ(long_.highlightHeight(), static_cast<float>(long_.totalHeight));
      EXPECT_EQ(g.score, 4);
      lift(kKeyA);
    } else {
      frames(5);
      lift(kKeyA);
      EXPECT_EQ(long_.holdOnTouchID, -1);
      const float reached = long_.highlightHeight();
      EXPECT_LT(reached, static_cast<float>(long_.totalHeight) / 2);
      frames(20);
      EXPECT_EQ(long_.highlightHeight(), reached);
      EXPECT_EQ(g.score, 3);
    }
    EXPECT_FALSE(g.lost());
    game->destroyScene();
  }
}

// Two half notes share a row: two keys pressed together, in the order the tiles stand, take both
// before the next frame, each sounding in its turn.
TEST_F(RoundKeysTest, AChordOfTwoKeysTakesTheTwoTilesOfARow) {
  Game& g = start(song(kHalfNotes, 8, 16, true));
  press(slot(0).quartet);
  frames(2);
  Tile& first = expected();
  g.pressKey(first.quartet, kKeyA);
  Tile& second = expected();
  ASSERT_TRUE(first.isHalfNote && second.isHalfNote);
  ASSERT_NE(first.quartet, second.quartet);
  ASSERT_LT(second.y - static_cast<float>(second.totalHeight), first.y) << "the two share a row";
  g.pressKey(second.quartet, kKeyB);
  lift(kKeyA);
  lift(kKeyB);
  EXPECT_TRUE(first.hasBeenTouched);
  EXPECT_TRUE(second.hasBeenTouched);
  EXPECT_EQ(g.score, 2);
  EXPECT_FALSE(g.lost());
  EXPECT_EQ(g.queuedNotes(), 1) << "the first sounds at once, the second waits half a row";
}

// Between passes a key takes the lowest coin on the screen when it is in that coin's column; any
// other key does nothing, as a finger beside a coin does nothing.
TEST_F(RoundKeysTest, DuringTheTransitionAKeyTakesTheLowestCoin) {
  Game& g = start(song(kScale));
  runUntil([&] { return g.state == Game::STATE_TRANSITIONING; }, 3000, true);
  Tile* coin = nullptr;
  runUntil(
      [&] {
        coin = nullptr;
        for (Tile* t : g.tiles) {
          if (t->picture() == Tile::PICTURE_COIN && t->visible && !t->hasBeenTouched && t->y > 200 &&
              t->y - static_cast<float>(t->totalHeight) < 1024 && (!coin || t->y > coin->y))
            coin = t;
        }
        return coin != nullptr;
      },
      300);
  ASSERT_NE(coin, nullptr);
  const int collected = g.bonusCollected;
  press((coin->quartet + 2) % 4);
  EXPECT_FALSE(coin->hasBeenTouched);
  EXPECT_FALSE(g.lost());
  press(coin->quartet);
  EXPECT_TRUE(coin->hasBeenTouched);
  EXPECT_EQ(g.bonusCollected, collected + 1);
  EXPECT_FALSE(g.lost());
}

}  // namespace
