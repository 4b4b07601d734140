#pragma once
// AppLovin: interstitials. Its rewarded-video capability is off, so the manager never asks it for a
// video; the video paths follow the network's reports all the same.
//
//   construction       starts the network with the SDK key
//   cache… / show…     interstitial and rewarded video
//   onAdLoaded / onAdFailedToLoad          load reports: the ready mark of the report's kind
//   onAdHidden / onAdClicked / onVideoEnded display reports, each clearing the mark of its kind
//   onRewardValidated                      the reward report
#include <functional>
#include <string>

#include "native/Adapter.h"
#include "native/HouseNetwork.h"

class ApplovinAdapter : public Adapter {
 public:
  ApplovinAdapter(std::string sdkKey, std::function<void()> videoCompleted,
                  std::function<void()> videoClosed);

  void cacheInterstitial() override;
  void showInterstitial() override;
  void cacheRewardedVideo() override;
  void showRewardedVideo() override;

  void onAdLoaded(HouseNetwork::Kind kind);
  void onAdFailedToLoad(HouseNetwork::Kind kind);
  void onAdHidden(HouseNetwork::Kind kind);
  void onAdClicked(HouseNetwork::Kind kind);
  void onVideoEnded(HouseNetwork::Kind kind);
  void onRewardValidated();

  std::function<void()> onVideoCompleted;
  std::function<void()> onVideoClosed;

 private:
  bool& readyMark(HouseNetwork::Kind kind);
  HouseNetwork sdk_;
};
