#include "keyfall/round/Game.h"

#include <algorithm>
#include <cmath>

#include "keyfall/music/MMLManager.h"
#include "keyfall/music/NoteSplitter.h"
#include "keyfall/player/SharedInterface.h"
#include "keyfall/round/RoundArt.h"
#include "keyfall/screen/SceneName.h"
#include "lumen/DynEvent.h"
#include "lumen/Effect.h"
#include "lumen/Log.h"
#include "lumen/MathUtils.h"
#include "lumen/Waiter.h"
#include "native/Screen.h"
#include "platform/Runtime.h"
#include "platform/render/Artwork.h"

namespace {

Game* liveRound = nullptr;

using MathUtils::roundHalfUp;

// Tile speed: a song speed s, scaled by the gain the catalogue's speeds are set for and by the reach
// (the visible height H plus two rows) over the design screen's reach. With reach ≈ 1.5 H and a row
// H / 4 high, a tile crosses s × kSpeedGain ÷ 256 rows a frame on every screen shape.
constexpr double kSpeedGain = (Screen::originalY + 95 * 1.33) / Screen::originalY;   // 1.123388671875
constexpr double kDesignReach = Screen::originalY * (1 + 2.0 / Game::VISIBLE_ROWS);  // 1536

// The speed a song gets when its record asks for one computed from a tempo it does not have.
constexpr double kFallbackSongSpeed = 15;
// What stands in for a song when the catalogue has none.
const SongRecord kNoSong{.title = "",
                         .artist = "",
                         .type = "pricingTypeFree",
                         .price = 0,
                         .initialTileSpeed = kFallbackSongSpeed,
                         .speedIncrease = 1,
                         .longNoteLimit = 16,
                         .shouldUseSmartNote = true,
                         .baseSmartNoteLength = 8,
                         .allowHalfNote = false,
                         .maxNoteLength = 10,
                         .mml = ""};

// The start tile stands on the song panel, overlapping its edge by this much.
constexpr float kStartTileOverlap = 14;
// A tap counts for the expected tile on its row up to this far from its centre (192 - 50).
constexpr float kRowForgiveness = 142;
constexpr int kSlotsWithHalfNotes = 10;
constexpr int kSlots = 7;
// Tweens the round may run at once (ball bursts, the coin, the star row, the closing movement):
// made up front so that starting one while tiles fall reuses a spare.
constexpr int kTweenReserve = 64;
// Taps waiting for their notes: at most one per slot, with room to spare.
constexpr size_t kNoteQueueCapacity = 64;

constexpr float kScoreSpacing = 100;
constexpr float kStarPopScale = 1.4f;
constexpr float kStarRowFadeIn = 0.5f;
constexpr float kStarShrink = 0.8f;
constexpr float kStarRowFadeOut = 0.2f;
constexpr int kSpeedUpWait = 48;
constexpr int kFasterLabelWait = 48;
constexpr int kBlinkPeriod = 4;
constexpr int kFasterBlinkFrames = 72;
constexpr int kLossBlinkFrames = 24;
constexpr int kGameOverWait = 12;
constexpr float kMissMoveSeconds = 0.3f;
constexpr float kCoinRise = 10;
constexpr float kCoinGrowth = 5;
constexpr float kCoinSeconds = 0.3f;
constexpr float kCoinOffset = 40;

const std::string& context() {
  return sceneText(SceneName::Game);
}

}  // namespace

template <class Fn>
auto Game::guarded(Fn fn) {
  std::weak_ptr<kf::DisplayObject> alive = weak_from_this();
  return [alive, fn]() {
    if (alive.lock()) fn();
  };
}

Game::Game() {
  const int count = static_cast<int>(Songs::songInfo.size());
  int index = SharedInterface::lastSelectedIndex;
  if (count == 0) {
    Log::debug("GAME: THE CATALOGUE HAS NO SONGS");
    construct(kNoSong, -1);
    return;
  }
  if (index < 0 || index >= count) {
    Log::debug("GAME: NO SONG AT " + std::to_string(index) + ", PLAYING SONG 0");
    index = 0;
  }
  construct(Songs::songInfo[static_cast<size_t>(index)], index);
}

Game::Game(const SongRecord& song, int index) {
  construct(song, index);
}

Game::~Game() {
  if (liveRound == this) liveRound = nullptr;
}

Game* Game::current() {
  return liveRound;
}

double Game::speed(double s) const {
  const double reach =
      std::floor(additionalHeight_ + static_cast<double>(Screen::originalY) + 2.0 * tileHeight());
  return s * kSpeedGain * reach / kDesignReach;
}

void Game::construct(const SongRecord& song, int index) {
  name = sceneText(SceneName::Game);
  liveRound = this;
  DynEvent::stopAllEventListeners();

  songMetadata = &song;
  songIndex = index;
  noteData = MMLManager::stemNotes(song.mml, -1, MMLManager::Precompile::Yes);

  additionalHeight_ = Screen::getAdditionalHeight();
  rules_ =
      TileRules::forSong(song, std::max(1, static_cast<int>(std::floor(playFieldHeight() / VISIBLE_ROWS))));

  double s = song.initialTileSpeed;
  // Whole eighths of the base length: 8 and 16 give 1 and 2.
  const int eighths = song.baseSmartNoteLength / 8;
  if (s == -1) s = static_cast<double>(MMLManager::currentTempo * eighths) / 8;
  if (!(s > 0) || !std::isfinite(s)) {
    // A computed speed needs a tempo; without one the tiles would stand still or rise.
    Log::debug("GAME: NO USABLE TILE SPEED, USING " + std::to_string(kFallbackSongSpeed));
    s = kFallbackSongSpeed;
  }
  originalTileSpeed = s;
  tileSpeed = speed(s);

  allowHalfNote = song.allowHalfNote;

  noteQueue_.assign(kNoteQueueCapacity, -1);
  queueHead_ = 0;
  queueCount_ = 0;
  ticks = 0;
  randX = RandomGenerator(0, 3, ValueKind::Integer, Repeats::Allowed, allowHalfNote ? 2 : 1);

  score = 0;
  currentStar = 0;
  nextToReset = 0;
  bonusCollected = 0;
  lastBuiltTile = -1;
  notePointer = 0;
  nextTileIndex = 0;
  loadArtwork();
  if (coin) coin->visible = false;

  scoreLabel->y -= additionalHeight_;
  scoreLabel->spacing = static_cast<int>(kScoreSpacing);
  if (topHud) topHud->y -= additionalHeight_;
  for (kf::Clip* star : topStars) {
    if (star) star->gotoAndStop(1);
  }
  if (topStarHud) topStarHud->visible = false;
  if (fasterLabel) fasterLabel->visible = false;

  state = STATE_WAITING_FOR_START;
  tempoSpeedProportion = MMLManager::currentTempo / s;
  usesPointer_ = kf::Runtime::get().device().kind == kf::DeviceKind::Desktop;
}

// The round keeps its field when the screen changes shape under it (the runtime holds the shape): the
// screen then shows beyond the field, above and below it or beside it. The night sky, mirrored so that
// its edges meet the field's, covers that and whatever tiles wait there, on top of everything.
void Game::addLetterbox() {
  struct Place {
    float x, y, scaleX, scaleY;
  };
  // The sky picture reaches from y = -660 to 1024 over the design's width.
  const float top = -additionalHeight_;
  const Place places[] = {{0, top - 660, 1, -1},
                          {0, 2 * static_cast<float>(Screen::originalY), 1, -1},
                          {0, 0, -1, 1},
                          {2 * static_cast<float>(Screen::originalX), 0, -1, 1}};
  for (size_t i = 0; i < std::size(places); ++i) {
    const Place& p = places[i];
    auto sky = kf::Artwork::load("backdrop");
    if (!sky) return;
    kf::DisplayObject& curtain = *sky.value();
    curtain.name = "letterbox";
    curtain.x = p.x;
    curtain.y = p.y;
    curtain.scaleX = p.scaleX;
    curtain.scaleY = p.scaleY;
    curtain.mouseEnabled = false;
    curtain.mouseChildren = false;
    letterbox_[i] = addChild(sky.release_value());
  }
}

void Game::loadArtwork() {
  art_ = RoundArt::loadSymbol("gameScene");
  // The symbol's parts become the round's own children, so that tiles can go between them.
  children_.reserve(static_cast<size_t>(art_->numChildren()) + 80);
  while (art_->numChildren() > 0) addChild(art_->removeChildAt(0));

  bg = getChildByName("bg");
  bottomHud = getChildByName("bottomHud");
  topHud = getChildByName("topHud");
  coin = getChildByName("coin");
  keyHint = getChildByName("keyHint");
  if (keyHint) {
    keyHint->visible = false;
    keyHint->mouseChildren = false;
    for (int i = 0; i < 4; ++i) {
      kf::DisplayObject* cap = keyHint->getChildByName("key" + std::to_string(i));
      keyHintLabels[static_cast<size_t>(i)] = cap ? kf::descendantAs<kf::TextField>(cap, "label") : nullptr;
    }
  }
  if (topHud) {
    topStarHud = topHud->getChildByName("starHud");
    fasterLabel = topHud->findByName("fasterLabel");
  }
  if (bottomHud) {
    songName = dynamic_cast<kf::TextField*>(bottomHud->findByName("songName"));
    artistName = dynamic_cast<kf::TextField*>(bottomHud->findByName("artistName"));
    bestScore = dynamic_cast<kf::TextField*>(bottomHud->findByName("bestScore"));
    panelHeight_ = bottomHud->height();
  }
  kf::DisplayObject* panelRow = bottomHud ? bottomHud->findByName("starHud") : nullptr;
  for (int i = 0; i < MAX_STARS; ++i) {
    const std::string star = "star" + std::to_string(i);
    if (topStarHud) topStars[static_cast<size_t>(i)] = RoundArt::clipPart(*topStarHud, star);
    if (panelRow) panelStars[static_cast<size_t>(i)] = RoundArt::clipPart(*panelRow, star);
  }
  // The background's sky stands as the other scenes' skies and the night sky beside a wide window do,
  // so that their colours meet; only a screen taller than it reaches stretches it (from the bottom) to
  // cover the whole visible field.
  if (bg) {
    const float reach = Screen::originalY - bg->localBounds().y;
    bg->scaleY = std::max(1.0f, playFieldHeight() / reach);
    bg->y = Screen::originalY * (1 - bg->scaleY);
  }
  addLetterbox();

  // The score's place is marked in the artwork; its digits are a symbol of their own.
  float scoreX = Screen::originalX / 2.0f;
  float scoreY = 0;
  if (kf::DisplayObject* mark = getChildByName("scoreLabel")) {
    scoreX = mark->x;
    scoreY = mark->y;
    removeChild(mark);
  }
  auto makeDigit = [] { return RoundArt::loadClip("scoreDigit", 10); };
  scoreLabel = std::make_shared<InGameScore>(makeDigit(), makeDigit, static_cast<int>(kScoreSpacing),
                                             InGameScore::CENTER);
  scoreLabel->name = "scoreLabel";
  scoreLabel->x = scoreX;
  scoreLabel->y = scoreY;
  scoreLabel->mouseChildren = false;
  addChild(scoreLabel);
}

void Game::buildScene() {
  const int n = allowHalfNote ? kSlotsWithHalfNotes : kSlots;
  pool = std::make_unique<TilePool>(*this, rules_, n);
  tiles.assign(static_cast<size_t>(n), nullptr);
  initTiles();
  setSongMetadata();
  activate();
  kf::Runtime::get().tweens().reserve(kTweenReserve);
}

void Game::destroyScene() {
  DynEvent::stopAllEventListeners();
}

void Game::initTiles() {
  for (int i = 0; i < slotCount(); ++i) {
    resetTile(i);
    Tile* t = tiles[static_cast<size_t>(i)];
    if (t) t->mouseChildren = false;
    if (i == 0 && t) t->y -= panelHeight_ - kStartTileOverlap;
    addChild(scoreLabel);
    if (topHud) addChild(topHud->self());
  }
  if (coin) addChild(coin->self());
  if (keyHint) addChild(keyHint->self());
  for (kf::DisplayObject* curtain : letterbox_) {
    if (curtain) addChild(curtain->self());
  }
}

void Game::showKeyHint(const std::array<std::string, 4>& labels) {
  const Tile* start = tiles.empty() ? nullptr : tiles[0];
  if (!keyHint || !start || state != STATE_WAITING_FOR_START) return;
  for (size_t i = 0; i < labels.size(); ++i)
    if (keyHintLabels[i]) keyHintLabels[i]->setText(labels[i]);
  constexpr float kAboveTheTile = 52;
  keyHint->y = start->y - static_cast<float>(start->totalHeight) - kAboveTheTile;
  keyHint->alpha = 1;
  keyHint->visible = true;
}

void Game::fadeKeyHint() {
  if (!keyHint || !keyHint->visible) return;
  constexpr float kFadeSeconds = 0.3f;
  kf::Tweens& tweens = kf::Runtime::get().tweens();
  if (tweens.isTweening(*keyHint)) return;
  tweens.to(*keyHint, {{kf::TweenProperty::Alpha, 0}}, kFadeSeconds, kf::Ease::Linear,
            guarded([this] { keyHint->visible = false; }));
}

void Game::setSongMetadata() {
  const SongRecord& song = *songMetadata;
  if (songName) songName->setText(std::string(song.title));
  if (artistName) artistName->setText(std::string(song.artist));
  int best = 0;
  int stars = 0;
  if (songIndex >= 0 && songIndex < static_cast<int>(SharedInterface::songData.size())) {
    best = SharedInterface::songData[static_cast<size_t>(songIndex)].best;
    stars = SharedInterface::songData[static_cast<size_t>(songIndex)].stars;
  }
  if (bestScore) bestScore->setText(std::to_string(best));
  for (int i = 0; i < MAX_STARS; ++i) {
    if (kf::Clip* star = panelStars[static_cast<size_t>(i)]) star->gotoAndStop(i < stars ? 2 : 1);
  }
}

void Game::activate() {
  DynEvent::addEventListener(*this, kf::EventType::EnterFrame, kf::Listener::of<&Game::onUpdate>(this),
                             context());
  kf::Stage& stage = kf::Runtime::get().stage();
  if (usesPointer_) {
    DynEvent::addEventListener(stage, kf::EventType::PointerDown, kf::Listener::of<&Game::onDown>(this),
                               context());
    DynEvent::addEventListener(stage, kf::EventType::PointerUp, kf::Listener::of<&Game::onUp>(this),
                               context());
  } else {
    DynEvent::addEventListener(stage, kf::EventType::TouchBegin, kf::Listener::of<&Game::onTouchBegin>(this),
                               context());
    DynEvent::addEventListener(stage, kf::EventType::TouchEnd, kf::Listener::of<&Game::onTouchEnd>(this),
                               context());
  }
}

// --- The per-frame step ---

void Game::onUpdate(const kf::Event&) {
  if (state == STATE_PLAYING || state == STATE_TRANSITIONING) {
    for (Tile* t : tiles) {
      if (t) updateTile(*t);
      if (lost_) return;
    }
    if (bottomHud && bottomHud->parent() == this) {
      bottomHud->y += static_cast<float>(tileSpeed);
      if (bottomHud->y > Screen::originalY + panelHeight_) {
        // Keep the panel until the frame's walk is over; it is only detached here.
        bottomHudOwner_ = bottomHud->self();
        removeChild(bottomHud);
      }
    }
  }
  ticks = std::max(0, ticks - 1);
}

void Game::updateTile(Tile& t) {
  t.y += static_cast<float>(tileSpeed);
  if (t.y > static_cast<float>(limitBottom)) {
    if (!t.hasBeenTouched && !t.isDummy && t.picture() != Tile::PICTURE_COIN && state == STATE_PLAYING) {
      loseGame(t, NO_COLUMN);
      return;
    }
    if (t.index == nextToReset && t.y > static_cast<float>(limitBottom + t.totalHeight)) {
      if (t.hasNote()) MMLManager::onDriverSequenceOff(t.touchUniqueID);
      resetTile(t.index);
      nextToReset = (nextToReset + 1) % slotCount();
    }
  }
  if (t.holdOnTouchID != -1) advanceHold(t);
  if (queueCount_ > 0 && noteQueue_[queueHead_] == t.index && tiles[static_cast<size_t>(t.index)] == &t) {
    if (t.y + tileSpeed > static_cast<double>(limitBottom + t.totalHeight)) ticks = 0;
    if (ticks <= 0) tickOn(t);
  }
}

void Game::advanceHold(Tile& t) {
  const float grown = t.highlightHeight() + static_cast<float>(tileSpeed);
  if (grown < static_cast<float>(t.totalHeight)) {
    t.setHighlightHeight(grown);
    t.checkTargetBall();
    return;
  }
  t.setHighlightHeight(static_cast<float>(t.totalHeight));
  t.holdOnTouchID = -1;
  ++score;
  scoreLabel->display(score);
  t.animateLittleBall(-1);
}

void Game::tickOn(Tile& t, MMLManager::LoggedAt logged) {
  MMLManager::playNote(t.attachedNote, t.attachedNoteIndex, t.touchUniqueID, logged);
  if (t.isHalfNote) {
    ticks = static_cast<int>(std::floor(tileHeight() * 0.5 / tileSpeed));
  } else {
    ticks = roundHalfUp(std::min(t.totalHeight, 2 * tileHeight()) / tileSpeed);
  }
  dequeue();
  const Tile* above = tiles[static_cast<size_t>((t.index + 1) % slotCount())];
  if (above && above->isDummy) {
    if (above->isHalfNote) {
      ticks += roundHalfUp(tileHeight() * 0.5 / tileSpeed);
    } else {
      ticks += static_cast<int>(std::floor(above->totalHeight * 0.5 / tileSpeed));
    }
  }
}

// --- Refilling ---

void Game::resetTile(int slot) {
  const auto at = static_cast<size_t>(slot);
  if (lastBuiltTile == -1) {
    Tile* start = pool->fetch(Tile::FRAME_START);
    start->y = Screen::originalY;
    limitBottom = Screen::originalY + start->totalHeight;
    start->index = slot;
    tiles[at] = start;
  } else {
    placeToken(slot);
  }
  Tile* t = tiles[at];
  if (!t) return;
  if (!t->isDummy) {
    const int column = static_cast<int>(randX.shuffle());
    t->quartet = column;
    t->x = static_cast<float>(tileWidth) * (static_cast<float>(column) + 0.5f);
    if (nextTileIndex == -1) nextTileIndex = slot;
  } else if (nextTileIndex == slot) {
    // A rest cannot be tapped: the expected tile is the next note placed.
    nextTileIndex = -1;
  }
  lastBuiltTile = slot;
}

void Game::placeToken(int slot) {
  const auto at = static_cast<size_t>(slot);
  Tile* old = tiles[at];
  dropQueued(slot);
  Tile* t = nullptr;
  if (notePointer < static_cast<int>(noteData.size())) {
    if (old) pool->lend(*old);
    t = pool->fetchFor(noteData[static_cast<size_t>(notePointer)], notePointer);
    ++notePointer;
    if (notePointer == static_cast<int>(noteData.size())) t->isTheLastOne = true;
  } else {
    if (old && old->isTheLastOne) performLevelTransition();
    if (old) pool->lend(*old);
    if (topStarHud && topStarHud->visible) {
      t = pool->fetch(Tile::FRAME_BONUS);
      t->recycle({}, slot, slot);
    } else {
      t = pool->fetch(Tile::FRAME_DUMMY);
      t->recycle({}, notePointer, notePointer, TileRole::Dummy);
    }
  }
  t->index = slot;
  tiles[at] = t;
  const Tile* below = tiles[static_cast<size_t>((slot + slotCount() - 1) % slotCount())];
  if (below && below != t) {
    t->y = below->y - static_cast<float>(below->totalHeight);
  }
  // Slot 0 is refilled before the last slot's tile has fallen in this frame.
  if (slot == 0) t->y += static_cast<float>(tileSpeed);
  if (allowHalfNote && t->isHalfNote) t->y += static_cast<float>(t->totalHeight) / 2;
}

// --- Input ---

void Game::onDown(const kf::Event& e) {
  const kf::Point p = globalToLocal({e.stageX, e.stageY});
  handleTouch(p.x, p.y, 0);
}

void Game::onUp(const kf::Event&) {
  release(0);
}

void Game::onTouchBegin(const kf::Event& e) {
  const kf::Point p = globalToLocal({e.stageX, e.stageY});
  handleTouch(p.x, p.y, e.touchId);
}

void Game::onTouchEnd(const kf::Event& e) {
  release(e.touchId);
}

void Game::release(int touchId) {
  for (Tile* t : tiles) {
    if (!t || t->picture() != Tile::PICTURE_LONG || t->holdOnTouchID != touchId) continue;
    t->holdOnTouchID = -1;
    if (t->highlightHeight() < static_cast<float>(t->totalHeight) / 2) {
      MMLManager::onDriverSequenceOff(t->touchUniqueID);
    }
  }
}

void Game::handleTouch(float tapX, float tapY, int touchId) {
  if (lost_) return;
  fadeKeyHint();
  Tile* t = nullptr;
  for (Tile* candidate : tiles) {
    if (candidate && candidate->y - static_cast<float>(candidate->totalHeight) < tapY &&
        tapY < candidate->y) {
      t = candidate;
      break;
    }
  }
  if (!t) return;
  int column = static_cast<int>(tapX / static_cast<float>(tileWidth));  // the fraction dropped, toward zero
  if (column < 0 || column > 3) return;

  switch (state) {
    case State::WaitingForStart:
    case State::Playing: {
      // No expected tile: nothing to judge until a refill provides one. Coins need none, so this holds
      // back no tap of a transition.
      if (nextTileIndex == -1) return;
      Tile* expected = tiles[static_cast<size_t>(nextTileIndex)];
      if (expected &&
          ((std::fabs(tapY - expected->y) < playFieldHeight() / 3 && expected->quartet == column) ||
           (t == expected && std::fabs(tapX - expected->x) < kRowForgiveness))) {
        t = expected;
        column = expected->quartet;
      }
      judge(*t, column, touchId);
      return;
    }
    case State::Transitioning:
      if (t->visible && column == t->quartet && !t->hasBeenTouched && !t->isDummy) getBonus(*t);
      return;
  }
}

void Game::judge(Tile& t, int column, int touchId) {
  if (&t == lastTouchTile) return;
  lastTouchTile = &t;
  if (column == t.quartet && t.index == nextTileIndex && !t.hasBeenTouched) {
    validateTile(t, touchId);
  } else if (column != t.quartet && !t.isDummy && t.picture() != Tile::PICTURE_COIN) {
    loseGame(t, column);
  }
}

void Game::pressKey(int column, int touchId) {
  if (lost_) return;
  fadeKeyHint();
  if (column < 0 || column > 3) return;
  switch (state) {
    case State::WaitingForStart:
    case State::Playing:
      if (nextTileIndex == -1) return;
      if (Tile* expected = tiles[static_cast<size_t>(nextTileIndex)]) judge(*expected, column, touchId);
      return;
    case State::Transitioning: {
      // The coin judged next is the lowest one still to collect on the screen.
      Tile* lowest = nullptr;
      for (Tile* t : tiles) {
        if (t && t->visible && !t->isDummy && !t->hasBeenTouched && t->picture() == Tile::PICTURE_COIN &&
            t->y - static_cast<float>(t->totalHeight) < Screen::originalY && (!lowest || t->y > lowest->y))
          lowest = t;
      }
      if (lowest && lowest->quartet == column) getBonus(*lowest);
      return;
    }
  }
}

void Game::validateTile(Tile& t, int touchId) {
  if (t.hasBeenTouched) return;
  t.hasBeenTouched = true;
  t.showHighlight(Tile::HIGHLIGHT_BLUE);
  getNextTileIndex();
  if (t.hasNote()) {
    enqueue(t.index);
    if (t.picture() == Tile::PICTURE_LONG) t.holdOnTouchID = touchId;
  }
  if (state == STATE_WAITING_FOR_START) {
    state = STATE_PLAYING;
    if (Tile* first = tiles[0]) first->becomePlainTile();
  } else {
    ++score;
    scoreLabel->display(score);
  }
  // Taps come between frames. A note nothing holds back (none waiting, no pause left) would start
  // as the next step reaches its tile, which only waits for the frame: it starts now instead, in the
  // next step's place, so that the tap sounds at once. The next step then has nothing to start, and
  // the notes keep their order and pacing.
  if (queueCount_ == 1 && noteQueue_[queueHead_] == t.index && ticks <= 0 && state == STATE_PLAYING)
    tickOn(t, MMLManager::LoggedAt::NextFrame);
}

void Game::getNextTileIndex() {
  // The next tile to tap is the first tile placed after this one that is not a rest. Past the
  // newest tile there is none yet: the next refill that places a note provides it.
  int at = nextTileIndex;
  nextTileIndex = -1;
  if (at < 0) return;
  for (int step = 1; step < slotCount() && at != lastBuiltTile; ++step) {
    at = (at + 1) % slotCount();
    const Tile* t = tiles[static_cast<size_t>(at)];
    if (t && !t->isDummy) {
      nextTileIndex = at;
      return;
    }
  }
}

void Game::getBonus(Tile& t) {
  t.animateBonus();
  t.hasBeenTouched = true;
  if (!fasterLabel || !fasterLabel->visible) MMLManager::playCachedSequence(Songs::ROUND_CUE_GRAB);
  ++bonusCollected;
  if (!coin) return;
  kf::Tweens& tweens = kf::Runtime::get().tweens();
  tweens.killTweensOf(*coin);
  coin->x = t.x;
  coin->y = t.y + kCoinOffset - static_cast<float>(t.totalHeight);
  coin->alpha = 1;
  coin->scaleX = 1;
  coin->scaleY = 1;
  coin->visible = true;
  tweens.to(*coin,
            {{kf::TweenProperty::Alpha, 0},
             {kf::TweenProperty::Y, coin->y - kCoinRise},
             {kf::TweenProperty::ScaleX, kCoinGrowth},
             {kf::TweenProperty::ScaleY, kCoinGrowth}},
            kCoinSeconds);
}

// --- The note queue: a ring over storage made with the round ---

void Game::enqueue(int slot) {
  if (queueCount_ == noteQueue_.size()) return;  // more taps than slots cannot be waiting
  noteQueue_[(queueHead_ + queueCount_) % noteQueue_.size()] = slot;
  ++queueCount_;
}

void Game::dequeue() {
  if (queueCount_ == 0) return;
  queueHead_ = (queueHead_ + 1) % noteQueue_.size();
  --queueCount_;
}

bool Game::queued(int slot) const {
  for (size_t i = 0; i < queueCount_; ++i) {
    if (noteQueue_[(queueHead_ + i) % noteQueue_.size()] == slot) return true;
  }
  return false;
}

void Game::dropQueued(int slot) {
  // A waiting note always starts before its tile is refilled; should one not, it must not sound
  // later from the tile that takes the slot.
  if (!queued(slot)) return;
  size_t kept = 0;
  for (size_t i = 0; i < queueCount_; ++i) {
    const int s = noteQueue_[(queueHead_ + i) % noteQueue_.size()];
    if (s != slot) noteQueue_[(queueHead_ + kept++) % noteQueue_.size()] = s;
  }
  queueCount_ = kept;
}

// --- Losing ---

void Game::loseGame(Tile& t, int column) {
  lost_ = true;
  DynEvent::stopAllContextEventListeners(context());
  Tile* lostTile = &t;
  if (column == NO_COLUMN) {
    // The missed tile comes back into view; the background and the score stay where they are.
    const auto back = static_cast<float>(limitBottom - Screen::originalY);
    kf::Tweens& tweens = kf::Runtime::get().tweens();
    tweens.to(*this, {{kf::TweenProperty::Y, y - back}}, kMissMoveSeconds, kf::Ease::Linear,
              guarded([this, lostTile] { onGameLost(*lostTile); }));
    if (bg) tweens.to(*bg, {{kf::TweenProperty::Y, bg->y + back}}, kMissMoveSeconds);
    tweens.to(*scoreLabel, {{kf::TweenProperty::Y, scoreLabel->y + back}}, kMissMoveSeconds);
    return;
  }
  t.moveHighlightBy(-static_cast<float>((t.quartet - column) * tileWidth));
  onGameLost(t);
}

void Game::onGameLost(Tile& t) {
  t.showHighlight(Tile::HIGHLIGHT_RED);
  t.hideHighlight();
  t.setHighlightHeight(static_cast<float>(t.totalHeight));
  targetTile = &t;
  MMLManager::playCustomSequence(Songs::LOSING_SEQUENCE);
  Effect::start(Effect::BLINK, t.highlightClip()->self(), 0, kBlinkPeriod, kLossBlinkFrames,
                guarded([this] { onGameOver(); }));
}

void Game::onGameOver() {
  if (targetTile) targetTile->highlightClip()->visible = true;
  lastGamePlayedMeta = GameResult{score, currentStar, bonusCollected};
  Waiter::start(kGameOverWait, guarded([this] {
                  roundOver_ = true;
                  if (onRoundOver) onRoundOver();
                }));
}

// --- Between passes ---

void Game::performLevelTransition() {
  if (state == STATE_TRANSITIONING) return;
  state = STATE_TRANSITIONING;
  MMLManager::cacheSequences(Songs::ROUND_CUES);
  if (!topStarHud) {
    awardStar();
    return;
  }
  topStarHud->visible = true;
  topStarHud->alpha = 0;
  kf::Runtime::get().tweens().to(*topStarHud, {{kf::TweenProperty::Alpha, 1}}, kStarRowFadeIn,
                                 kf::Ease::Linear, guarded([this] { awardStar(); }));
}

void Game::awardStar() {
  if (currentStar >= MAX_STARS) {
    onStarAwarded();
    return;
  }
  kf::Clip* star = topStars[static_cast<size_t>(currentStar)];
  MMLManager::playCachedSequence(Songs::ROUND_CUE_STAR);
  ++currentStar;
  if (!star) {
    onStarAwarded();
    return;
  }
  star->gotoAndStop(2);
  star->scaleX = kStarPopScale;
  star->scaleY = kStarPopScale;
  kf::Runtime::get().tweens().to(*star, {{kf::TweenProperty::ScaleX, 1}, {kf::TweenProperty::ScaleY, 1}},
                                 kStarShrink, kf::Ease::Linear, guarded([this] { onStarAwarded(); }));
}

void Game::onStarAwarded() {
  if (topStarHud)
    kf::Runtime::get().tweens().to(*topStarHud, {{kf::TweenProperty::Alpha, 0}}, kStarRowFadeOut);
  Waiter::start(kSpeedUpWait, guarded([this] { speedUp(); }));
}

void Game::speedUp() {
  originalTileSpeed += songMetadata->speedIncrease;
  tileSpeed = speed(originalTileSpeed);
  if (topStarHud) topStarHud->visible = false;
  lastTouchTile = nullptr;
  Waiter::start(kFasterLabelWait, guarded([this] { showFasterLabel(); }));
}

void Game::showFasterLabel() {
  MMLManager::playCachedSequence(Songs::ROUND_CUE_FASTER);
  if (!fasterLabel) {
    restartWithNewSpeed();
    return;
  }
  fasterLabel->visible = true;
  Effect::start(Effect::BLINK, fasterLabel->self(), 0, kBlinkPeriod, kFasterBlinkFrames,
                guarded([this] { restartWithNewSpeed(); }));
}

void Game::restartWithNewSpeed() {
  if (coin) coin->visible = false;
  if (fasterLabel) fasterLabel->visible = false;
  const auto tempo = static_cast<int32_t>(std::floor(tempoSpeedProportion * originalTileSpeed));
  noteData = MMLManager::stemNotes(songMetadata->mml, tempo, MMLManager::Precompile::Yes);
  notePointer = 0;
  nextTileIndex = -1;
  state = STATE_PLAYING;
}

// --- The headless runner's view ---

std::string_view Game::stateText(State s) {
  switch (s) {
    case State::WaitingForStart:
      return "WaitingForStart";
    case State::Playing:
      return "Playing";
    case State::Transitioning:
      return "Transiting";
  }
  return "";
}

Game::Snapshot Game::snapshot() const {
  Snapshot s{.state = state,
             .score = score,
             .stars = currentStar,
             .bonusCollected = bonusCollected,
             .songIndex = songIndex,
             .tileSpeed = tileSpeed,
             .originalTileSpeed = originalTileSpeed,
             .nextTileIndex = nextTileIndex,
             .notePointer = notePointer,
             .tiles = {}};
  s.tiles.reserve(tiles.size());
  for (const Tile* t : tiles) {
    if (!t) continue;
    s.tiles.push_back({.slot = t->index,
                       .x = t->x,
                       .y = t->y,
                       .column = t->quartet,
                       .picture = t->picture(),
                       .dummy = t->isDummy,
                       .touched = t->hasBeenTouched,
                       .height = t->totalHeight,
                       .note = t->attachedNote});
  }
  return s;
}
