#pragma once
// Ad mediation over the registered networks: the interstitial cycle (which call is a loading turn and
// which a show turn, and which network shows), rewarded-video readiness and playback, the banner and
// the more-apps page. This base manager registers the inert Adapter for every network; IosAdManager
// (and AndroidAdManager, the one the shell builds) registers the networks' own adapters. Every step is
// logged to the debug box and the development console.
//
//   ADMOB … ADCOLONY      network identifiers, also the slot numbers
//   getNetworkName        "AdMob", "ChartBoost", … ("" for anything else)
//   addNetwork            registers a network once; a filled slot is left as it is
//   interstitialHandler   one step of the interstitial cycle; true on the show turn
//   checkRewardedVideo    whether a rewarded video is ready, optionally asking networks to load one
//   showRewardedVideo     plays a rewarded video on one network
//   showBanner/hideBanner the AdMob banner (shown only when mustShowBanner is set)
//   cacheMoreApps/showMoreApps   forwarded to Chartboost
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "native/Adapter.h"

class AdManager {
 public:
  static constexpr int ADMOB = 0;
  static constexpr int CHARTBOOST = 1;
  static constexpr int APPLOVIN = 2;
  static constexpr int VUNGLE = 3;
  static constexpr int ADCOLONY = 4;
  static constexpr int NETWORK_COUNT = 5;

  explicit AdManager(int interstitialGap = 4, std::function<void()> onVideoRewarded = {},
                     std::function<void()> onVideoClosed = {});
  virtual ~AdManager();
  AdManager(const AdManager&) = delete;
  AdManager& operator=(const AdManager&) = delete;

  static std::string getNetworkName(int id);

  // The settings are the network's ids and keys in registration order; the base manager does not
  // need them (and never logs them).
  virtual void addNetwork(int id, const std::vector<std::string>& settings = {});

  bool interstitialHandler(bool force = false);
  bool checkRewardedVideo(bool allowLoading = true);
  void showRewardedVideo();
  void showBanner();
  void hideBanner();
  void cacheMoreApps();
  void showMoreApps();

  // The adapter in a slot, or null when the network is not registered (or the id is out of range).
  Adapter* network(int id) const;

  std::array<std::unique_ptr<Adapter>, NETWORK_COUNT> networks;
  int gap = 4;
  int counter = 1;
  int times = 0;
  int videoTimes = 1;
  std::array<int, NETWORK_COUNT> showTime{};
  bool mustShowBanner = false;
  std::function<void()> videoRewardedFunc;
  std::function<void()> videoClosedFunc;

 protected:
  // Puts an adapter into an empty slot; false (and the adapter is dropped) when the id is out of
  // range or the slot is taken.
  bool registerAdapter(int id, std::unique_ptr<Adapter> adapter);
  static void logLine(std::string_view line) { Adapter::logLine(line); }

 private:
  void cacheInterstitial();
  void showInterstitial();
};
