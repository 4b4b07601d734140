#pragma once
// The shell: the single root object. It sets up the display and the platform services, owns the scene
// switcher (one scene, the bars, at most one pop-up window), caches the interface cues and the feedback
// melody, and offers the callbacks through which screens, windows and services reach one another.
//
//   construction          start-up in order: anchor the stage, services, reminders, loading scene
//   switchScene           the three steps: dispose the current scene, check the bars, build the new one
//   showPopUpWindow       the one pop-up slot: a new window replaces the open one
//   cacheUISequences      the thirteen interface cues and the feedback melody
//   on…                   callbacks for screens, windows and services
//
// Scenes, bars and windows reach the shell through its interface (Shell.h), never through this header.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "keyfall/player/LevelRewards.h"
#include "keyfall/screen/Scene.h"
#include "keyfall/shell/Shell.h"
#include "platform/DisplayObject.h"
#include "platform/KeyPress.h"

class AdManager;
class BottomBar;
class HouseAd;
class KeyHints;
class Sharer;
class Leaderboards;
class NotificationManager;
class PopUp;
class TopBar;

// Settings the shell reads at start-up (service ids, store addresses, leaderboard ids); they come from
// the settings file, never from the code.
struct ShellSettings {
  std::string admobUnitIos, admobUnitAndroid;
  std::string chartboostAppIdIos, chartboostSignatureIos, chartboostAppIdAndroid, chartboostSignatureAndroid;
  std::string adcolonyAppIdIos, adcolonyZoneIdIos, adcolonyAppIdAndroid, adcolonyZoneIdAndroid;
  std::string vungleAppIdIos;
  std::string applovinSdkKey;
  std::string appStoreUrl, googlePlayUrl;
  std::string twitterAccount;  // the account the settings scene's follow box opens
  // What the first-use hint shows over the four columns, for the keyboard and for a controller.
  std::array<std::string, 4> keyLabels = {"D", "F", "J", "K"};
  std::array<std::string, 4> padLabels = {"X", "A", "Y", "B"};
  std::vector<std::string> rankingIdsIos = {"grp.KeyfallDuo.Level", "grp.KeyfallDuo.Stars",
                                            "grp.KeyfallDuo.Songs", "grp.KeyfallDuo.GamesPlayed"};
};

// The platform services that differ between the window program and a headless run, given by the program
// that builds the shell. Without them the shell builds the sharer that only logs.
struct ShellServices {
  std::function<std::unique_ptr<Sharer>(kf::DisplayObject* caller, const std::string& storeUrl)> makeSharer;
};

class Main : public kf::DisplayObject, public Shell {
 public:
  // The constants (scene names, date status, leaderboard kinds) are Shell's: Main::HOME_SCENE.
  static inline Main* mainObject = nullptr;

  explicit Main(ShellSettings settings = {}, ShellServices services = {});
  ~Main() override;
  // Start-up runs here rather than in the constructor: the shell must be owned by a shared_ptr and
  // attached to the stage before its first scene is built.
  void start();

  std::optional<SceneName> currentContext;  // none before the first scene
  std::shared_ptr<Scene> currentScreen;
  std::shared_ptr<TopBar> topBar;
  std::shared_ptr<BottomBar> bottomBar;
  std::shared_ptr<PopUp> popUpWindow;
  std::string dateStatus;
  std::optional<LevelRewards> tempPool;
  std::unique_ptr<AdManager> ads;
  std::shared_ptr<HouseAd> houseAd;  // the house network's adverts, above everything while they show
  std::unique_ptr<Sharer> sharer;
  std::unique_ptr<Leaderboards> leaderboards;
  NotificationManager* notificationManager = nullptr;
  std::vector<std::string> rankingIDs;
  std::vector<std::string> achievementIDs;
  // The board id of a LEADERBOARD_… kind; the empty id for a kind past the end of the list (Android).
  const std::string& rankingID(int board) const;

  // --- Scenes ---
  void switchScene(SceneName scene, SceneOpening opening = {}, Reopen reopen = Reopen::No) override;
  void checkBars();
  void initCurrentScreen();
  void disposeCurrentScreen();
  void cacheUISequences(bool resetMelody = true) override;
  bool isAndroid() const override;
  float topY() const override { return topY_; }
  void onLoadBegin() override;

  // --- Callbacks ---
  void onVideoRewarded();
  void onVideoClosed();
  void onReward();
  void onLevelUp();
  // The network date arrived / could not be fetched (the top bar asks for it).
  void onDateGot() override;
  void onDateError() override;
  void onGameCenterAuth(const std::string& playerId);
  void setScoreFromGameCenter(const std::string& boardId, int score);
  int getScoreForGameCenter(const std::string& boardId);

  // Tells the top bar to show a new value of a counter it displays, once a top bar exists.
  void reportToTopBar(const std::string& name, const std::string& valueText);
  // Closes the open pop-up window, if any.
  void disposePopUpWindow() override;
  // Replaces the open window with a new one of `kind` (PopUp's kinds); title and message show in upper
  // case. An icon of -1 means the caller gives none. `choice` is what a two-way window's buttons do.
  void showPopUpWindow(int kind, const std::string& title = "", const std::string& message = "",
                       int icon = -1, TwoWayChoice choice = {}) override;
  // A video for a free diamond, or on the bonus wheel for an extra spin: the two-way window whose yes
  // plays the video; its reward waits for the video's end (onReward).
  void onDiamondOffer() override;
  void onMessageButton() override;
  // Reports the level, unlocked songs, stars and rounds started to their boards, in that order.
  void updateAllLeaderboards() override;
  // promotion: share the game itself (after showPromo) rather than the round just played.
  void shareOnFacebook(bool promotion = false) override;
  void shareOnTwitter(bool promotion = false) override;
  void shareOnInstagram(bool promotion = false) override;
  void showPromo();

  // The window lost or regained the player. While it is away, or while an advert shows, every listener
  // is detached (the registry kept) and every tween paused.
  void pauseGame();
  void resumeGame();
  // The screen changed shape: the menus, the bars and the open window are laid out for it at once. A round
  // keeps the shape it began with (the runtime holds it) until it ends.
  void onResize(const kf::Event& e);
  void takeScreenie();

  // --- Keys and game controllers (kf::KeyPress), delivered at once between frames ---
  // In a round a key plays its column; elsewhere it does what its role says.
  void keyDown(const kf::KeyPress& press);
  void keyUp(const kf::KeyPress& press);
  // The desktop's Back (Escape, a controller's B): an advert on screen takes it, else the open window
  // acts as its close button would.
  void pressBack();
  // Space or Enter: the open window's main button, else the scene's (Scene::mainButton), pressed as a
  // click at its centre would press it.
  void pressMainButton();

  // --- The rest of Shell, over the fields above ---
  const std::string& sceneContext() const override;
  std::optional<SceneName> currentScene() const override { return currentContext; }
  const PopUp* shownPopUpWindow() const override { return popUpWindow.get(); }
  bool sceneCovered() const override { return popUpWindow != nullptr || advertShowing_; }
  std::optional<LevelRewards> takeLevelUpRewards() override;
  TopBar* shownTopBar() override { return topBar.get(); }
  BottomBar* shownBottomBar() override { return bottomBar.get(); }
  bool dateRetrieved() const override { return dateStatus == DATE_STATUS_RETRIEVED; }
  AdManager* adService() override { return ads.get(); }
  Leaderboards* leaderboardService() override { return leaderboards.get(); }
  void reportToLeaderboard(int board, int32_t value) override;
  Sharer* sharerService() override { return sharer.get(); }
  const std::string& twitterAccount() const override { return settings_.twitterAccount; }

 private:
  void initExtensionVariables();
  std::shared_ptr<Scene> makeScene(SceneName scene, const SceneOpening& opening);
  std::unique_ptr<Sharer> makeSharer(const std::string& storeUrl);
  void updateHold();
  // The player took a video offer: the video plays, and `reward` is granted at its end.
  void watchRewardedVideo(void (Main::*reward)());
  void rewardDiamond();
  void rewardExtraSpin();                  // and the wheel built again to offer it
  void (Main::*videoReward_)() = nullptr;  // what the video being watched grants at its end, once
  // The arrow and page keys move the scene's list.
  void scrollList(kf::KeyRole role);
  // A round just built from the keyboard or a controller (the last key before it came from one) shows
  // the first-use hint, when that layout has not been shown on this device yet.
  void offerKeyHint();
  ShellSettings settings_;
  std::optional<kf::KeySource> lastKeySource_;
  std::unique_ptr<KeyHints> keyHints_;
  ShellServices services_;
  float topY_ = 0;
  bool windowPaused_ = false;
  bool advertShowing_ = false;
  bool held_ = false;
};
