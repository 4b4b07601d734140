// The round driven as a player drives it: taps through the stage, frames through the runtime.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "RoundTestKit.h"
#include "keyfall/player/SharedInterface.h"
#include "keyfall/player/SharedInterfaceWritable.h"

namespace {

using roundtest::RoundFixture;
using roundtest::song;

constexpr const char* kScale = "t120 l8 o5 c d e f g a b > c r";
constexpr const char* kWithRest = "t120 l8 o5 c r d e r";
constexpr const char* kWithLong = "t120 l8 o5 c d2 e f r";
// On a 768 by 1024 screen: rows of 256, speed 20 gives 22.468 units per frame.
constexpr float kRow = 256;
constexpr float kStartY = 1024 - (140 - 14);

// The notes started since the last call, without the cues on track 0.
std::vector<MMLManager::StartedNote> songNotes() {
  std::vector<MMLManager::StartedNote> out;
  for (const auto& n : MMLManager::takeStartedNotes()) {
    if (n.text.find(';') == std::string_view::npos) out.push_back(n);
  }
  return out;
}

class RoundTest : public RoundFixture {};

TEST_F(RoundTest, NothingMovesBeforeTheStartTileIsTapped) {
  Game& g = start(song(kScale));
  EXPECT_EQ(g.state, Game::STATE_WAITING_FOR_START);
  EXPECT_EQ(g.tileHeight(), 256);
  EXPECT_EQ(g.limitBottom, 1280);
  EXPECT_NEAR(g.tileSpeed, 22.468, 0.001);
  EXPECT_EQ(g.slotCount(), 7);
  EXPECT_EQ(slot(0).picture(), 1);
  EXPECT_EQ(slot(0).y, kStartY);
  for (int i = 1; i < 7; ++i)
    EXPECT_EQ(slot(i).y, slot(i - 1).y - static_cast<float>(slot(i - 1).totalHeight));
  const float above = slot(1).y;
  frames(30);
  EXPECT_EQ(slot(0).y, kStartY);
  EXPECT_EQ(slot(1).y, above);

  tapStart();
  EXPECT_EQ(g.state, Game::STATE_PLAYING);
  EXPECT_EQ(g.score, 0);
  EXPECT_EQ(slot(0).picture(), 2);
  EXPECT_TRUE(slot(0).highlightVisible());
  EXPECT_EQ(g.nextTileIndex, 1);
  frames(1);
  EXPECT_FLOAT_EQ(slot(0).y, kStartY + static_cast<float>(g.tileSpeed));
  EXPECT_FLOAT_EQ(slot(1).y, above + static_cast<float>(g.tileSpeed));
}

TEST_F(RoundTest, AWrongTapOnTheStartRowLosesWithNoScore) {
  Game& g = start(song(kScale));
  const Tile& first = slot(0);
  const int column = first.quartet;
  const int wrong = column >= 2 ? column - 2 : column + 2;
  tap(96.0f + 192.0f * static_cast<float>(wrong), first.y - 100);
  EXPECT_TRUE(g.lost());
  EXPECT_EQ(g.state, Game::STATE_WAITING_FOR_START);
  EXPECT_EQ(first.highlightClip()->x, -static_cast<float>((column - wrong) * 192));
  EXPECT_EQ(first.highlightClip()->currentFrame(), Tile::HIGHLIGHT_RED);
  EXPECT_EQ(g.targetTile, &first);
  frames(23);
  EXPECT_FALSE(Game::lastGamePlayedMeta);
  frames(1);
  ASSERT_TRUE(Game::lastGamePlayedMeta);
  EXPECT_EQ(*Game::lastGamePlayedMeta, (GameResult{0, 0, 0}));
  EXPECT_TRUE(first.highlightVisible());
  frames(11);
  EXPECT_FALSE(g.roundOver());
  frames(1);
  EXPECT_TRUE(g.roundOver());
  EXPECT_EQ(Game::lastGamePlayedMeta, (GameResult{0, 0, 0}));
}

TEST_F(RoundTest, ATapOnTheExpectedRowCountsUpTo46UnitsIntoTheNextColumn) {
  for (auto [dx, validates] : {std::pair{141.0f, true}, std::pair{143.0f, false}}) {
    Game& g = start(song(kScale));
    const Tile& first = slot(0);
    const float toward = first.quartet < 3 ? 1.0f : -1.0f;
    tapTile(first, toward * dx);
    EXPECT_EQ(first.hasBeenTouched, validates) << dx;
    EXPECT_EQ(g.lost(), !validates) << dx;
  }
}

TEST_F(RoundTest, ATapInTheExpectedColumnCountsWithinAThirdOfTheScreen) {
  // A third of 1024: a tap that far from the tile's bottom edge counts for it, over whatever row.
  struct Case {
    float fromBottom;
    bool validates;
  };
  for (Case c : {Case{200, true}, Case{-340, true}, Case{-345, false}}) {
    start(song(kScale));
    tapStart();
    Tile& x = expected();
    tap(x.x, x.y + c.fromBottom);
    EXPECT_EQ(x.hasBeenTouched, c.validates) << c.fromBottom;
  }
}

TEST_F(RoundTest, ASecondTapOnTheRowJustValidatedIsIgnored) {
  Game& g = start(song(kScale));
  tapStart();
  Tile& x = expected();
  tapTile(x);
  ASSERT_TRUE(x.hasBeenTouched);
  const Tile& next = expected();
  for (int column = 0; column < 4; ++column) {
    if (column == next.quartet) continue;  // that one would count for the next tile
    tap(96.0f + 192.0f * static_cast<float>(column), x.y - kRow / 2);
    EXPECT_FALSE(g.lost()) << column;
  }
  EXPECT_EQ(g.score, 1);
  EXPECT_FALSE(next.hasBeenTouched);
}

TEST_F(RoundTest, ATapOnARestRowNeitherValidatesNorLoses) {
  Game& g = start(song(kWithRest));
  tapStart();
  tapTile(expected());
  ASSERT_TRUE(slot(2).isDummy);
  EXPECT_EQ(g.nextTileIndex, 3);  // the rest is skipped
  const Tile& rest = slot(2);
  const Tile& note = slot(3);
  const int other = (note.quartet + 1) % 4;
  tap(96.0f + 192.0f * static_cast<float>(other), rest.y - kRow / 2);
  EXPECT_FALSE(g.lost());
  EXPECT_FALSE(note.hasBeenTouched);
  EXPECT_EQ(g.score, 1);
  // In the note's column the tap counts for the note.
  tap(note.x, rest.y - kRow / 2);
  EXPECT_TRUE(note.hasBeenTouched);
  EXPECT_EQ(g.score, 2);
}

TEST_F(RoundTest, AMissBringsTheTileBackBlinkingRed) {
  Game& g = start(song(kScale));
  tapStart();
  Tile& missed = expected();
  const int toLose = runUntil([&] { return g.lost(); }, 200);
  EXPECT_GT(missed.y, static_cast<float>(g.limitBottom));
  EXPECT_LE(missed.y, static_cast<float>(g.limitBottom) + static_cast<float>(g.tileSpeed));
  EXPECT_GT(toLose, 20);
  // The round moves up a row over 0.3 s while the background and the score stay in place.
  const float scoreY = g.scoreLabel->y;
  const int toShow = runUntil([&] { return g.targetTile != nullptr; }, 100);
  EXPECT_LE(toShow, 19);
  EXPECT_FLOAT_EQ(g.y, -kRow);
  EXPECT_FLOAT_EQ(g.bg->y, kRow);
  EXPECT_FLOAT_EQ(g.scoreLabel->y, scoreY + kRow);
  EXPECT_EQ(g.targetTile, &missed);
  EXPECT_LE(missed.y + g.y - static_cast<float>(missed.totalHeight), 1024);
  EXPECT_EQ(missed.highlightClip()->currentFrame(), Tile::HIGHLIGHT_RED);
  EXPECT_EQ(missed.highlightHeight(), static_cast<float>(missed.totalHeight));
  // Nothing of the round runs any more; the closing blink and wait do: 18 frames back, a blink of 24, a
  // wait of 12.
  const float stopped = slot(3).y;
  EXPECT_EQ(toShow + runUntil([&] { return g.roundOver(); }, 100), 54);
  EXPECT_EQ(slot(3).y, stopped);
  ASSERT_TRUE(Game::lastGamePlayedMeta);
  EXPECT_EQ(*Game::lastGamePlayedMeta, (GameResult{0, 0, 0}));
}

TEST_F(RoundTest, ALongTileHeldToTheEndScoresOnceMore) {
  Game& g = start(song(kWithLong));
  tapStart();
  tapTile(expected());
  Tile& long_ = expected();
  ASSERT_EQ(long_.picture(), 3);
  ASSERT_EQ(long_.totalHeight, 4 * 256);
  down(long_.x, long_.y - 50, 1);
  EXPECT_EQ(long_.holdOnTouchID, 1);
  EXPECT_EQ(g.score, 2);
  const int held = runUntil([&] { return long_.holdOnTouchID == -1; }, 400);
  // The highlight grows from one row to four at the fall speed.
  EXPECT_EQ(held, static_cast<int>(std::ceil(3 * kRow / g.tileSpeed)));
  EXPECT_EQ(g.score, 3);
  EXPECT_EQ(long_.highlightHeight(), static_cast<float>(long_.totalHeight));
  EXPECT_EQ(long_.currentBall, 2);
  up(long_.x, long_.y - 50, 1);
  EXPECT_EQ(g.score, 3);
}

TEST_F(RoundTest, ALongTileReleasedEarlyStopsGrowingAndEarnsNothing) {
  Game& g = start(song(kWithLong));
  tapStart();
  tapTile(expected());
  Tile& long_ = expected();
  down(long_.x, long_.y - 50, 1);
  frames(5);
  up(long_.x, long_.y - 50, 1);
  EXPECT_EQ(long_.holdOnTouchID, -1);
  const float reached = long_.highlightHeight();
  EXPECT_LT(reached, static_cast<float>(long_.totalHeight) / 2);
  frames(40);
  EXPECT_EQ(long_.highlightHeight(), reached);
  EXPECT_EQ(g.score, 2);
  EXPECT_FALSE(g.lost());
}

TEST_F(RoundTest, TappingAheadDoesNotSpeedTheMusicUp) {
  Game& g = start(song(kScale));
  tapStart();
  // Every tile on the screen at once, as fast as fingers go.
  for (int i = 0; i < 3; ++i) tapTile(expected());
  EXPECT_EQ(g.score, 3);
  frames(60);
  const auto notes = songNotes();
  ASSERT_EQ(notes.size(), 3u);
  const int spacing = static_cast<int>(std::lround(kRow / g.tileSpeed));
  EXPECT_EQ(spacing, 11);
  EXPECT_EQ(notes[1].frame - notes[0].frame, spacing);
  EXPECT_EQ(notes[2].frame - notes[1].frame, spacing);
  EXPECT_EQ(notes[0].text, "t120o5c8");
  EXPECT_EQ(notes[2].text, "t120o5e8");
}

// A tap arrives between frames. When no note waits and the last one holds nothing back, the tap's
// note would start as the next step reaches its tile: it starts at once instead, logged with that
// frame, and the step starts nothing more. A tap behind it still waits its turn.
TEST_F(RoundTest, ATapNothingHoldsBackSoundsAtOnceInTheNextFramesPlace) {
  Game& g = start(song(kScale));
  tapStart();
  frames(5);
  ASSERT_TRUE(songNotes().empty());
  const int64_t frame = runtime->frame();
  tapTile(expected());
  auto notes = songNotes();  // before any step
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].frame, frame + 1);
  EXPECT_EQ(notes[0].text, "t120o5c8");
  EXPECT_EQ(g.queuedNotes(), 0);
  const int spacing = static_cast<int>(std::lround(kRow / g.tileSpeed));
  EXPECT_EQ(g.ticks, spacing);
  frames(1);
  EXPECT_TRUE(songNotes().empty());
  EXPECT_EQ(g.ticks, spacing - 1);  // counted down by that step, as if it had started the note

  tapTile(expected());  // too soon: it waits
  EXPECT_TRUE(songNotes().empty());
  EXPECT_EQ(g.queuedNotes(), 1);
  frames(spacing);
  notes = songNotes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].frame, frame + 1 + spacing);
  EXPECT_EQ(notes[0].text, "t120o5d8");
}

TEST_F(RoundTest, ANoteIsNeverHeldBackPastItsTileLeavingTheScreen) {
  // Rests after a note add half their height to its wait; a note whose turn has not come when its
  // tile is about to be refilled starts at once.
  Game& g = start(song("t120 l8 o5 c r1 d e r"));
  tapStart();
  for (int i = 0; i < 2; ++i) tapTile(expected());
  frames(120);
  const auto notes = songNotes();
  ASSERT_EQ(notes.size(), 2u);
  // One row of fall, plus half the five-row whole rest.
  const int wait = static_cast<int>(std::lround(kRow / g.tileSpeed)) +
                   static_cast<int>(std::floor(5 * kRow * 0.5 / g.tileSpeed));
  EXPECT_EQ(notes[1].frame - notes[0].frame, wait);
}

TEST_F(RoundTest, AFullPassAwardsAStarThenTheSongReturnsFasterAndHigher) {
  Game& g = start(song(kScale));
  int frame = runUntil([&] { return g.state == Game::STATE_TRANSITIONING; }, 3000, true);
  ASSERT_FALSE(g.lost());
  EXPECT_EQ(g.score, 8);
  auto pass = songNotes();
  ASSERT_EQ(pass.size(), 8u);
  const std::vector<std::string> expectedNotes = {"t120o5c8", "t120o5d8", "t120o5e8", "t120o5f8",
                                                  "t120o5g8", "t120o5a8", "t120o5b8", "t120o4c8"};
  for (size_t i = 0; i < pass.size(); ++i) {
    EXPECT_EQ(pass[i].text, expectedNotes[i]);
    EXPECT_EQ(pass[i].track, static_cast<int>(i));
  }
  EXPECT_TRUE(g.topStarHud->visible);

  // 0.5 s fade-in, then the star.
  frame = runUntil([&] { return g.currentStar == 1; }, 100, true);
  EXPECT_EQ(frame, 30);
  EXPECT_EQ(g.topStars[0]->currentFrame(), 2);
  EXPECT_FLOAT_EQ(g.topStars[0]->scaleX, 1.4f);
  // 0.8 s shrink, 48 frames: the speed-up.
  frame = runUntil([&] { return g.originalTileSpeed != 20; }, 200, true);
  EXPECT_EQ(frame, 48 + 48);
  EXPECT_EQ(g.originalTileSpeed, 23);
  EXPECT_DOUBLE_EQ(g.tileSpeed, g.speed(23));
  EXPECT_FALSE(g.topStarHud->visible);
  // 48 frames: the label, blinking for 72.
  frame = runUntil([&] { return g.fasterLabel->visible; }, 100, true);
  EXPECT_EQ(frame, 48);
  frame = runUntil([&] { return g.state == Game::STATE_PLAYING; }, 100, true);
  EXPECT_EQ(frame, 72);
  EXPECT_FALSE(g.fasterLabel->visible);
  EXPECT_EQ(g.noteData.front(), "t138o5c8");  // ⌊120 ÷ 20 × 23⌋

  runUntil([&] { return g.state == Game::STATE_TRANSITIONING; }, 3000, true);
  ASSERT_FALSE(g.lost());
  const auto second = songNotes();
  ASSERT_EQ(second.size(), 8u);
  EXPECT_EQ(second.front().text, "t138o5c8");
  EXPECT_EQ(second.back().text, "t138o4c8");
}

TEST_F(RoundTest, FiveStarsAtMostAndTheRoundStillSpeedsUp) {
  Game& g = start(song("t120 l8 o5 c d e r"));
  for (int pass = 1; pass <= 6; ++pass) {
    runUntil([&] { return g.state == Game::STATE_TRANSITIONING; }, 3000, true);
    runUntil([&] { return g.state == Game::STATE_PLAYING; }, 1000, true);
    ASSERT_FALSE(g.lost()) << "pass " << pass;
    EXPECT_EQ(g.currentStar, std::min(pass, 5)) << "pass " << pass;
    EXPECT_EQ(g.originalTileSpeed, 20 + 3 * pass);
  }
  for (kf::Clip* star : g.topStars) EXPECT_EQ(star->currentFrame(), 2);
  EXPECT_EQ(g.noteData.front(), "t228o5c8");  // ⌊120 ÷ 20 × 38⌋
}

TEST_F(RoundTest, TheTransitionJudgesNoTapAndNoMissButCollectsCoins) {
  Game& g = start(song(kScale));
  runUntil([&] { return g.state == Game::STATE_TRANSITIONING; }, 3000, true);
  // Let coin tiles come onto the screen, then tap around them.
  runUntil([&] { return g.bonusCollected > 0; }, 300, true);
  const int collected = g.bonusCollected;
  Tile* coin = nullptr;
  runUntil(
      [&] {
        for (Tile* t : g.tiles) {
          if (t->picture() == 4 && !t->hasBeenTouched && t->y > 300 && t->y < 900) coin = t;
        }
        return coin != nullptr;
      },
      200);
  ASSERT_NE(coin, nullptr);
  tapTile(*coin, 192.0f * (coin->quartet < 2 ? 1.0f : -1.0f));  // the wrong column
  tap(700, -200);                                               // far from everything
  EXPECT_FALSE(g.lost());
  EXPECT_EQ(g.bonusCollected, collected);
  tapTile(*coin);
  EXPECT_EQ(g.bonusCollected, collected + 1);
  EXPECT_TRUE(g.coin->visible);
  EXPECT_FLOAT_EQ(g.coin->x, coin->x);
  EXPECT_FLOAT_EQ(coin->imageAlpha(), 0.1f);
  // Untouched coins falling off the screen lose nothing; after the restart they can no longer be taken.
  runUntil([&] { return g.state == Game::STATE_PLAYING; }, 400);
  EXPECT_FALSE(g.lost());
  const int atRestart = g.bonusCollected;
  for (Tile* t : g.tiles) {
    if (t->picture() == 4 && !t->hasBeenTouched && t->y > 0 && t->y < 1024) tapTile(*t);
  }
  EXPECT_EQ(g.bonusCollected, atRestart);
  EXPECT_FALSE(g.lost());
  runUntil([&] { return g.state == Game::STATE_TRANSITIONING || g.lost(); }, 3000, true);
  EXPECT_FALSE(g.lost());
  EXPECT_EQ(g.currentStar, 1);
}

TEST_F(RoundTest, CoinsCanBeTakenAtTheLastMomentOfEveryTransition) {
  // Each coin tile is tapped in the last frame it stands wholly on the screen, pass after pass.
  for (const char* mml : {kScale, kWithRest}) {
    SCOPED_TRACE(mml);
    Game& g = start(song(mml));
    for (int pass = 1; pass <= 6; ++pass) {
      runUntil([&] { return g.state == Game::STATE_TRANSITIONING || g.lost(); }, 6000, true);
      ASSERT_FALSE(g.lost()) << "pass " << pass;
      int due = 0;
      const int before = g.bonusCollected;
      while (g.state == Game::STATE_TRANSITIONING) {
        for (Tile* t : g.tiles) {
          const bool whollyShown =
              t->y <= 1024 && t->y - static_cast<float>(t->totalHeight) >= -g.additionalHeight();
          const bool leavingNext = t->y + static_cast<float>(g.tileSpeed) > 1024;
          if (t->picture() == 4 && !t->hasBeenTouched && whollyShown && leavingNext) {
            ++due;
            tap(t->x, t->y - 2);
          }
        }
        frames(1);
      }
      EXPECT_GT(due, 0) << "pass " << pass;
      EXPECT_EQ(g.bonusCollected - before, due) << "pass " << pass;
    }
  }
}

TEST_F(RoundTest, APassEndPlaysTheStarCueTheCoinCueAndLastTheFasterCue) {
  Game& g = start(song(kScale));
  runUntil([&] { return g.state == Game::STATE_TRANSITIONING; }, 3000, true);
  (void)MMLManager::takeStartedNotes();
  std::vector<std::string_view> cues;
  runUntil(
      [&] {
        for (const auto& n : MMLManager::takeStartedNotes()) {
          if (n.text.find(';') != std::string_view::npos) cues.push_back(n.text);
        }
        return g.state == Game::STATE_PLAYING;
      },
      1000, true);
  ASSERT_GT(g.bonusCollected, 0) << "the bot takes the coins it can";
  auto count = [&](std::string_view cue) { return std::count(cues.begin(), cues.end(), cue); };
  EXPECT_EQ(count(Songs::STAR_SEQUENCE), 1);
  EXPECT_GE(count(Songs::GRAB_SEQUENCE), 1);
  EXPECT_EQ(count(Songs::FASTER_SEQUENCE), 1);
  EXPECT_EQ(cues.back(), std::string_view(Songs::FASTER_SEQUENCE))
      << "a coin taken while it blinks is silent";
  EXPECT_EQ(count(Songs::STAR_SEQUENCE) + count(Songs::GRAB_SEQUENCE) + count(Songs::FASTER_SEQUENCE),
            static_cast<long>(cues.size()));
}

TEST_F(RoundTest, RestsInARowOrAtTheStartOfAPassNeverHideTheNextNote) {
  // Six rests fill every other slot of the ring, and the second pass begins with a rest.
  for (const char* mml : {"t120 l8 o5 c r r r r r r d e r", "t120 l8 o5 r c d e r"}) {
    Game& g = start(song(mml));
    runUntil([&] { return g.currentStar == 2 || g.lost(); }, 6000, true);
    EXPECT_FALSE(g.lost()) << mml;
    EXPECT_EQ(g.currentStar, 2) << mml;
  }
}

TEST_F(RoundTest, HalfNotesPackTwoToARowInTenSlots) {
  Game& g = start(song("t120 l16 o5 c d e f g a b > c d e r", 8, 16, true));
  EXPECT_EQ(g.slotCount(), 10);
  EXPECT_EQ(g.randX.depth(), 2);
  ASSERT_TRUE(slot(1).isHalfNote);
  // Each half note stands half a row below the one it would otherwise stand on.
  EXPECT_EQ(slot(2).y, slot(1).y - kRow / 2);
  for (int i = 3; i < 10; ++i) {
    EXPECT_NE(slot(i).quartet, slot(i - 1).quartet);
    EXPECT_NE(slot(i).quartet, slot(i - 2).quartet);
  }
  runUntil([&] { return g.state == Game::STATE_TRANSITIONING || g.lost(); }, 3000, true);
  EXPECT_FALSE(g.lost());
  const auto notes = songNotes();
  ASSERT_EQ(notes.size(), 10u);
  // A half note holds the next one back for half a row of fall.
  const int half = static_cast<int>(std::floor(kRow * 0.5 / g.tileSpeed));
  for (size_t i = 1; i < notes.size(); ++i) EXPECT_GE(notes[i].frame - notes[i - 1].frame, half);
  EXPECT_EQ(notes[2].frame - notes[1].frame, half);
}

TEST_F(RoundTest, TheSongPanelShowsTheSongAndSlidesAwayWithTheFirstTiles) {
  SharedInterface::writable::songData.assign(1, SharedInterface::SongProgress{"Test Song", true, 42, 3});
  Game& g = start(song(kScale));
  SharedInterface::writable::songData.clear();
  EXPECT_EQ(g.songName->text(), "Test Song");
  EXPECT_EQ(g.artistName->text(), "Test Artist");
  EXPECT_EQ(g.bestScore->text(), "42");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g.panelStars[static_cast<size_t>(i)]->currentFrame(), i < 3 ? 2 : 1);
  tapStart();
  const float panelY = g.bottomHud->y;
  frames(2);
  EXPECT_FLOAT_EQ(g.bottomHud->y, panelY + 2 * static_cast<float>(g.tileSpeed));
  runUntil([&] { return g.bottomHud->parent() == nullptr || g.lost(); }, 100, true);
  EXPECT_GT(g.bottomHud->y, 1024 + 140);
}

TEST_F(RoundTest, EveryScreenShapeGetsFourRowsAndTheSameCrossingTime) {
  struct Shape {
    int width, height;
    int row;
    double speed;
  };
  for (Shape s :
       {Shape{768, 1024, 256, 22.468}, Shape{640, 1136, 340, 29.88}, Shape{1080, 1920, 341, 29.94}}) {
    Game& g = start(song(kWithLong), {s.width, s.height});
    const std::string what = std::to_string(s.width) + "x" + std::to_string(s.height);
    EXPECT_EQ(g.tileHeight(), s.row) << what;
    EXPECT_NEAR(g.tileSpeed, s.speed, 0.01) << what;
    EXPECT_FLOAT_EQ(g.scoreLabel->y, 116 - g.additionalHeight()) << what;
    EXPECT_FLOAT_EQ(g.topHud->y, -g.additionalHeight()) << what;
    // Long tiles stretch with the rows, their balls do not.
    const Tile& long_ = slot(2);
    ASSERT_EQ(long_.picture(), 3);
    EXPECT_EQ(long_.totalHeight, 4 * s.row);
    const kf::Clip* ball = long_.middleTiles[0]->ball;
    ASSERT_NE(ball, nullptr);
    const kf::Matrix m = ball->transformTo(nullptr);
    EXPECT_NEAR(std::hypot(m.c, m.d) / std::hypot(m.a, m.b), 1.0, 0.01) << what;
  }
}

TEST_F(RoundTest, DesktopsPlayWithThePointerAndPhonesWithEveryFinger) {
  Game& desk = start(song(kWithLong), {768, 1024, "Mac OS X 14.2"});
  EXPECT_TRUE(desk.usesPointer());
  tapTile(slot(0), 0, 1);  // a second touch point is not the pointer
  EXPECT_EQ(desk.state, Game::STATE_WAITING_FOR_START);
  tapStart();
  EXPECT_EQ(desk.state, Game::STATE_PLAYING);

  Game& phone = start(song(kWithLong));
  EXPECT_FALSE(phone.usesPointer());
  tapTile(slot(0), 0, 4);
  tapTile(expected(), 0, 2);
  Tile& long_ = expected();
  down(long_.x, long_.y - 50, 3);
  Tile& after = slot(long_.index + 1);
  frames(30);
  tapTile(after, 0, 5);  // another finger while the long tile is held
  EXPECT_TRUE(after.hasBeenTouched);
  EXPECT_EQ(long_.holdOnTouchID, 3);
  up(long_.x, long_.y - 50, 3);
  EXPECT_EQ(long_.holdOnTouchID, -1);
  EXPECT_FALSE(phone.lost());
}

TEST_F(RoundTest, TheSnapshotDescribesTheRound) {
  Game& g = start(song(kWithRest));
  EXPECT_EQ(Game::current(), &g);
  tapStart();
  frames(3);
  const Game::Snapshot s = g.snapshot();
  EXPECT_EQ(s.state, Game::STATE_PLAYING);
  EXPECT_EQ(Game::stateText(s.state), "Playing");
  EXPECT_EQ(s.score, 0);
  EXPECT_EQ(s.stars, 0);
  EXPECT_EQ(s.songIndex, 0);
  EXPECT_EQ(s.originalTileSpeed, 20.0);
  EXPECT_EQ(s.nextTileIndex, 1);
  EXPECT_EQ(s.notePointer, 4);
  ASSERT_EQ(s.tiles.size(), 7u);
  const Game::TileSnapshot& first = s.tiles[1];
  EXPECT_EQ(first.slot, 1);
  EXPECT_EQ(first.note, "t120o5c8");
  EXPECT_EQ(first.picture, 2);
  EXPECT_EQ(first.height, 256);
  EXPECT_EQ(first.touched, false);
  EXPECT_EQ(first.x, 96 + 192 * first.column);
  EXPECT_EQ(s.tiles[2].dummy, true);
  EXPECT_EQ(Game::lastGamePlayedMeta, std::nullopt);
  game->removeFromParent();
  game.reset();
  EXPECT_EQ(Game::current(), nullptr);
}

}  // namespace
