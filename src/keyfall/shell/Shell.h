#pragma once
// The shell as the scenes, bars and windows see it: the one way up to the scene switcher, the pop-up
// slot, the top bar, the network date's status and the platform services. `Main` implements it; this
// header names no scene, bar or window class beyond a declaration, so whatever includes it joins no
// include cycle with the shell.
//
//   handle                     reads null once the shell is gone (for replies and timers that may
//                              outlast it)
//   the constants              scene names, date status, boards
//   scenes                     sceneContext, currentScene, switchScene (with a SceneOpening), onLoadBegin,
//                              cacheUISequences
//   pop-up window              showPopUpWindow, disposePopUpWindow, shownPopUpWindow, takeLevelUpRewards,
//                              sceneCovered (a window or an advert above the scene)
//   bars and date              shownTopBar, shownBottomBar, dateRetrieved, onDateGot, onDateError
//   services                   adService, leaderboardService, reportToLeaderboard, isAndroid, topY,
//                              sharerService, twitterAccount
//   callbacks                  the video offer, the inbox, leaderboards, sharing
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "keyfall/player/LevelRewards.h"
#include "keyfall/screen/SceneName.h"

class AdManager;
class BottomBar;
class Leaderboards;
class PopUp;
class Sharer;
class TopBar;

// What the two-way window's buttons do, given by whoever opens it: `yes` runs and the window stays open
// (a video plays over it); `no` runs once the window has closed. Either may be empty.
struct TwoWayChoice {
  std::function<void()> yes = nullptr;
  std::function<void()> no = nullptr;
};

class Shell {
 public:
  static inline const std::string DATE_STATUS_UNCHECKED = "dateUnchecked";
  static inline const std::string DATE_STATUS_RETRIEVED = "dateRetrieved";
  static inline const std::string DATE_STATUS_ERROR = "dateError";
  static constexpr SceneName LOADING_SCENE = SceneName::Loading;
  static constexpr SceneName HOME_SCENE = SceneName::Home;
  static constexpr SceneName SONGS_SCENE = SceneName::Songs;
  static constexpr SceneName BONUS_SCENE = SceneName::Bonus;
  static constexpr SceneName OPTIONS_SCENE = SceneName::Options;
  static constexpr SceneName GAME_SCENE = SceneName::Game;
  static constexpr SceneName GAME_OVER_SCENE = SceneName::GameOver;

  // Whether asking for the current scene builds it again.
  enum class Reopen : uint8_t { No, Yes };
  static constexpr int LEADERBOARD_LEVEL = 0;
  static constexpr int LEADERBOARD_STARS = 1;
  static constexpr int LEADERBOARD_SONGS = 2;
  static constexpr int LEADERBOARD_GAMES_PLAYED = 3;

  // The shell hands itself to every scene, bar and window it makes; what may run after it is gone (a
  // network reply, a timer) holds a handle instead, which reads null from then on.
  using Handle = std::shared_ptr<Shell*>;

  Shell() : handle_(std::make_shared<Shell*>(this)) {}
  virtual ~Shell() { *handle_ = nullptr; }
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;
  Handle handle() const { return handle_; }

  // --- Scenes ---
  // The current scene's name, which is also the context its listeners are registered under.
  virtual const std::string& sceneContext() const = 0;
  // The current scene; none before the first.
  virtual std::optional<SceneName> currentScene() const = 0;
  // Nothing happens for the current scene unless forced. The play-sound flag reaches the home scene.
  virtual void switchScene(SceneName scene, SceneOpening opening = {}, Reopen reopen = Reopen::No) = 0;
  // The loading scene is on the display: the player state is loaded or created, the welcome message sent.
  virtual void onLoadBegin() = 0;
  // The thirteen interface cues and the feedback melody (from its first note unless told otherwise).
  virtual void cacheUISequences(bool resetMelody = true) = 0;

  // --- The pop-up window ---
  // Replaces the open window with a new one of `kind` (PopUp's kinds); title and message show in upper
  // case. An icon of -1 means the caller gives none. `choice` is what a two-way window's buttons do.
  virtual void showPopUpWindow(int kind, const std::string& title = "", const std::string& message = "",
                               int icon = -1, TwoWayChoice choice = {}) = 0;
  virtual void disposePopUpWindow() = 0;
  virtual const PopUp* shownPopUpWindow() const = 0;  // null when no window is open
  // A pop-up window or an advert stands above the scene, taking the touches meant for what it covers.
  virtual bool sceneCovered() const = 0;
  // The rewards of the level just reached, once: the level-up window takes them.
  virtual std::optional<LevelRewards> takeLevelUpRewards() = 0;

  // --- The bars and the network date ---
  virtual TopBar* shownTopBar() = 0;        // null on the loading scene and during a round
  virtual BottomBar* shownBottomBar() = 0;  // on the four menu scenes only
  virtual bool dateRetrieved() const = 0;
  virtual void onDateGot() = 0;
  virtual void onDateError() = 0;

  // --- Platform services (null before start-up) ---
  virtual AdManager* adService() = 0;
  virtual Leaderboards* leaderboardService() = 0;
  // A value to the board of a LEADERBOARD_… kind.
  virtual void reportToLeaderboard(int board, int32_t value) = 0;
  virtual bool isAndroid() const = 0;
  // The design y of the visible screen's top edge: 0 minus the additional height, kept as the screen
  // changes shape outside a round.
  virtual float topY() const = 0;
  virtual Sharer* sharerService() = 0;                    // the store page and the profile pages
  virtual const std::string& twitterAccount() const = 0;  // the game's account name; empty when none is set

  // --- Callbacks of the screens and windows ---
  virtual void onDiamondOffer() = 0;
  virtual void onMessageButton() = 0;
  virtual void updateAllLeaderboards() = 0;
  // promotion: share the game itself (after the home scene is shown) rather than the round just played.
  virtual void shareOnFacebook(bool promotion = false) = 0;
  virtual void shareOnTwitter(bool promotion = false) = 0;
  virtual void shareOnInstagram(bool promotion = false) = 0;

 private:
  Handle handle_;
};
