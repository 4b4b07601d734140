#pragma once
// The scene after a lost round: counts the score up, reveals the stars earned, marks a new best, grants
// the notes and experience earned (once), hands a level gained to the level-up window, lets the ad side
// ask for an interstitial, then offers play again, menu and share. The top bar stands above it.
//
//   construction        artwork; the panel's layout for the screen's proportion; buttons dimmed
//   buildScene          setContainer, then performInitialTween
//   destroyScene        drops every listener of the scene's context
//   setContainer        reads the round's result, fills the panel, switches the taps off
//   performInitialTween opening cue and slides; starts the count-up
//   onUpdate            one frame of the count-up (score, tick cue, a coin every second frame)
//   updateNextStar      reveals the next star, or goes on to the best-score check
//   checkBestScore      the new-best badge and the stored best, then the grant
//   addCoinToHud        one more coin in the row (at most 41 graphics; every coin counts)
//   grantPrizes         notes and experience, gain tags, level-up window, buttons lit; once
//   activate            the interstitial chance, taps on again
//   onClick             playBtn, menuBtn, shareBtn
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "keyfall/music/Songs.h"
#include "keyfall/player/SharedInterface.h"
#include "keyfall/round/Game.h"
#include "keyfall/screen/Scene.h"
#include "platform/Clip.h"
#include "platform/TextField.h"

class Shell;

class GameOverScreen : public Scene {
 public:
  static constexpr float TALL_PROPORTION = 1.65f;  // from here on the panel shows its tall layout
  static constexpr int MAX_COIN_GRAPHICS = 41;     // the anchor and 40 more
  static constexpr int STAR_SLOTS = 5;

  explicit GameOverScreen(Shell& shell);
  ~GameOverScreen() override;

  void buildScene() override;
  void destroyScene() override;
  void fitScreen(float additionalHeight) override;
  kf::DisplayObject* mainButton() override { return playBtn; }

  void setContainer();
  void performInitialTween();
  void onUpdate(const kf::Event& e);
  void updateNextStar();
  void checkBestScore();
  void addCoinToHud();
  void grantPrizes();
  void activate();
  void onClick(const kf::Event& e);

  // --- State (public: plain values, read by the shell and the tests) ---
  int increment = 5;
  int sndCount = 0;
  int currentScore = 0;
  int currentStar = 0;
  const SongRecord* songMetadata = nullptr;                       // null when the chosen song is out of range
  const SharedInterface::SongProgress* playerMetadata = nullptr;  // likewise
  std::vector<kf::DisplayObject*> coins;                          // the row; the anchor first
  int32_t xpEarned = 0;
  int32_t coinsEarned = 0;
  int32_t totalCoins = 0;
  bool hasLevelledUp = false;  // set by the shell when a level is gained while this scene is current

  bool granted() const { return granted_; }
  const GameResult& result() const { return result_; }

  // Placed parts.
  kf::Clip* container = nullptr;
  kf::TextField* title = nullptr;
  kf::TextField* scoreTxt = nullptr;
  kf::DisplayObject* coin = nullptr;
  kf::DisplayObject* starHud = nullptr;
  std::array<kf::Clip*, STAR_SLOTS> starSlots{};
  kf::DisplayObject* bestContainer = nullptr;
  kf::TextField* bestTxt = nullptr;
  kf::DisplayObject* newLbl = nullptr;
  kf::DisplayObject* bottomHud = nullptr;
  kf::DisplayObject* playBtn = nullptr;
  kf::DisplayObject* menuBtn = nullptr;
  kf::DisplayObject* shareBtn = nullptr;

 private:
  Shell& shell_;          // the shell that made it
  float laidOutFor_ = 0;  // the additional height the scene is laid out for
  bool laidOutTall_ = true;
  void spreadShortLayout(float spread);
  void findParts();
  void placeHorizon();
  void setButtonsAlpha(float opacity);
  void setTaps(bool on);
  void onStarShrunk();
  std::string songBoardId() const;
  int32_t storedBest() const;

  GameResult result_;
  bool granted_ = false;
  bool counting_ = false;
  // The row's further coins, made with the scene and shown one by one: the count-up adds nothing to
  // the display tree while it runs.
  std::vector<std::shared_ptr<kf::DisplayObject>> coinPool_;
};
