#pragma once
// One falling tile of the round: a one-row key, a long key with balls that must be held, an
// invisible spacer for a rest (a dummy tile), the start tile or a coin tile.
//
//   FRAME_* / PICTURE_* / pictureOf   the kinds the pool is asked for; the pictures tiles show
//   HIGHLIGHT_*                    the highlight's pictures
//   Tile(rules, slot)              a tile of the round that tunes it (TileRules: row height, lengths)
//   setType                        lays a tile out once, when the pool builds it
//   recycle                        gives a pooled tile its next note without changing its picture
//   checkTargetBall / animateLittleBall / animateBonus   held-tile and coin effects
//   showHighlight / highlightHeight / …                  the overlay of a touched or lost tile
//
// A tile's y is its bottom edge and it extends upward by totalHeight; its x is its column's centre.
// Heights are whole rows of the rules' tileHeight. A kind and a picture are different numbers: five kinds
// (FRAME_*) show four pictures (PICTURE_*), a dummy showing the one-row picture, hidden.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "keyfall/round/MiddleTile.h"
#include "keyfall/round/TileRules.h"
#include "platform/Clip.h"
#include "platform/DisplayObject.h"

enum class TileRole : uint8_t { Note, Dummy };

class Tile : public kf::DisplayObject {
 public:
  static constexpr int FRAME_START = 1;
  static constexpr int FRAME_NORMAL = 2;
  static constexpr int FRAME_LONG = 3;
  static constexpr int FRAME_DUMMY = 4;
  static constexpr int FRAME_BONUS = 5;
  // The pictures of the "tile" symbol, by frame.
  static constexpr int PICTURE_START = 1;
  static constexpr int PICTURE_PLAIN = 2;  // one row; hidden, a dummy's
  static constexpr int PICTURE_LONG = 3;
  static constexpr int PICTURE_COIN = 4;
  // The picture a tile of `kind` is laid out with (a long kind too short to hold rows shows PICTURE_PLAIN).
  static constexpr int pictureOf(int kind) {
    switch (kind) {
      case FRAME_START:
        return PICTURE_START;
      case FRAME_LONG:
        return PICTURE_LONG;
      case FRAME_BONUS:
        return PICTURE_COIN;
      default:
        return PICTURE_PLAIN;
    }
  }
  static constexpr int HIGHLIGHT_RED = 1;
  static constexpr int HIGHLIGHT_BLUE = 2;

  // Builds the tile's parts from the "tile" and "tileHighlight" symbols; shows the start picture.
  // The tile keeps its own copy of the round's rules.
  Tile(const TileRules& rules, int slot);

  void setType(int kind, std::string_view token = {}, int noteIndex = 0, int trackId = 0);
  void recycle(std::string_view token = {}, int noteIndex = 0, int trackId = 0,
               TileRole role = TileRole::Note);

  // The long tile's next middle ball bursts once the highlight has passed the top of its row.
  void checkTargetBall();
  // -1 bursts the top ball, any other number that middle ball; a burst ball does nothing.
  void animateLittleBall(int ball = -1);
  void animateBonus();

  // The picture shown: one of PICTURE_*.
  int picture() const;
  // The start tile, once tapped, becomes a plain one-row tile.
  void becomePlainTile();
  bool hasNote() const { return !attachedNote.empty(); }
  int rows() const;  // totalHeight in rows

  void showHighlight(int color);
  void hideHighlight();
  float highlightHeight() const { return highlightHeight_; }
  void setHighlightHeight(float height);
  // The lost tile's highlight moves onto the column that was tapped.
  void moveHighlightBy(float dx);
  bool highlightVisible() const;
  kf::Clip* highlightClip() const { return highlight_.get(); }
  float imageAlpha() const;

  int index = 0;
  int quartet = 0;
  std::string attachedNote;
  int attachedNoteIndex = 0;
  int touchUniqueID = 0;
  bool isDummy = false;
  bool isHalfNote = false;
  bool isTheLastOne = false;
  bool hasBeenTouched = false;
  int holdOnTouchID = -1;
  int currentBall = 0;
  std::vector<std::shared_ptr<MiddleTile>> middleTiles;
  int totalLength = 0;
  int totalHeight = 0;

  std::string describe() const override;

 private:
  void resetState(std::string_view token, int noteIndex, int trackId);
  void makeLongTile(int k);
  void makeDummy(int k);
  // The image of the shown picture: a row high, shown or hidden, opacity.
  kf::DisplayObject* image() const;
  void layoutImage(float height, bool shown);
  float rowScale() const;
  void resetBalls();

  TileRules rules_;
  std::shared_ptr<kf::Clip> view_;
  std::shared_ptr<kf::Clip> highlight_;
  float highlightHeight_ = 0;
  // Parts of the pictures, found once.
  kf::Clip* startImg_ = nullptr;
  kf::DisplayObject* normalImg_ = nullptr;
  kf::Clip* bonusImg_ = nullptr;
  kf::DisplayObject* bottomTile_ = nullptr;
  kf::DisplayObject* topTile_ = nullptr;
  kf::Clip* bottomBall_ = nullptr;
  kf::Clip* topBall_ = nullptr;
  BallPose topBallPose_;
};
