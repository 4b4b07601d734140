/*
 * Keeps a tile's picture, height, note and held state in step while the tile is laid out once and
 * then reused for one note after another. setType picks the picture and, for a long tile, builds
 * the middle rows; recycle later swaps the note and restores the balls, the coin's opacity and the
 * highlight without rebuilding rows. The current frame of view_ decides which image the layout
 * works on, so the frame has to be set first. While a long tile is held, checkTargetBall compares
 * the highlight's height with the rows to burst the middle balls in turn.
 */
#include "keyfall/round/Tile.h"

#include <algorithm>
#include <cmath>

#include "keyfall/music/NoteSplitter.h"
#include "keyfall/round/Game.h"
#include "keyfall/round/RoundArt.h"
#include "lumen/MathUtils.h"
#include "lumen/StringUtils.h"
#include "native/Screen.h"
#include "platform/Runtime.h"

namespace {

using MathUtils::roundHalfUp;

// Room for any token the splitter makes, so giving a tile its note never allocates.
constexpr size_t kNoteCapacity = 47;

// Ball bursts: how much they grow, how far they travel (design units) and for how long.
constexpr float kTopBurstGrowth = 16;
constexpr float kTopBurstSeconds = 0.7f;
constexpr float kMiddleBurstGrowth = 10;
constexpr float kMiddleBurstSeconds = 0.6f;
constexpr float kBurstTravel = 40;
constexpr float kCollectedAlpha = 0.1f;

}  // namespace

Tile::Tile(const TileRules& rules, int slot) : index(slot), rules_(rules) {
  name = "tile";
  mouseChildren = false;
  attachedNote.reserve(kNoteCapacity);
  view_ = RoundArt::loadClip("tile", 4);
  view_->name = "tileView";
  highlight_ = RoundArt::loadClip("tileHighlight", 2);
  highlight_->name = "highlight";
  addChild(view_);
  addChild(highlight_);
  // These are plain pointers into the frames of view_, so view_ must not be replaced later. A part
  // the symbol lacks stays null, and the other methods test for that before use.
  startImg_ = dynamic_cast<kf::Clip*>(RoundArt::framePart(*view_, PICTURE_START, "tileImg"));
  normalImg_ = RoundArt::framePart(*view_, PICTURE_PLAIN, "tileImg");
  bottomTile_ = RoundArt::framePart(*view_, PICTURE_LONG, "bottomTile");
  topTile_ = RoundArt::framePart(*view_, PICTURE_LONG, "topTile");
  bonusImg_ = dynamic_cast<kf::Clip*>(RoundArt::framePart(*view_, PICTURE_COIN, "tileImg"));
  if (bottomTile_) bottomBall_ = RoundArt::clipPart(*bottomTile_, "ball");
  if (topTile_) topBall_ = RoundArt::clipPart(*topTile_, "ball");
  view_->gotoAndStop(PICTURE_START);
  highlight_->visible = false;
}

int Tile::picture() const {
  return view_->currentFrame();
}

int Tile::rows() const {
  return rules_.tileHeight > 0 ? totalHeight / rules_.tileHeight : 0;
}

float Tile::rowScale() const {
  return static_cast<float>(rules_.tileHeight) / RoundArt::ROW_ART;
}

void Tile::resetState(std::string_view token, int noteIndex, int trackId) {
  touchUniqueID = trackId;
  attachedNoteIndex = noteIndex;
  // assign reuses the buffer reserved in the constructor, so tokens of up to kNoteCapacity
  // characters cost no allocation during play.
  attachedNote.assign(token);
  hasBeenTouched = false;
  visible = true;
  isDummy = false;
  isTheLastOne = false;
  currentBall = 0;
  holdOnTouchID = -1;
  isHalfNote = false;
}

void Tile::setType(int kind, std::string_view token, int noteIndex, int trackId) {
  const int shown = pictureOf(kind);
  view_->gotoAndStop(shown);
  // The start and coin faces have a picture for long screens (1) and one for the others (2).
  const int screenPicture = Screen::isScreenLong() ? 1 : 2;
  // The screen's frame is chosen before layoutImage runs, because layoutImage rescales the "face"
  // of whichever frame is current.
  if (shown == PICTURE_START && startImg_) startImg_->gotoAndStop(screenPicture);
  if (shown == PICTURE_COIN && bonusImg_) bonusImg_->gotoAndStop(screenPicture);

  resetState(token, noteIndex, trackId);
  for (const auto& row : middleTiles) removeChild(row.get());
  middleTiles.clear();

  const int h = rules_.tileHeight;
  totalLength = rules_.evaluateLength(token);
  if (shown == PICTURE_COIN) {
    layoutImage(static_cast<float>(h), true);
    if (bonusImg_) bonusImg_->alpha = 1;
    totalHeight = h;
  } else {
    const int n = StringUtils::getNumericSuffix(token);
    int k = n;
    // With a base of 32, a suffix of 8 gives 32 / 8 - 1 = 3, while 64 gives 0.5, rounded up to 1,
    // minus 1 = 0 and so a one-row tile. No suffix (n = 0) skips the division.
    if (rules_.SHOULD_USE_SMART_NOTE_LENGTH)
      k = n == 0 ? 0 : roundHalfUp(static_cast<double>(rules_.BASE_SMART_NOTE_LENGTH) / n) - 1;
    // Only a positive row count makes a long tile: a note far shorter than the base length would
    // otherwise ask for a negative number of rows.
    if (k > 0 && k < rules_.LONG_NOTE_LIMIT) {
      makeLongTile(k);
    } else {
      // image() has nothing to return for the long picture, so the plain frame must be showing
      // before layoutImage is called.
      if (shown == PICTURE_LONG) view_->gotoAndStop(PICTURE_PLAIN);
      layoutImage(static_cast<float>(h), true);
      totalHeight = h;
    }
  }
  hideHighlight();
  setHighlightHeight(static_cast<float>(h));
  highlight_->x = 0;
}

void Tile::makeLongTile(int k) {
  view_->gotoAndStop(PICTURE_LONG);
  const int h = rules_.tileHeight;
  int above = rules_.SHOULD_USE_SMART_NOTE_LENGTH ? k : rules_.LONG_NOTE_LIMIT - k;
  // At least 1, so the top row never lands on the bottom one and the above - 1 reserved below
  // cannot go negative. With k = 3 under smart lengths and a maximum that allows it, the bottom
  // row stands at 0, middle rows at 1 and 2, the top at 3, and the tile is four rows high.
  above = std::clamp(above, 1, std::max(1, rules_.MAX_NOTE_LENGTH));
  // Rows are stretched to the screen's row height; balls are squeezed back so they stay round.
  const float rowScaleY = rowScale();
  // For example, 1000 units plus 250 additional give 1000 / 1250 = 0.8, which cancels a row
  // stretch of 1.25.
  const float ballScaleY = Screen::originalY / (Screen::originalY + Screen::getAdditionalHeight());
  auto layoutRow = [&](kf::DisplayObject& row, kf::Clip* ball, int at) {
    row.y = -static_cast<float>(at * h);
    row.scaleY = rowScaleY;
    if (ball) {
      ball->gotoAndStop(MiddleTile::BALL_WHOLE);
      ball->scaleY = ballScaleY;
    }
  };
  if (bottomTile_) layoutRow(*bottomTile_, bottomBall_, 0);
  const float rowX = bottomTile_ ? bottomTile_->x : 0;
  middleTiles.reserve(static_cast<size_t>(above - 1));
  for (int i = 1; i < above; ++i) {
    auto row = std::make_shared<MiddleTile>();
    row->x = rowX;
    layoutRow(*row, row->ball, i);
    // Saved only after layoutRow, so the pose resetBall puts back includes the squeezed scale.
    row->saveBall();
    addChildAt(row, 0);
    middleTiles.push_back(std::move(row));
  }
  if (topTile_) layoutRow(*topTile_, topBall_, above);
  if (topBall_) topBallPose_ = BallPose::of(*topBall_);
  totalHeight = (above + 1) * h;
}

// Turns a plain tile into an invisible spacer: k = 3 gives 3 / 2 + 1 = 2.5, rounded up to 3 rows.
// The note is cleared so that hasNote() is false. Must follow resetState, which sets the note and
// clears isDummy.
void Tile::makeDummy(int k) {
  if (normalImg_) normalImg_->visible = false;
  const int rowsHigh = k <= 0 ? 1 : roundHalfUp(k / 2.0 + 1);
  totalHeight = rowsHigh * rules_.tileHeight;
  attachedNote.clear();
  isDummy = true;
}

void Tile::recycle(std::string_view token, int noteIndex, int trackId, TileRole role) {
  // A tile still showing the start picture keeps its state untouched; after becomePlainTile it is
  // recycled like any plain one.
  if (picture() == PICTURE_START) return;
  resetState(token, noteIndex, trackId);
  const int n = StringUtils::getNumericSuffix(token);
  int k = 0;
  if (n != 0) {
    k = roundHalfUp(static_cast<double>(rules_.BASE_SMART_NOTE_LENGTH) / n) - 1;
    isHalfNote = n > rules_.BASE_SMART_NOTE_LENGTH;
  }
  switch (picture()) {
    case PICTURE_PLAIN:
      if (role == TileRole::Dummy || isRestToken(token)) {
        makeDummy(k);
      } else {
        // Also undoes an earlier makeDummy, which hid the image and may have made the tile several
        // rows high.
        layoutImage(static_cast<float>(rules_.tileHeight), true);
        totalHeight = rules_.tileHeight;
      }
      break;
    // The rows, totalHeight and totalLength stay as setType made them, so the new note has to suit
    // the length this tile was built for.
    case PICTURE_LONG:
      resetBalls();
      break;
    case PICTURE_COIN:
      if (bonusImg_) bonusImg_->alpha = 1;
      break;
    default:
      break;
  }
  hideHighlight();
  setHighlightHeight(static_cast<float>(rules_.tileHeight));
  highlight_->x = 0;
}

void Tile::resetBalls() {
  kf::Tweens& tweens = kf::Runtime::get().tweens();
  if (topBall_) {
    // A burst still running would go on changing the ball after its pose is restored, so it is
    // stopped first.
    tweens.killTweensOf(*topBall_);
    topBall_->gotoAndStop(MiddleTile::BALL_WHOLE);
    topBallPose_.applyTo(*topBall_);
  }
  for (const auto& row : middleTiles) row->resetBall();
}

void Tile::becomePlainTile() {
  view_->gotoAndStop(PICTURE_PLAIN);
  layoutImage((Screen::originalY + Screen::getAdditionalHeight()) / Game::VISIBLE_ROWS, true);
}

kf::DisplayObject* Tile::image() const {
  switch (picture()) {
    case PICTURE_START:
      return startImg_;
    case PICTURE_PLAIN:
      return normalImg_;
    case PICTURE_COIN:
      return bonusImg_;
    default:
      // A long tile is made of several rows and has no single image, so layoutImage does nothing
      // for it and imageAlpha reports 1.
      return nullptr;
  }
}

void Tile::layoutImage(float height, bool shown) {
  kf::DisplayObject* img = image();
  if (!img) return;
  img->scaleY = height / RoundArt::ROW_ART;
  img->visible = shown;
  // The face of a start or coin tile keeps its drawn proportions however tall the row is.
  if (auto* clip = dynamic_cast<kf::Clip*>(img); clip && img->scaleY > 0)
    if (kf::DisplayObject* face = RoundArt::framePart(*clip, clip->currentFrame(), "face"))
      face->scaleY = face->scaleX / img->scaleY;
}

float Tile::imageAlpha() const {
  const kf::DisplayObject* img = image();
  return img ? img->alpha : 1.0f;
}

// The highlight starts one row high, and ball 0 waits until it is taller than two rows, ball 1
// three. At most one ball bursts per call, so a highlight that jumps several rows needs several
// calls. The top ball is left to animateLittleBall(-1).
void Tile::checkTargetBall() {
  if (middleTiles.empty()) return;
  if (highlightHeight_ <= static_cast<float>(rules_.tileHeight * (currentBall + 2))) return;
  if (currentBall < static_cast<int>(middleTiles.size())) animateLittleBall(currentBall);
  ++currentBall;
}

void Tile::animateLittleBall(int ball) {
  const bool top = ball == -1;
  kf::Clip* target = nullptr;
  if (top) {
    target = topBall_;
  } else if (ball >= 0 && ball < static_cast<int>(middleTiles.size())) {
    target = middleTiles[static_cast<size_t>(ball)]->ball;
  }
  // The frame doubles as the "not yet burst" flag: it changes before the tween starts, so a
  // repeated call stops here until resetBalls shows the whole ball again.
  if (!target || target->currentFrame() != MiddleTile::BALL_WHOLE) return;
  target->gotoAndStop(top ? MiddleTile::BALL_TOP_BURST : MiddleTile::BALL_BURST);
  const float growth = top ? kTopBurstGrowth : kMiddleBurstGrowth;
  // The travel is in design units; the ball sits inside a stretched row.
  const float travel = kBurstTravel / std::max(rowScale(), 0.01f);
  kf::Runtime::get().tweens().to(*target,
                                 {{kf::TweenProperty::ScaleX, target->scaleX * growth},
                                  {kf::TweenProperty::ScaleY, target->scaleY * growth},
                                  {kf::TweenProperty::Alpha, 0},
                                  {kf::TweenProperty::Y, target->y + (top ? -travel : travel)}},
                                 top ? kTopBurstSeconds : kMiddleBurstSeconds);
}

void Tile::animateBonus() {
  // Stays faint until setType or recycle puts the opacity back to 1.
  if (bonusImg_) bonusImg_->alpha = kCollectedAlpha;
}

void Tile::showHighlight(int color) {
  highlight_->gotoAndStop(color);
  highlight_->visible = true;
}

void Tile::hideHighlight() {
  highlight_->visible = false;
}

bool Tile::highlightVisible() const {
  return highlight_->visible;
}

// The height is stored as well as turned into a scale, since checkTargetBall compares it with row
// heights; change it only through here.
void Tile::setHighlightHeight(float height) {
  highlightHeight_ = height;
  highlight_->scaleY = height / RoundArt::ROW_ART;
}

void Tile::moveHighlightBy(float dx) {
  // Moves add up until setType or recycle puts x back to 0.
  highlight_->x += dx;
}

std::string Tile::describe() const {
  return "Tile slot " + std::to_string(index) + " picture " + std::to_string(picture());
}
