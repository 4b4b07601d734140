#pragma once
// Chartboost: interstitials, rewarded videos and the more-apps page. Its ready marks follow the
// network's reports (the table of on… handlers below); a watched video calls onVideoCompleted, a closed
// one asks for the next video and calls onVideoClosed.
//
//   construction       starts the network with the app id and signature
//   cache… / show…     interstitial, rewarded video, more-apps page
//   on…                the network's reports
#include <functional>
#include <string>

#include "native/Adapter.h"
#include "native/HouseNetwork.h"

class ChartboostAdapter : public Adapter {
 public:
  ChartboostAdapter(std::string appId, std::string appSignature, std::function<void()> videoCompleted,
                    std::function<void()> videoClosed);

  void cacheInterstitial() override;
  void showInterstitial() override;
  void cacheRewardedVideo() override;
  void showRewardedVideo() override;
  void cacheMoreApps() override;
  void showMoreApps() override;

  void onInterstitialFailed(const std::string& error);
  void onInterstitialLoaded();
  void onInterstitialDismissed();
  void onVideoLoaded();
  void onVideoWatched();
  void onVideoFailed(const std::string& error);
  void onVideoDismissed();
  void onMoreAppsLoaded();
  void onMoreAppsFailed();

  std::function<void()> onVideoCompleted;
  std::function<void()> onVideoClosed;

 private:
  HouseNetwork sdk_;
};
