#include "keyfall/scenes/GameOverScreen.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "keyfall/bars/PopUp.h"
#include "keyfall/bars/TopBar.h"
#include "keyfall/music/MMLManager.h"
#include "keyfall/player/Backendless.h"
#include "keyfall/player/SharedInterfaceOperations.h"
#include "keyfall/round/RoundArt.h"
#include "keyfall/shell/Shell.h"
#include "lumen/DynAnimation.h"
#include "lumen/DynEvent.h"
#include "lumen/Log.h"
#include "native/AdManager.h"
#include "native/Leaderboards.h"
#include "native/Screen.h"
#include "platform/Runtime.h"
#include "platform/render/Artwork.h"

namespace SI = SharedInterface;

namespace {

constexpr int kTickEvery = 10;
constexpr float kDimmed = 0.3f;
constexpr float kBestSlide = 500;
constexpr float kBestSlideSeconds = 0.3f;
constexpr float kTitleSlide = 100;
constexpr float kTitleSlideSeconds = 0.2f;
constexpr float kStarPop = 0.7f;
constexpr float kStarShrinkSeconds = 0.25f;
constexpr float kBadgeSeconds = 0.5f;
constexpr float kCoinSpacing = 15;
constexpr float kCoinSlide = 10;
constexpr float kCoinSeconds = 0.25f;
// Titles longer than this show without their number.
constexpr size_t kNumberedTitleLength = 23;
// Coins slide in for 0.25 s, one every second frame: a handful of tweens run at once, made up front.
constexpr int kTweenReserve = 24;

const std::string kSongBoardPrefix = "grp.KeyfallDuo.Song";

// Counts characters, not bytes, in UTF-8 by skipping the continuation bytes (10xxxxxx). An "é" is
// two bytes and counts once, so accented titles are not taken for longer ones.
size_t codePoints(std::string_view text) {
  return static_cast<size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The twinkle of a star slot: it lives in the slot's filled picture.
kf::Clip* slotTwinkle(const kf::Clip& slot) {
  // Searches every picture, not just the one on show, so setContainer can hide the twinkle while
  // the slot still shows its empty picture.
  for (int f = 1; f <= slot.totalFrames(); ++f) {
    if (auto* twinkle = dynamic_cast<kf::Clip*>(RoundArt::framePart(slot, f, "star"))) return twinkle;
  }
  return nullptr;
}

}  // namespace

GameOverScreen::GameOverScreen(Shell& shell) : shell_(shell) {
  name = sceneText(Shell::GAME_OVER_SCENE);
  // The artwork's root is the scene itself: its sky becomes the scene's picture, its parts the scene's.
  if (auto art = kf::Artwork::loadInto(*this, "gameOverScene"); !art)
    Log::debug("ARTWORK: " + art.error().message);

  // The library coin is a model, never shown: the row's coins share its picture.
  std::shared_ptr<const kf::Picture> coinPicture;
  if (kf::DisplayObject* library = getChildByName("CoinGraphic")) {
    coinPicture = library->picture;
    removeChild(library);
  }

  container = kf::childAs<kf::Clip>(this, "container");
  const float additional = Screen::getAdditionalHeight();
  laidOutFor_ = additional;
  laidOutTall_ = Screen::getProportion() >= TALL_PROPORTION;
  if (container) {
    container->y -= additional;
    container->gotoAndStop(laidOutTall_ ? 2 : 1);
  }
  findParts();
  spreadShortLayout(laidOutTall_ ? 0 : additional);
  placeHorizon();
  setButtonsAlpha(kDimmed);
  hasLevelledUp = false;

  coins.reserve(MAX_COIN_GRAPHICS);
  if (container) {
    coinPool_.reserve(MAX_COIN_GRAPHICS - 1);
    for (int k = 1; k < MAX_COIN_GRAPHICS; ++k) {
      auto c = std::make_shared<kf::DisplayObject>();
      c->name = "CoinGraphic";
      c->picture = coinPicture;
      c->visible = false;
      c->mouseEnabled = false;
      container->addChild(c);
      coinPool_.push_back(std::move(c));
    }
  }
}

GameOverScreen::~GameOverScreen() = default;

// The short layout spreads the score, the stars and the best score over the extra height; the tall one
// leaves them where the panel puts them.
void GameOverScreen::spreadShortLayout(float spread) {
  Screen::shiftLaidOut(starHud, spread / 2);
  Screen::shiftLaidOut(scoreTxt, spread / 6);
  Screen::shiftLaidOut(bestContainer, spread / 4);
}

// The panel keeps the tall or short layout it was built with (its parts, with the score, the stars and
// the count-up under way, belong to that layout); what the layout places by the screen's height follows.
void GameOverScreen::fitScreen(float additionalHeight) {
  // The horizon stays midway between the star row and the buttons, which stay where they are: it moves
  // half as far as the row. (Measured from the row's place, not its bounds, which its stars' pop changes.)
  const float rowBefore = starHud ? starHud->localToGlobal({0, 0}).y : 0;
  if (!laidOutTall_) spreadShortLayout(additionalHeight - laidOutFor_);
  Screen::shiftLaidOut(container, laidOutFor_ - additionalHeight);
  laidOutFor_ = additionalHeight;
  if (starHud)
    Screen::shiftLaidOut(getChildByName("horizon"), (starHud->localToGlobal({0, 0}).y - rowBefore) / 2);
}

// The planet the buttons stand on rises midway between the star row and the buttons, so what a tall
// screen adds there becomes sky and ground.
void GameOverScreen::placeHorizon() {
  kf::DisplayObject* horizon = getChildByName("horizon");
  if (!horizon || !starHud || !playBtn) return;
  // Both bounds are taken in the scene's coordinates, where the horizon lies too. A star row
  // ending at 400 and buttons starting at 800 put it at 600.
  horizon->y = (starHud->bounds(this).bottom() + playBtn->bounds(this).y) / 2;
}

void GameOverScreen::findParts() {
  bottomHud = getChildByName("bottomHud");
  if (bottomHud) {
    playBtn = bottomHud->getChildByName("playBtn");
    menuBtn = bottomHud->getChildByName("menuBtn");
    shareBtn = bottomHud->getChildByName("shareBtn");
  }
  // A tap anywhere on a button is a tap on the button itself.
  for (kf::DisplayObject* b : {playBtn, menuBtn, shareBtn}) {
    if (b) b->mouseChildren = false;
  }
  // Without a container the text, coin and star pointers stay as they were; the other methods test
  // them before use.
  if (!container) return;
  title = kf::childAs<kf::TextField>(container, "title");
  scoreTxt = kf::childAs<kf::TextField>(container, "scoreTxt");
  coin = container->getChildByName("coin");
  starHud = container->getChildByName("starHud");
  for (int i = 0; i < STAR_SLOTS; ++i) {
    starSlots[static_cast<size_t>(i)] = kf::childAs<kf::Clip>(starHud, "star" + std::to_string(i));
  }
  bestContainer = container->getChildByName("bestContainer");
  if (bestContainer) {
    bestTxt = kf::childAs<kf::TextField>(bestContainer, "txt");
    newLbl = bestContainer->getChildByName("newLbl");
  }
}

void GameOverScreen::buildScene() {
  // Spare tweens for the coin row, so that the count-up starts none from scratch.
  kf::Runtime::get().tweens().reserve(kTweenReserve);

  // The parts must be reset before the opening tweens, which take the places they find as the
  // places to end at.
  setContainer();
  performInitialTween();
}

void GameOverScreen::destroyScene() {
  DynEvent::stopAllContextEventListeners(shell_.sceneContext());
}

// --- Setting up ---

void GameOverScreen::setContainer() {
  // Tweens left running would go on moving the parts that are being reset.
  DynAnimation::stopAllAnimations(*this);

  // The index may be negative or past either table, so each table is checked on its own and its
  // pointer is null when there is no entry. The pointers lead into the shared tables and hold only
  // while the entries stay where they are.
  const int32_t index = SI::lastSelectedIndex;
  songMetadata = index >= 0 && static_cast<size_t>(index) < Songs::songInfo.size()
                     ? &Songs::songInfo[static_cast<size_t>(index)]
                     : nullptr;
  playerMetadata = index >= 0 && static_cast<size_t>(index) < SI::songData.size()
                       ? &SI::songData[static_cast<size_t>(index)]
                       : nullptr;

  // Without a finished round an empty result is used. The clamp on the stars is what keeps
  // updateNextStar within starSlots.
  result_ = Game::lastGamePlayedMeta.value_or(GameResult{});
  result_.stars = std::clamp(result_.stars, 0, STAR_SLOTS);
  result_.collectedCoins = std::max(result_.collectedCoins, 0);
  // One point of experience for each full 20 of score: 1250 gives 62, and a negative score gives
  // none.
  xpEarned = std::max(result_.score, 0) / 20;
  coinsEarned = result_.collectedCoins;
  totalCoins = 0;
  coins.clear();
  // Past the row's last graphic a coin only counts, so the rest is counted at once.
  const int32_t shown = std::min(result_.collectedCoins, MAX_COIN_GRAPHICS);
  for (int32_t i = 0; i < shown; ++i) addCoinToHud();
  // addCoinToHud has counted the first ones already, so totalCoins now equals the coins collected
  // and cannot overflow here.
  totalCoins += result_.collectedCoins - shown;

  for (kf::Clip* slot : starSlots) {
    if (!slot) continue;
    if (kf::Clip* twinkle = slotTwinkle(*slot)) twinkle->visible = false;
  }

  if (title && songMetadata) {
    const std::string songTitle(songMetadata->title);
    // The number counts from 1: the song at index 0 with a short title shows as "1. " and the
    // title.
    title->setText(codePoints(songTitle) > kNumberedTitleLength
                       ? songTitle
                       : std::to_string(index + 1) + ". " + songTitle);
  } else if (title) {
    title->setText("");
  }

  if (scoreTxt) scoreTxt->setText("0");
  if (coin) coin->visible = false;
  if (bestTxt) bestTxt->setText(std::to_string(storedBest()));
  // The badge waits unseen and one unit too large; checkBestScore takes the same 1 off again as it
  // fades in.
  if (newLbl) {
    newLbl->alpha = 0;
    newLbl->scaleX += 1;
    newLbl->scaleY += 1;
  }
  // Taps stay off until activate, so nobody can leave before the prizes are granted.
  setTaps(false);
}

void GameOverScreen::performInitialTween() {
  MMLManager::playCachedSequence(Songs::UI_CUE_GAME_OVER_INTRO);
  kf::Tweens& tweens = kf::Runtime::get().tweens();
  if (bestContainer) {
    const float restX = bestContainer->x;
    bestContainer->x -= kBestSlide;
    tweens.to(*bestContainer, {{kf::TweenProperty::X, restX}}, kBestSlideSeconds);
  }
  if (title) {
    const float restY = title->y;
    title->y -= kTitleSlide;
    tweens.to(*title, {{kf::TweenProperty::Y, restY}}, kTitleSlideSeconds);
  }
  counting_ = true;
  DynEvent::addEventListener(*this, kf::EventType::EnterFrame,
                             kf::Listener::of<&GameOverScreen::onUpdate>(this), shell_.sceneContext());
}

// --- Counting up ---

void GameOverScreen::onUpdate(const kf::Event&) {
  if (!counting_) return;
  const int32_t target = result_.score;
  const int64_t next = int64_t{currentScore} + increment;
  currentScore = next >= target ? target : static_cast<int32_t>(next);
  if (scoreTxt) scoreTxt->setText(std::to_string(currentScore));
  ++sndCount;
  if (sndCount % kTickEvery == 1 && currentScore != 0) MMLManager::playCachedSequence(Songs::UI_CUE_PLOP);
  if (sndCount % 2 == 0) addCoinToHud();
  if (currentScore != target) return;
  counting_ = false;
  DynEvent::removeEventListener(*this, kf::EventType::EnterFrame,
                                kf::Listener::of<&GameOverScreen::onUpdate>(this), shell_.sceneContext());
  updateNextStar();
}

// Counts first and draws second: once the row is full, or when there is no coin in the artwork, a
// coin still adds to the total that grantPrizes pays out. The total stops at the int32_t limit.
void GameOverScreen::addCoinToHud() {
  if (totalCoins < std::numeric_limits<int32_t>::max()) ++totalCoins;
  if (static_cast<int>(coins.size()) >= MAX_COIN_GRAPHICS || !coin) return;
  // The artwork's coin takes the first place, and its position anchors all the others.
  if (coins.empty()) {
    coins.push_back(coin);
    return;
  }
  const size_t k = coins.size();
  if (k - 1 >= coinPool_.size()) return;
  // The pool holds the coins from the second place on, hence k - 1.
  kf::DisplayObject& next = *coinPool_[k - 1];
  // The row grows to the left. With the first coin at 300, the coin with k = 2 rests at 270 and
  // slides in from 260.
  const float restX = coin->x - kCoinSpacing * static_cast<float>(k);
  next.x = restX - kCoinSlide;
  next.y = coin->y;
  next.alpha = 0;
  next.visible = true;
  coins.push_back(&next);
  kf::Runtime::get().tweens().to(next, {{kf::TweenProperty::X, restX}, {kf::TweenProperty::Alpha, 1}},
                                 kCoinSeconds);
}

// --- Stars and the best score ---

void GameOverScreen::updateNextStar() {
  // Calls itself again through onStarShrunk after each star until all the stars earned are shown;
  // a round without stars goes straight to the best score.
  if (currentStar >= result_.stars) {
    checkBestScore();
    return;
  }
  kf::Clip* slot = starSlots[static_cast<size_t>(currentStar)];
  // The burst cues must be numbered in a row: the first star plays UI_CUE_BURST_1, the second the
  // one after it.
  MMLManager::playCachedSequence(Songs::UI_CUE_BURST_1 + currentStar);
  // Moved on before the slot is tested, or a missing slot would make the call below repeat without
  // end.
  ++currentStar;
  if (!slot) {
    updateNextStar();
    return;
  }
  slot->gotoAndStop(2);
  // The scale is read before the pop, so that the tween returns the star to its own size and not
  // to a fixed one.
  const float restX = slot->scaleX;
  const float restY = slot->scaleY;
  slot->scaleX += kStarPop;
  slot->scaleY += kStarPop;
  if (kf::Clip* twinkle = slotTwinkle(*slot)) {
    twinkle->visible = true;
    twinkle->gotoAndPlay(1);
  }
  kf::Runtime::get().tweens().to(*slot,
                                 {{kf::TweenProperty::ScaleX, restX}, {kf::TweenProperty::ScaleY, restY}},
                                 kStarShrinkSeconds, kf::Ease::Linear, [this] { onStarShrunk(); });
}

void GameOverScreen::onStarShrunk() {
  updateNextStar();
}

void GameOverScreen::checkBestScore() {
  Leaderboards* boards = shell_.leaderboardService();
  const int32_t best = storedBest();
  if (result_.score <= best) {
    grantPrizes();
    if (boards) boards->reportScore(songBoardId(), best);
    return;
  }
  MMLManager::playCachedSequence(Songs::UI_CUE_BEST);
  if (bestTxt) bestTxt->setText(std::to_string(result_.score));
  SI::reportScore(result_.score, result_.stars);
  if (boards) boards->reportScore(songBoardId(), result_.score);
  if (!newLbl) {
    grantPrizes();
    return;
  }
  if (auto* twinkle = kf::childAs<kf::Clip>(newLbl, "star")) twinkle->gotoAndPlay(1);
  kf::Runtime::get().tweens().to(*newLbl,
                                 {{kf::TweenProperty::Alpha, 1},
                                  {kf::TweenProperty::ScaleX, newLbl->scaleX - 1},
                                  {kf::TweenProperty::ScaleY, newLbl->scaleY - 1}},
                                 kBadgeSeconds, kf::Ease::SineOut, [this] { grantPrizes(); });
}

// --- The prizes ---

void GameOverScreen::grantPrizes() {
  if (granted_) return;
  granted_ = true;
  coinsEarned = totalCoins;
  // Stored or not, the prizes are the player's for this run: the screen counts them up either way.
  (void)SI::grantGameOverPrizes(totalCoins, xpEarned);

  TopBar* bar = shell_.shownTopBar();
  // '+' as a char, not a one-letter string: GCC 12 at -O3 falsely warns (-Wrestrict) on the latter.
  if (bar && coinsEarned > 0) bar->displayAddOn(bar->notesContainer, '+' + std::to_string(coinsEarned));
  if (bar && xpEarned > 0) bar->displayAddOn(bar->levelContainer, '+' + std::to_string(xpEarned));
  if (hasLevelledUp) shell_.showPopUpWindow(PopUp::LEVEL_UP_WINDOW);
  setButtonsAlpha(1);
  Backendless::syncPlayerData();
  activate();
}

void GameOverScreen::activate() {
  AdManager* ads = shell_.adService();
  if (result_.score > 30 && ads && ads->interstitialHandler()) MMLManager::killPlayingSounds();
  setTaps(true);
  DynEvent::addEventListener(*this, kf::EventType::Click, kf::Listener::of<&GameOverScreen::onClick>(this),
                             shell_.sceneContext());
}

// --- Taps ---

void GameOverScreen::onClick(const kf::Event& e) {
  if (!e.target) return;
  const std::string& tapped = e.target->name;
  TopBar* bar = shell_.shownTopBar();
  if (tapped == "playBtn") {
    if (!bar) return;
    // The heart is spent: nothing here answers again while the round starts.
    if (SI::hearts >= 1) DynEvent::stopAllContextEventListeners(shell_.sceneContext());
    bar->dropLifeAndStartSong();
  } else if (tapped == "menuBtn") {
    if (bar) bar->hideAllAddOns();
    shell_.switchScene(Shell::HOME_SCENE);
  } else if (tapped == "shareBtn") {
    shell_.showPopUpWindow(PopUp::SHARE_WINDOW);
    MMLManager::playCachedSongNote();
  }
}

// --- Helpers ---

void GameOverScreen::setButtonsAlpha(float opacity) {
  // Changes the look only; whether the buttons react is up to setTaps. grantPrizes therefore
  // brightens them and then reaches setTaps through activate.
  for (kf::DisplayObject* b : {playBtn, menuBtn, shareBtn}) {
    if (b) b->alpha = opacity;
  }
  // Faint buttons show the disabled look every inert control shares, not a washed-out gold.
  if (kf::DisplayObject* look = bottomHud ? bottomHud->getChildByName("disabledLook") : nullptr)
    look->visible = opacity < 1;
}

void GameOverScreen::setTaps(bool on) {
  if (TopBar* bar = shell_.shownTopBar()) bar->setTaps(on ? TopBar::Taps::On : TopBar::Taps::Off);
  if (bottomHud) bottomHud->mouseChildren = on;
}

std::string GameOverScreen::songBoardId() const {
  // Boards are numbered from 1, so the song at index 4 uses the board ending in 5.
  return kSongBoardPrefix + std::to_string(SI::lastSelectedIndex + 1);
}

int32_t GameOverScreen::storedBest() const {
  // Reads the player's entry anew on each call, so checkBestScore must ask before it reports the
  // new score. A song without an entry has a best of 0.
  return playerMetadata ? playerMetadata->best : 0;
}
