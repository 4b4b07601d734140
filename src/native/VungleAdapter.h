#pragma once
// Vungle: rewarded videos only. Its network loads videos by itself; the adapter asks it whether one is
// available. A network that cannot start leaves the adapter registered and silent.
//
//   construction        starts the network with a list holding the app id
//   cacheRewardedVideo  the ready mark becomes the network's answer
//   showRewardedVideo   clears the mark and plays the video
//   onAdFinished / onAdViewed   the network's reports: closed, watched to its end
#include <functional>
#include <string>

#include "native/Adapter.h"
#include "native/HouseNetwork.h"

class VungleAdapter : public Adapter {
 public:
  VungleAdapter(std::string appId, std::function<void()> videoCompleted, std::function<void()> videoClosed);

  void cacheRewardedVideo() override;
  void showRewardedVideo() override;

  void onAdFinished();
  void onAdViewed();

  std::function<void()> onVideoCompleted;
  std::function<void()> onVideoClosed;

 private:
  HouseNetwork sdk_;
};
