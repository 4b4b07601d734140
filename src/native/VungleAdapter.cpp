/*
 * Connects a video network to the game's two callbacks. The constructor starts the network with
 * reports that lead to onAdViewed and onAdFinished; after that, cacheRewardedVideo must find a
 * video before showRewardedVideo will play one.
 */
#include "native/VungleAdapter.h"

#include <utility>

#include "native/AdManager.h"

namespace {
constexpr int kLoadFrames = 60;
using Kind = HouseNetwork::Kind;
}  // namespace

VungleAdapter::VungleAdapter(std::string appId, std::function<void()> videoCompleted,
                             std::function<void()> videoClosed)
    : onVideoCompleted(std::move(videoCompleted)),
      onVideoClosed(std::move(videoClosed)),
      sdk_(AdManager::getNetworkName(AdManager::VUNGLE), kLoadFrames, HouseNetwork::VideoLoading::Automatic) {
  hasBanner = false;
  hasInterstitial = false;
  hasRewardedVideo = true;
  logLine("INITIALIZING VUNGLE...");
  HouseNetwork::Reports reports;
  // Both reports capture this, so the adapter must stay at the same address while the network can
  // still report.
  reports.watched = [this](Kind) { onAdViewed(); };
  reports.closed = [this](Kind) { onAdFinished(); };
  // Not started, the network never has a video, so the walks pass over this adapter.
  (void)sdk_.start({std::move(appId)}, std::move(reports));
}

void VungleAdapter::cacheRewardedVideo() {
  hasCachedRewardedVideo = sdk_.isLoaded(Kind::Video);
  logLine(hasCachedRewardedVideo ? "VUNGLE CACHED VIDEO!" : "VUNGLE NOT CACHE :(((");
}

void VungleAdapter::showRewardedVideo() {
  if (!hasCachedRewardedVideo) return;
  // Cleared before playing, so another show does nothing until cacheRewardedVideo finds a video
  // again.
  hasCachedRewardedVideo = false;
  sdk_.show(Kind::Video);
}

void VungleAdapter::onAdFinished() {
  logLine("VUNGLE AD CLOSED!");
  // An empty callback is allowed and skipped.
  if (onVideoClosed) onVideoClosed();
}

void VungleAdapter::onAdViewed() {
  logLine("VUNGLE AD VIEWED!");
  if (onVideoCompleted) onVideoCompleted();
}
