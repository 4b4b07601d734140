/*
 * Chooses which registered ad network loads or shows an ad, using one adapter slot per network id.
 * Interstitials follow a counter that runs up to gap, with a loading turn at half and a show turn
 * at the end. Rewarded videos are picked at random among the ready networks, with Chartboost
 * favoured on alternate calls. The counters live in the object, so the order of earlier calls
 * decides what the next one does.
 */
#include "native/AdManager.h"

#include <cmath>
#include <utility>

#include "platform/Runtime.h"

AdManager::AdManager(int interstitialGap, std::function<void()> onVideoRewarded,
                     std::function<void()> onVideoClosed)
    : gap(interstitialGap),
      videoRewardedFunc(std::move(onVideoRewarded)),
      videoClosedFunc(std::move(onVideoClosed)) {}

AdManager::~AdManager() = default;

std::string AdManager::getNetworkName(int id) {
  switch (id) {
    case ADMOB:
      return "AdMob";
    case CHARTBOOST:
      return "ChartBoost";
    case APPLOVIN:
      return "AppLovin";
    case VUNGLE:
      return "Vungle";
    case ADCOLONY:
      return "AdColony";
    default:
      return "";
  }
}

void AdManager::addNetwork(int id, const std::vector<std::string>& /*settings*/) {
  if (registerAdapter(id, std::make_unique<Adapter>())) logLine("ADDED NETWORK: " + getNetworkName(id));
}

bool AdManager::registerAdapter(int id, std::unique_ptr<Adapter> adapter) {
  if (id < 0 || id >= NETWORK_COUNT || !adapter) return false;
  auto& slot = networks[static_cast<size_t>(id)];
  // The first registration wins: a second adapter for the same id is destroyed on return and the
  // existing one stays in use.
  if (slot) return false;
  slot = std::move(adapter);
  return true;
}

Adapter* AdManager::network(int id) const {
  if (id < 0 || id >= NETWORK_COUNT) return nullptr;
  return networks[static_cast<size_t>(id)].get();
}

bool AdManager::interstitialHandler(bool force) {
  // With gap 4 and the initial counter of 1, the first call loads, the second only shows the
  // banner and the third is the show turn. The counter then restarts at 0, so later show turns
  // come every fourth call. Forcing jumps straight to the show turn.
  counter = force ? gap : counter + 1;
  // Halfway through the cycle the networks start loading, so that the show turn finds one ready. An
  // odd gap has no exact half and so never loads here.
  if (counter * 2 == gap) {
    cacheInterstitial();
    showBanner();
    return false;
  }
  if (counter == gap) {
    showInterstitial();
    counter = 0;
    // True reports the turn, not a visible ad: showInterstitial may have found nothing cached.
    return true;
  }
  showBanner();
  return false;
}

void AdManager::cacheInterstitial() {
  for (int id = 0; id < NETWORK_COUNT; ++id) {
    Adapter* adapter = network(id);
    // Networks that already hold an interstitial, or do not offer any, are not asked to load.
    if (adapter == nullptr || adapter->hasCachedInterstitial || !adapter->hasInterstitial) continue;
    adapter->cacheInterstitial();
    logLine("CACHED INTERSTITIAL: " + getNetworkName(id));
  }
}

void AdManager::showInterstitial() {
  // Chartboost goes first until it has shown one interstitial this way.
  Adapter* chartboost = network(CHARTBOOST);
  if (times % 2 == 0 && chartboost != nullptr && chartboost->hasCachedInterstitial) {
    chartboost->showInterstitial();
    ++times;
    // Counted here too, so the least-shown choice below takes this show into account.
    ++showTime[CHARTBOOST];
    return;
  }
  int best = -1;
  for (int id = 0; id < NETWORK_COUNT; ++id) {
    Adapter* adapter = network(id);
    if (adapter == nullptr || !adapter->hasCachedInterstitial) continue;
    // Picks the ready network with the fewest shows. The strict comparison leaves ties with the
    // lowest id: counts of 2, 1 and 1 for ids 0, 1 and 2 choose id 1.
    if (best < 0 || showTime[static_cast<size_t>(id)] < showTime[static_cast<size_t>(best)]) best = id;
  }
  // With nothing ready this turn only starts loading, and no show is counted.
  if (best < 0) {
    cacheInterstitial();
    return;
  }
  ++showTime[static_cast<size_t>(best)];
  network(best)->showInterstitial();
  logLine("SHOW INTERSTITIAL: " + getNetworkName(best));
}

bool AdManager::checkRewardedVideo(bool allowLoading) {
  // Stops at the first ready network, so those with higher ids are not asked to load on that call.
  for (int id = 0; id < NETWORK_COUNT; ++id) {
    Adapter* adapter = network(id);
    if (adapter == nullptr) continue;
    if (allowLoading && !adapter->hasCachedRewardedVideo && adapter->hasRewardedVideo) {
      adapter->cacheRewardedVideo();
      logLine("TRYING TO CACHE VIDEO: " + getNetworkName(id));
    }
    // A network that answers its load at once may be ready already.
    if (adapter->hasCachedRewardedVideo) return true;
  }
  return false;
}

void AdManager::showRewardedVideo() {
  std::array<int, NETWORK_COUNT> candidates{};
  int count = 0;
  bool chartboostReady = false;
  for (int id = 0; id < NETWORK_COUNT; ++id) {
    Adapter* adapter = network(id);
    if (adapter == nullptr || !adapter->hasRewardedVideo || !adapter->hasCachedRewardedVideo) continue;
    // Ids are packed at the front, so the first count entries are the valid ones.
    candidates[static_cast<size_t>(count++)] = id;
    if (id == CHARTBOOST) chartboostReady = true;
  }
  // Advances even when nothing is ready. Starting from 1, the first call makes it 2, so Chartboost
  // takes the first, third and fifth calls if it is ready.
  ++videoTimes;
  if (chartboostReady && videoTimes % 2 == 0) {
    logLine("TRYING TO SHOW VIDEO: " + getNetworkName(CHARTBOOST));
    network(CHARTBOOST)->showRewardedVideo();
    return;
  }
  if (count == 0) return;
  // Without a runtime the draw is 0, which picks the ready network with the lowest id.
  double draw = kf::Runtime::exists() ? kf::Runtime::get().random().next() : 0.0;
  // A draw of 0.7 over 3 candidates gives floor(2.1), index 2. The clamps below keep the index
  // inside the filled part of the array.
  int pick = static_cast<int>(std::floor(draw * count));
  if (pick >= count) pick = count - 1;
  if (pick < 0) pick = 0;
  const int id = candidates[static_cast<size_t>(pick)];
  logLine("TRYING TO SHOW VIDEO: " + getNetworkName(id));
  network(id)->showRewardedVideo();
}

void AdManager::showBanner() {
  Adapter* admob = network(ADMOB);
  if (mustShowBanner && admob != nullptr) admob->showBanner();
}

void AdManager::hideBanner() {
  // Hiding ignores mustShowBanner, so a banner can still be removed after that flag is turned off.
  if (Adapter* admob = network(ADMOB)) admob->hideBanner();
}

void AdManager::cacheMoreApps() {
  if (Adapter* chartboost = network(CHARTBOOST)) chartboost->cacheMoreApps();
}

void AdManager::showMoreApps() {
  if (Adapter* chartboost = network(CHARTBOOST)) chartboost->showMoreApps();
}
