#pragma once
// The round: the chosen song's notes as a conveyor of tiles falling in four columns. Every correct tap
// queues the tile's note; queued notes start one per tile height of fall. A pass ends with a star, coin
// tiles and a speed-up; a wrong tap or a missed tile ends the round.
//
//   constants / statics     states (State, stateText), tileWidth, lastGamePlayedMeta
//   rules / tileHeight      what the round tunes for its song and screen, handed to the pool and tiles
//   Game / buildScene       split and compile the song, build the pool, fill the ring, listen
//   destroyScene            drop every listener
//   onUpdate                the per-frame step: tiles fall, refill in ring order, queued notes start
//   onDown/onUp, onTouchBegin/onTouchEnd   input: the pointer on desktops, touch points elsewhere
//   handleTouch / release   judging a tap; letting go of a long tile
//   pressKey / liftKey      a key or a controller's button playing a column
//   speed                   tile speed per frame from a song speed value on this screen
//   current / snapshot      the headless runner's view of the round (plain data; its text is the runner's)
//
// Nothing is created and nothing is allocated while the tiles fall: the pool, every tile and every
// container are made when the round is built.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keyfall/music/MMLManager.h"
#include "keyfall/music/Songs.h"
#include "keyfall/round/AutoPlayer.h"
#include "keyfall/round/Tile.h"
#include "keyfall/round/TilePool.h"
#include "keyfall/round/TileRules.h"
#include "keyfall/screen/Scene.h"
#include "lumen/InGameScore.h"
#include "lumen/RandomGenerator.h"
#include "native/Screen.h"
#include "platform/Clip.h"
#include "platform/TextField.h"

// The result of the last round lost, for the game-over screen and the share text.
struct GameResult {
  int32_t score = 0;
  int32_t stars = 0;
  int32_t collectedCoins = 0;
  bool operator==(const GameResult&) const = default;
};

class Game : public Scene {
 public:
  // Waiting for the start tile's tap, playing a pass, or between passes (coins fall, no note is judged).
  enum class State : uint8_t { WaitingForStart, Playing, Transitioning };
  static constexpr State STATE_WAITING_FOR_START = State::WaitingForStart;
  static constexpr State STATE_PLAYING = State::Playing;
  static constexpr State STATE_TRANSITIONING = State::Transitioning;
  // The state's name in the snapshot: "WaitingForStart", "Playing", "Transiting".
  static std::string_view stateText(State s);
  static constexpr int tileWidth = 192;
  static constexpr int MAX_STARS = 5;
  static constexpr int VISIBLE_ROWS = 4;  // tileHeight is the visible height over this
  static inline std::optional<GameResult> lastGamePlayedMeta;

  // The song at SharedInterface::lastSelectedIndex; tests may hand in a record of their own.
  Game();
  explicit Game(const SongRecord& song, int songIndex = -1);
  ~Game() override;

  void buildScene() override;
  void destroyScene() override;
  // Called once the lost round has shown its end (the shell opens the game-over scene); unset, nothing.
  std::function<void()> onRoundOver;

  // --- The headless runner ---
  // The round as the runner and the tests read it: plain values, made on request (never in a frame).
  struct TileSnapshot {
    int slot = 0;
    float x = 0;
    float y = 0;  // the bottom edge
    int column = 0;
    int picture = 0;
    bool dummy = false;
    bool touched = false;
    int height = 0;
    std::string note;
  };
  struct Snapshot {
    State state = STATE_WAITING_FOR_START;
    int score = 0;
    int stars = 0;
    int bonusCollected = 0;
    int songIndex = -1;
    double tileSpeed = 0;
    double originalTileSpeed = 0;
    int nextTileIndex = 0;
    int notePointer = 0;
    std::vector<TileSnapshot> tiles;  // the ring, by slot
  };
  static Game* current();  // the live round, or null
  Snapshot snapshot() const;
  // The autoplay bot's turn: call once before every frame while autoplay is on.
  void autoplayStep() { autoPlayer_.step(*this); }

  // The rules the round's tiles are built with; tileHeight is one row of the field.
  const TileRules& rules() const { return rules_; }
  int tileHeight() const { return rules_.tileHeight; }
  // speed(s): units per frame for the song speed value s on this screen.
  double speed(double s) const;

  // --- State (public: plain values, read by the runner and the tests) ---
  const SongRecord* songMetadata = nullptr;
  int songIndex = -1;
  std::vector<std::string> noteData;
  std::unique_ptr<TilePool> pool;
  std::vector<Tile*> tiles;  // the ring
  double tileSpeed = 0;
  double originalTileSpeed = 0;
  double tempoSpeedProportion = 0;
  int limitBottom = 0;
  int lastBuiltTile = -1;
  int nextToReset = 0;
  int notePointer = 0;
  int nextTileIndex = 0;
  RandomGenerator randX;
  State state = STATE_WAITING_FOR_START;
  int score = 0;
  std::shared_ptr<InGameScore> scoreLabel;
  int currentStar = 0;
  int bonusCollected = 0;
  Tile* targetTile = nullptr;
  Tile* lastTouchTile = nullptr;
  bool allowHalfNote = false;
  int ticks = 0;
  int queuedNotes() const { return static_cast<int>(queueCount_); }  // notes waiting to start

  // Placed parts.
  kf::DisplayObject* bg = nullptr;
  kf::DisplayObject* bottomHud = nullptr;
  kf::DisplayObject* topHud = nullptr;
  kf::DisplayObject* topStarHud = nullptr;
  kf::DisplayObject* fasterLabel = nullptr;
  kf::DisplayObject* coin = nullptr;
  std::array<kf::Clip*, MAX_STARS> topStars{};
  std::array<kf::Clip*, MAX_STARS> panelStars{};
  kf::TextField* songName = nullptr;
  kf::TextField* artistName = nullptr;
  kf::TextField* bestScore = nullptr;
  kf::DisplayObject* keyHint = nullptr;
  std::array<kf::TextField*, 4> keyHintLabels{};

  // Whether the round was lost, and whether the switch to the game-over screen has been asked for.
  bool lost() const { return lost_; }
  bool roundOver() const { return roundOver_; }
  // The visible play field: H = 1024 + a (the design height and the additional height), from y = -a
  // to 1024.
  float additionalHeight() const { return additionalHeight_; }
  void addLetterbox();
  std::array<kf::DisplayObject*, 4> letterbox_{};  // the sky beyond the field, above the tiles
  float playFieldHeight() const { return Screen::originalY + additionalHeight_; }
  int slotCount() const { return static_cast<int>(tiles.size()); }
  // Input through the pointer (desktop systems) or through touch points (phones and tablets).
  bool usesPointer() const { return usesPointer_; }

  // --- Input handlers and judging (public so the runner's bot and the tests see the same path) ---
  void onUpdate(const kf::Event& e);
  void onDown(const kf::Event& e);
  void onUp(const kf::Event& e);
  void onTouchBegin(const kf::Event& e);
  void onTouchEnd(const kf::Event& e);
  void handleTouch(float tapX, float tapY, int touchId);
  void release(int touchId);
  // A key (or a controller's button) in `column`: a finger put down in that column on the row the
  // round judges next (the expected tile's, during a transition the lowest coin still to collect),
  // judged as that finger would be. Its release is liftKey; each key has its own touch id.
  void pressKey(int column, int touchId);
  void liftKey(int touchId) { release(touchId); }
  // The first-use hint: each column's key (or button) on a cap over its column, just above the start
  // tile; it fades at the round's first press, whatever presses.
  void showKeyHint(const std::array<std::string, 4>& labels);

 private:
  void construct(const SongRecord& song, int index);
  void loadArtwork();
  void initTiles();
  void setSongMetadata();
  void activate();
  void resetTile(int slot);
  void placeToken(int slot);
  void updateTile(Tile& tile);
  void advanceHold(Tile& tile);
  void tickOn(Tile& tile, MMLManager::LoggedAt logged = MMLManager::LoggedAt::ThisFrame);
  // A tap attributed to `tile` in `column`: validates the expected tile, loses on another column.
  void judge(Tile& tile, int column, int touchId);
  void fadeKeyHint();
  void validateTile(Tile& tile, int touchId);
  void getNextTileIndex();
  void getBonus(Tile& tile);
  void loseGame(Tile& tile, int column);
  void onGameLost(Tile& tile);
  void onGameOver();
  void performLevelTransition();
  void awardStar();
  void onStarAwarded();
  void speedUp();
  void showFasterLabel();
  void restartWithNewSpeed();
  void enqueue(int slot);
  void dequeue();
  void dropQueued(int slot);
  bool queued(int slot) const;
  // Runs fn on the live round only: timers and tweens outlive nothing they were made for.
  template <class Fn>
  auto guarded(Fn fn);

  static constexpr int NO_COLUMN = -1;
  // The notes waiting to start: slots in tap order, a ring.
  std::vector<int> noteQueue_;
  size_t queueHead_ = 0;
  size_t queueCount_ = 0;
  TileRules rules_;
  float additionalHeight_ = 0;
  float panelHeight_ = 0;
  bool usesPointer_ = false;
  bool lost_ = false;
  bool roundOver_ = false;
  std::shared_ptr<kf::DisplayObject> art_;
  std::shared_ptr<kf::DisplayObject> bottomHudOwner_;
  AutoPlayer autoPlayer_;
};
