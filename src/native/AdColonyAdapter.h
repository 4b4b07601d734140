#pragma once
// AdColony: rewarded videos only. Its network loads videos by itself and tells their availability in
// status reports; the adapter reads only reports of the level "AdColony", whose code holds fields
// separated by "|". On a device the network does not support, the adapter never reports a video.
//
//   construction        configures the network with the release label, app id and the two zone ids
//   cacheRewardedVideo  when none is ready, the ready mark becomes the network's answer
//   showRewardedVideo   plays the video and clears the mark
//   onStatus            a status report: started, finished, reward, availability (first match acts)
#include <functional>
#include <string>
#include <string_view>

#include "native/Adapter.h"
#include "native/HouseNetwork.h"

class AdColonyAdapter : public Adapter {
 public:
  AdColonyAdapter(std::string appId, std::string videoZoneId, std::string rewardedZoneId,
                  std::function<void()> videoCompleted, std::function<void()> videoClosed);

  void cacheRewardedVideo() override;
  void showRewardedVideo() override;

  void onStatus(std::string_view level, std::string_view code);

  std::function<void()> onVideoCompleted;
  std::function<void()> onVideoClosed;

 private:
  HouseNetwork sdk_;
};
