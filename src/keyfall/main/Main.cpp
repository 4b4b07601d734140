/*
 * Runs the game's shell: it holds the current scene, the two bars, the modal window and the
 * advert, sharing and leaderboard services, and carries events between them. start sets up the
 * services and opens the loading scene; from then on switchScene tears down one scene, makes the
 * next, fits the bars to it and builds it. currentContext names the open scene, and many callbacks
 * choose their action by it. Key presses go to a running round first, otherwise to the window or
 * the scene. Window pauses and adverts feed one shared hold that stops listeners and tweens.
 */
#include "keyfall/main/Main.h"

#include <utility>

#include "keyfall/bars/BottomBar.h"
#include "keyfall/bars/HouseAd.h"
#include "keyfall/bars/PopUp.h"
#include "keyfall/bars/TopBar.h"
#include "keyfall/main/KeyHints.h"
#include "keyfall/music/MMLManager.h"
#include "keyfall/music/Songs.h"
#include "keyfall/player/Backendless.h"
#include "keyfall/player/SharedInterfaceOperations.h"
#include "keyfall/round/Game.h"
#include "keyfall/scenes/BonusScreen.h"
#include "keyfall/scenes/GameOverScreen.h"
#include "keyfall/scenes/HomeScreen.h"
#include "keyfall/scenes/LoadingScreen.h"
#include "keyfall/scenes/MusicScreen.h"
#include "keyfall/scenes/SettingsScreen.h"
#include "lumen/DateGetter.h"
#include "lumen/DynEvent.h"
#include "lumen/DynScroller.h"
#include "lumen/Log.h"
#include "native/AndroidAdManager.h"
#include "native/GameService.h"
#include "native/HouseNetwork.h"
#include "native/Leaderboards.h"
#include "native/NotificationManager.h"
#include "native/Screen.h"
#include "native/Sharer.h"
#include "platform/Runtime.h"
#include "platform/Stage.h"

namespace {

struct Reminder {
  int id;
  int delaySeconds;
  const char* title;
};

constexpr const char* kDailyReminder = "Come get your daily bonuses and play your favourite songs!";
// Delays are in seconds: 54000 is 15 hours, 108000 is 30 hours, 172800 is 2 days and 540000 is 6
// days and 6 hours. Entries stand in order of delay, not of id.
constexpr Reminder kReminders[] = {
    {6, 54000, kDailyReminder},
    {1, 108000, kDailyReminder},
    {2, 172800, kDailyReminder},
    {3, 259200, "Been a while ehh? Time to relax and play your favourite Starlane songs!"},
    {4, 345600, kDailyReminder},
    {7, 540000, "Come back and unlock new songs, instruments and a lot of other features!"},
};

}  // namespace

Main::Main(ShellSettings settings, ShellServices services)
    : settings_(std::move(settings)), services_(std::move(services)) {
  mainObject = this;
  name = "main";
  // These callbacks hold `this`, so the destructor has to replace them before the shell is gone.
  SharedInterface::Hooks hooks;
  hooks.reportToTopBar = [this](const std::string& counter, const std::string& value) {
    reportToTopBar(counter, value);
  };
  hooks.reportUnlockedSongs = [this](int32_t songs) { reportToLeaderboard(LEADERBOARD_SONGS, songs); };
  hooks.reportStars = [this](int32_t stars) { reportToLeaderboard(LEADERBOARD_STARS, stars); };
  hooks.onLevelUp = [this](const LevelRewards& rewards) {
    // Stored first, because onLevelUp may open the level-up window at once and takeLevelUpRewards
    // must have the rewards ready by then.
    tempPool = rewards;
    onLevelUp();
  };
  hooks.onDateRequested = [this] { dateStatus = DATE_STATUS_UNCHECKED; };
  hooks.onDownloadFinished = [this] { switchScene(LOADING_SCENE); };
  SharedInterface::setHooks(std::move(hooks));
}

Main::~Main() {
  // The networks outlive this body by a moment: they must find no display to draw on.
  if (houseAd) HouseNetwork::setDisplay(nullptr);
  // At shutdown the runtime can be gone before the shell, so it is asked for only while it exists.
  if (kf::Runtime::exists()) {
    kf::Runtime::get().stage().removeEventListener(kf::EventType::Resize,
                                                   kf::Listener::of<&Main::onResize>(this));
    kf::Runtime::get().holdScreenShape(false);
  }
  // If another shell has been made since, mainObject and the hooks belong to that one and must
  // stay.
  if (mainObject != this) return;
  mainObject = nullptr;
  SharedInterface::setHooks({});
}

void Main::start() {
  kf::Stage& stage = kf::Runtime::get().stage();
  Screen::setStagePosition(stage, Screen::PORTRAIT_BOTTOM);
  // Straight on the stage, not through the registry: a round drops every registered listener, and the
  // shell must still hear the screen change for what comes after it.
  stage.addEventListener(kf::EventType::Resize, kf::Listener::of<&Main::onResize>(this));
  // The services come before the first switchScene, so that they exist by the time a scene runs.
  initExtensionVariables();
  // The extra height lies above the stage's origin, so the top edge is negative: 88 extra gives
  // -88. It is set before any scene or bar can ask for it.
  topY_ = 0 - static_cast<float>(Screen::getAdditionalHeight());
  switchScene(LOADING_SCENE);
  // The device's game service signs the player in once the loading scene has loaded the save, so that an
  // id the save already holds stays the one the cloud record is found by.
  const std::string playerId = GameService::get().signIn();
  if (leaderboards) leaderboards->playerID = playerId;
  onGameCenterAuth(playerId);
}

bool Main::isAndroid() const {
  return kf::Runtime::get().device().kind == kf::DeviceKind::Android;
}

void Main::initExtensionVariables() {
  // The house network's adverts show above everything here; the game holds still behind them.
  HouseAd::Hooks advert;
  advert.opened = [this] {
    advertShowing_ = true;
    updateHold();
  };
  advert.closed = [this] {
    advertShowing_ = false;
    updateHold();
  };
  houseAd = std::make_shared<HouseAd>(*this, *this, std::move(advert));
  HouseNetwork::setDisplay(houseAd.get());
  ads = std::make_unique<AndroidAdManager>(
      2, [this] { onVideoRewarded(); }, [this] { onVideoClosed(); });
  const ShellSettings& s = settings_;
  // Every device kind other than Android takes this branch, with the iOS ids and store address.
  if (!isAndroid()) {
    rankingIDs = s.rankingIdsIos;
    achievementIDs = {""};
    ads->addNetwork(AdManager::ADMOB, {s.admobUnitIos, s.admobUnitIos});
    ads->addNetwork(AdManager::APPLOVIN, {s.applovinSdkKey});
    ads->addNetwork(AdManager::CHARTBOOST, {s.chartboostAppIdIos, s.chartboostSignatureIos});
    ads->addNetwork(AdManager::ADCOLONY, {s.adcolonyAppIdIos, s.adcolonyZoneIdIos, s.adcolonyZoneIdIos});
    ads->addNetwork(AdManager::VUNGLE, {s.vungleAppIdIos});
    sharer = makeSharer(s.appStoreUrl);
    // Only this branch hands the leaderboards callbacks, so only here can a sign-in arrive later
    // through onGameCenterAuth, in addition to the one in start.
    leaderboards = std::make_unique<Leaderboards>(
        this, rankingIDs, achievementIDs,
        [this](const std::string& board, int score) { setScoreFromGameCenter(board, score); },
        [this](const std::string& board) { return getScoreForGameCenter(board); },
        [this](const std::string& id) { onGameCenterAuth(id); });
  } else {
    rankingIDs = {"", ""};
    achievementIDs.assign(19, "");
    sharer = makeSharer(s.googlePlayUrl);
    sharer->cacheDirPath = "Screenies";
    ads->addNetwork(AdManager::ADMOB, {s.admobUnitAndroid, s.admobUnitAndroid});
    ads->addNetwork(AdManager::APPLOVIN, {s.applovinSdkKey});
    ads->addNetwork(AdManager::CHARTBOOST, {s.chartboostAppIdAndroid, s.chartboostSignatureAndroid});
    ads->addNetwork(AdManager::ADCOLONY,
                    {s.adcolonyAppIdAndroid, s.adcolonyZoneIdAndroid, s.adcolonyZoneIdAndroid});
    leaderboards = std::make_unique<Leaderboards>(this, rankingIDs, achievementIDs);
  }
  notificationManager = NotificationManager::getInstance();
  notificationManager->init();
  for (const Reminder& r : kReminders)
    notificationManager->displayNotification(r.title, "Starlane", r.id, r.delaySeconds);
  ads->hideBanner();
}

std::unique_ptr<Sharer> Main::makeSharer(const std::string& storeUrl) {
  // A factory supplied with the services takes precedence over the built-in sharer.
  if (services_.makeSharer) return services_.makeSharer(this, storeUrl);
  return std::make_unique<Sharer>(this, storeUrl);
}

// --- Scenes ---

// The scene table: one object per name, handed this shell.
std::shared_ptr<Scene> Main::makeScene(SceneName scene, const SceneOpening& opening) {
  switch (scene) {
    case LOADING_SCENE:
      return std::make_shared<LoadingScreen>(*this);
    case HOME_SCENE:
      return std::make_shared<HomeScreen>(*this, opening.playSound);
    case SONGS_SCENE:
      return std::make_shared<MusicScreen>(*this);
    case BONUS_SCENE:
      return std::make_shared<BonusScreen>(*this);
    case OPTIONS_SCENE:
      return std::make_shared<SettingsScreen>(*this, opening);
    case GAME_SCENE: {
      // The round is the one scene not handed the shell. It reports its end through this callback,
      // which leads to the game-over scene.
      auto round = std::make_shared<Game>();
      round->onRoundOver = [this] { switchScene(GAME_OVER_SCENE); };
      return round;
    }
    case GAME_OVER_SCENE:
      return std::make_shared<GameOverScreen>(*this);
  }
  return nullptr;
}

void Main::switchScene(SceneName scene, SceneOpening opening, Reopen reopen) {
  // Without Reopen::Yes, a switch to the scene already open does nothing; with it, the scene is
  // torn down and made anew.
  if (scene == currentContext && reopen == Reopen::No) return;
  // Must run while currentContext still names the old scene, because its listeners are dropped by
  // that name.
  disposeCurrentScreen();
  currentContext = scene;
  // A round is laid out once, for the shape it starts on; whatever follows it gets the screen as it is.
  kf::Runtime::get().holdScreenShape(scene == GAME_SCENE);
  currentScreen = makeScene(scene, opening);
  if (!currentScreen) Log::debug("NO SCENE OBJECT FOR: " + sceneText(scene));
  // The bars are settled before the scene is built, so that buildScene meets the bars that belong
  // to it.
  checkBars();
  initCurrentScreen();
  if (scene == GAME_SCENE) offerKeyHint();
}

const std::string& Main::sceneContext() const {
  // Callers get a reference, so the empty answer before the first scene needs a string that
  // outlives the call.
  static const std::string none;
  return currentContext ? sceneText(*currentContext) : none;
}

void Main::offerKeyHint() {
  auto* round = dynamic_cast<Game*>(currentScreen.get());
  // A player who has pressed no key or pad button yet has no use for the hint, so none is shown
  // until lastKeySource_ is set.
  if (!round || !lastKeySource_) return;
  // Made on first need. Without a data directory the path is empty, and KeyHints then remembers
  // for this run only.
  if (!keyHints_)
    keyHints_ = std::make_unique<KeyHints>(kf::Runtime::get().device().dataDir.empty()
                                               ? std::string()
                                               : kf::Runtime::get().device().dataDir + "/keyHints.json");
  const bool pad = *lastKeySource_ == kf::KeySource::Pad;
  const std::array<std::string, 4>& labels = pad ? settings_.padLabels : settings_.keyLabels;
  const std::string device = pad ? "pad" : "keyboard";
  std::string layout;
  // Joins the labels with single spaces, so X, A, Y and B give "X A Y B". KeyHints compares this
  // text exactly, so another separator would make layouts already shown due again.
  for (const std::string& label : labels) layout += (layout.empty() ? "" : " ") + label;
  if (!keyHints_->due(device, layout)) return;
  round->showKeyHint(labels);
  keyHints_->markShown(device, layout);
}

void Main::onResize(const kf::Event&) {
  if (currentContext == GAME_SCENE) return;
  const float extra = Screen::getAdditionalHeight();
  // Updated before the calls below, because the top bar reads the new edge from the shell while
  // the others are handed the extra height.
  topY_ = 0 - extra;
  if (currentScreen) currentScreen->fitScreen(extra);
  if (topBar) topBar->fitScreen();
  if (popUpWindow) popUpWindow->fitScreen(extra);
  if (houseAd) houseAd->fitScreen(extra);
}

void Main::disposeCurrentScreen() {
  if (!currentScreen) return;
  // Listeners and tweens go first, so that neither calls into the scene while destroyScene takes
  // it apart. The shell's own reference is dropped last.
  DynEvent::stopAllContextEventListeners(sceneContext());
  kf::Runtime::get().tweens().killChildTweensOf(*currentScreen);
  currentScreen->destroyScene();
  currentScreen->removeFromParent();
  currentScreen.reset();
}

// Loading and a round have no bars, so both are destroyed there. The other scenes make what is
// missing and keep what exists, so the bars live on from one menu to the next. The game-over scene
// makes only the top bar; coming from a round, it therefore has no bottom bar.
void Main::checkBars() {
  if (currentContext == LOADING_SCENE || currentContext == GAME_SCENE) {
    if (topBar) {
      topBar->destroy();
      topBar->removeFromParent();
    }
    if (bottomBar) {
      bottomBar->destroy();
      bottomBar->removeFromParent();
    }
    topBar.reset();
    bottomBar.reset();
    return;
  }
  if (!topBar) {
    topBar = std::make_shared<TopBar>(*this);
    addChild(topBar);
  }
  if (!bottomBar && currentContext != GAME_OVER_SCENE) {
    bottomBar = std::make_shared<BottomBar>(*this);
    addChild(bottomBar);
  }
}

void Main::initCurrentScreen() {
  if (!currentScreen) return;
  // Index 0 puts the scene beneath the bars and any open window, which stay on top when scenes
  // change under them.
  addChildAt(currentScreen, 0);
  currentScreen->buildScene();
}

void Main::disposePopUpWindow() {
  if (!popUpWindow) return;
  // Stops the window's listeners before the shell lets go of it.
  popUpWindow->deactivate();
  popUpWindow->removeFromParent();
  popUpWindow.reset();
}

void Main::showPopUpWindow(int kind, const std::string& title, const std::string& message, int icon,
                           TwoWayChoice choice) {
  // The old window goes first, which keeps it to one at a time. Opening a window from another
  // one's button therefore replaces that window.
  disposePopUpWindow();
  popUpWindow = std::make_shared<PopUp>(*this);
  // Filled before it joins the display, and both texts are put in display case here, so callers
  // may pass any case.
  popUpWindow->setContainer(kind, PopUp::toDisplayCase(title), PopUp::toDisplayCase(message), icon,
                            std::move(choice));
  addChild(popUpWindow);
}

void Main::cacheUISequences(bool resetMelody) {
  // Guards the index 2 used below; with fewer than three songs, only the cues are cached.
  if (Songs::songInfo.size() > 2) {
    MMLManager::cacheSong(Songs::songInfo[2].mml,
                          resetMelody ? MMLManager::ResetPointer::Yes : MMLManager::ResetPointer::No);
  }
  MMLManager::cacheSequences(Songs::UI_CUES);
}

void Main::onLoadBegin() {
  SharedInterface::init();
  // Id 1: refused from the second start on, once it has been received.
  (void)SharedInterface::receiveMessage(
      "WELCOME!", "Welcome to Keyfall!\n You have received <font color = '#00AA00'>5 extra lifes!</font>", 1,
      SharedInterface::ITEM_HEARTS, 5);
}

// --- Callbacks ---

void Main::onVideoRewarded() {
  onReward();
}

// Closing a video grants nothing by itself; rewards come only through onVideoRewarded.
void Main::onVideoClosed() {}

void Main::onDiamondOffer() {
  MMLManager::playCachedSongNote();
  // Checked before the offer, so that the player is not asked to watch a video that cannot be
  // shown.
  if (!ads || !ads->checkRewardedVideo()) {
    showPopUpWindow(PopUp::ALERT_WINDOW, "OOPS!",
                    "There are no videos available at this time. Try again\n later!", 1);
    return;
  }
  // The same button offers an extra spin on the bonus scene and a diamond everywhere else. In both
  // cases the reward is settled only when yes is pressed.
  if (currentContext != BONUS_SCENE) {
    showPopUpWindow(PopUp::TWO_WAY_CHOICE_WINDOW, "FREE DIAMOND", "Watch a video to get a free diamond?", 1,
                    {.yes = [this] { watchRewardedVideo(&Main::rewardDiamond); }});
    return;
  }
  showPopUpWindow(PopUp::TWO_WAY_CHOICE_WINDOW, "EXTRA SPIN!", "Watch a video to get an extra spin?", 1,
                  {.yes = [this] { watchRewardedVideo(&Main::rewardExtraSpin); }});
  // popUpWindow is by now the window just opened; the spin offer hides its icon.
  if (popUpWindow && popUpWindow->container) {
    if (kf::DisplayObject* icon = popUpWindow->container->getChildByName("icon")) icon->visible = false;
  }
}

void Main::watchRewardedVideo(void (Main::*reward)()) {
  // The video's end arrives later, through onVideoRewarded, so the reward waits here as a method
  // pointer. A new video replaces a reward not yet claimed.
  videoReward_ = reward;
  if (ads) ads->showRewardedVideo();
}

void Main::onReward() {
  // Once: a service that reports the same video's end twice grants nothing more.
  if (void(Main::*reward)() = std::exchange(videoReward_, nullptr)) (this->*reward)();
}

void Main::rewardDiamond() {
  showPopUpWindow(PopUp::MESSAGE_WINDOW, "HOORAY!", "You've got 1 free diamond!", 3);
  (void)SharedInterface::grantVideoDiamond();  // the window says it either way: it is the player's
}

void Main::rewardExtraSpin() {
  showPopUpWindow(PopUp::ALERT_WINDOW, "HOORAY!", "You've got an extra spin!", 1);
  (void)SharedInterface::grantExtraSpin();  // the wheel shows it either way: it is the player's
  // The bonus scene is usually the open one, so Reopen::Yes is needed to rebuild it with the new
  // spin. The window opened above stays, since switchScene does not touch it.
  switchScene(BONUS_SCENE, {.playSound = false}, Reopen::Yes);
}

void Main::onMessageButton() {
  MMLManager::playCachedSongNote();
  const SharedInterface::OpenedMessage opened = SharedInterface::openOldestMessage();
  if (!opened.message) {
    showPopUpWindow(PopUp::ALERT_WINDOW, "NO MESSAGES", "You haven't received any\n new messages.");
    return;
  }
  showPopUpWindow(PopUp::MESSAGE_WINDOW, opened.message->title, opened.message->body, opened.icon);
  // A message has just been opened, so the home scene checks its messages again.
  if (currentContext == HOME_SCENE) {
    if (auto* home = dynamic_cast<HomeScreen*>(currentScreen.get())) home->checkMessages();
  }
}

void Main::updateAllLeaderboards() {
  reportToLeaderboard(LEADERBOARD_LEVEL, SharedInterface::level);
  reportToLeaderboard(LEADERBOARD_SONGS, SharedInterface::getAmountOfUnlockedSongs());
  reportToLeaderboard(LEADERBOARD_STARS, SharedInterface::getAmountOfUnlockedStars());
  reportToLeaderboard(LEADERBOARD_GAMES_PLAYED, SharedInterface::totalGamesPlayed);
}

void Main::shareOnFacebook(bool promotion) {
  if (promotion) showPromo();
  if (sharer) sharer->launchFacebook("", true, true);
}

void Main::shareOnTwitter(bool promotion) {
  if (promotion) {
    showPromo();
    if (sharer) sharer->launchTwitter("Play Keyfall - Starlane edition! #KeyfallStarlane", true, true);
    return;
  }
  // Both parts of the text have a fallback: the score is 0 when no round has been played, and the
  // title is empty when the index lies outside the song list.
  const int32_t score = Game::lastGamePlayedMeta ? Game::lastGamePlayedMeta->score : 0;
  const int32_t index = SharedInterface::lastSelectedIndex;
  const std::string title = index >= 0 && index < static_cast<int32_t>(Songs::songInfo.size())
                                ? std::string(Songs::songInfo[static_cast<size_t>(index)].title)
                                : std::string();
  if (sharer) {
    sharer->launchTwitter(
        "I've scored " + std::to_string(score) + " on " + title + "! Can you beat me?! #KeyfallStarlane",
        true, true);
  }
}

void Main::shareOnInstagram(bool promotion) {
  if (promotion) showPromo();
  if (sharer) sharer->launchInstagram();
}

void Main::showPromo() {
  SharedInterface::rememberHomeListPosition(-1);
  // An open home scene is rebuilt in place. From elsewhere the change goes through the bottom
  // bar's home tab, and without a bottom bar the scene stays as it is.
  if (currentContext == HOME_SCENE) {
    switchScene(HOME_SCENE, {.playSound = false}, Reopen::Yes);
  } else if (bottomBar) {
    bottomBar->selectTab(bottomBar->homeButton, {.playSound = false});
  }
}

void Main::reportToLeaderboard(int board, int32_t value) {
  if (leaderboards) leaderboards->reportScore(rankingID(board), value);
}

std::optional<LevelRewards> Main::takeLevelUpRewards() {
  // Hands the rewards out once: the pool is left empty, so a second call gets nothing.
  return std::exchange(tempPool, std::nullopt);
}

const std::string& Main::rankingID(int board) const {
  static const std::string none;
  // The board number is an index into rankingIDs. One outside the list gives an empty id instead
  // of reading past the end.
  return board >= 0 && board < static_cast<int>(rankingIDs.size()) ? rankingIDs[static_cast<size_t>(board)]
                                                                   : none;
}

void Main::onLevelUp() {
  reportToLeaderboard(LEADERBOARD_LEVEL, SharedInterface::level);
  if (currentContext == GAME_OVER_SCENE) {
    // The game-over screen opens the window itself, once its prizes are granted.
    if (auto* gameOver = dynamic_cast<GameOverScreen*>(currentScreen.get())) gameOver->hasLevelledUp = true;
  } else {
    showPopUpWindow(PopUp::LEVEL_UP_WINDOW);
  }
}

// The first id that is not empty wins. Once one is stored, a later sign-in changes nothing.
void Main::onGameCenterAuth(const std::string& playerId) {
  // The leaderboard wrapper reports an empty id, which leaves nothing to store.
  if (playerId.empty() || !SharedInterface::gameCenterID.empty()) return;
  SharedInterface::setGameCenterID(playerId);
  Backendless::init(playerId);
}

void Main::setScoreFromGameCenter(const std::string&, int) {}

int Main::getScoreForGameCenter(const std::string&) {
  return 0;
}

void Main::reportToTopBar(const std::string& counterName, const std::string& valueText) {
  // While loading and during a round there is no bar and the update is dropped. Nothing is lost,
  // because a new bar reads its counts from the player's state.
  if (topBar) topBar->updateDisplay(counterName, valueText);
}

void Main::onDateGot() {
  dateStatus = DATE_STATUS_RETRIEVED;
  // During a round the date is fetched but not taken.
  if (currentContext == GAME_SCENE) return;
  // The date is taken before the bars hear of it, because the heart countdown measures its span
  // against the current date.
  SharedInterface::takeNetworkDate();
  if (topBar) topBar->onTimeFetched();
  if (bottomBar) bottomBar->setNotification();
}

void Main::onDateError() {
  dateStatus = DATE_STATUS_ERROR;
}

void Main::pauseGame() {
  windowPaused_ = true;
  updateHold();
}

void Main::resumeGame() {
  windowPaused_ = false;
  updateHold();
}

// The game stands still while the window is away or an advert shows, and goes on once neither holds it:
// regaining the window under an advert does not start the game behind it.
void Main::updateHold() {
  const bool hold = windowPaused_ || advertShowing_;
  // Only a change of the combined state acts. If the window goes away, an advert opens and the
  // window returns, the hold stays on; closing the advert then releases it, once.
  if (hold == held_) return;
  held_ = hold;
  if (hold) {
    DynEvent::pauseAllEventListeners();
    kf::Runtime::get().tweens().pauseAll();
  } else {
    DynEvent::unpauseAllEventListeners();
    kf::Runtime::get().tweens().resumeAll();
  }
}

void Main::keyDown(const kf::KeyPress& press) {
  // Noted even while the game is held, so that offerKeyHint knows which device was used last.
  lastKeySource_ = press.source;
  // While held, only Back gets through, so that an advert on screen can still be closed by key.
  if (held_) {
    if (press.role == kf::KeyRole::Back) pressBack();
    return;
  }
  // In a round a key counts by its column alone. Its role is not looked at, so Back and Confirm do
  // nothing special there.
  if (auto* round = dynamic_cast<Game*>(currentScreen.get())) {
    round->pressKey(press.column, press.touchId);
    return;
  }
  switch (press.role) {
    case kf::KeyRole::Back:
      pressBack();
      break;
    case kf::KeyRole::Confirm:
      pressMainButton();
      break;
    case kf::KeyRole::Up:
    case kf::KeyRole::Down:
    case kf::KeyRole::PageUp:
    case kf::KeyRole::PageDown:
      scrollList(press.role);
      break;
    case kf::KeyRole::None:
      break;
  }
}

void Main::pressMainButton() {
  // An advert lies over the game, so the touch made below must not be sent while one shows.
  if (HouseNetwork::onScreen() || advertShowing_) return;
  // An open window has the key to itself: if it shows no button, the scene beneath is not asked
  // for one.
  kf::DisplayObject* button = popUpWindow     ? popUpWindow->mainButton()
                              : currentScreen ? currentScreen->mainButton()
                                              : nullptr;
  if (!button || !button->visibleOnStage()) return;
  // Pressed as the mouse presses it, so the button's own rules (a faint button, a list still flying)
  // hold for the key too.
  const kf::Rect b = button->bounds(nullptr);
  // A button at x 100 that is 60 wide is touched at 130. Down and up share this point, so the
  // release falls where the press did, as the window's buttons require.
  const kf::Point centre{b.x + b.width / 2, b.y + b.height / 2};
  kf::Stage& stage = kf::Runtime::get().stage();
  stage.touchDown(centre, 0);
  stage.touchUp(centre, 0);
}

void Main::scrollList(kf::KeyRole role) {
  if (popUpWindow || !currentScreen) return;
  // The scene owns its list; the snapshot's view of it is read-only, the keys move it.
  auto* list = const_cast<DynScroller*>(currentScreen->listInView());
  if (!list) return;
  // One step is an entry's spacing, or its height when no spacing is set.
  const float entry = static_cast<float>(list->itemSpacing > 0 ? list->itemSpacing : list->itemHeight);
  // A page is one entry short of the view, so the entry at the edge stays in sight: a view of 800
  // with entries of 100 moves by 700.
  const auto page = static_cast<float>(list->viewHeight) - entry;
  switch (role) {
    case kf::KeyRole::Up:
      // A positive distance moves towards the start of the list, a negative one towards its end.
      list->glide(entry);
      break;
    case kf::KeyRole::Down:
      list->glide(-entry);
      break;
    case kf::KeyRole::PageUp:
      list->glide(page);
      break;
    case kf::KeyRole::PageDown:
      list->glide(-page);
      break;
    default:
      break;
  }
}

// The touchId is the one given to pressKey, which is how the round pairs a release with its press.
void Main::keyUp(const kf::KeyPress& press) {
  // A release always reaches the round: a long tile held when the window went away lets go.
  if (auto* round = dynamic_cast<Game*>(currentScreen.get())) round->liftKey(press.touchId);
}

void Main::pressBack() {
  // An advert on screen takes the key: a video closes before its end, without its reward.
  if (HouseNetwork::pressBack() || HouseNetwork::onScreen()) return;
  if (popUpWindow) popUpWindow->pressCloseButton();
}

void Main::takeScreenie() {
  // The random number makes it unlikely, though not impossible, that two pictures get the same
  // name.
  const int n = kf::Runtime::get().random().nextInt(0, 1000000);
  const std::string path = "ScreeniesNovos/IPHONE5" + std::to_string(n) + ".jpg";
  const auto saved = Screen::saveScreenie(*this, path);
  Log::debug(saved ? "SCREENIE SAVED: " + path : "SCREENIE NOT SAVED: " + saved.error().message);
}
