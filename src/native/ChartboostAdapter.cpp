/*
 * Translates the network's reports into ready marks and the game's video callbacks. The
 * constructor sorts each report by kind and passes it to one handler; the cache and show methods
 * read the marks those handlers leave behind. A load therefore starts only while its mark is down,
 * apart from the more-apps page, which is also requested when it is shown before it is ready.
 */
#include "native/ChartboostAdapter.h"

#include <utility>

#include "native/AdManager.h"

namespace {
constexpr int kLoadFrames = 45;
using Kind = HouseNetwork::Kind;
}  // namespace

// Members are initialised in the order the class declares them, so both callbacks are in place
// before sdk_ exists and outlive it on destruction.
ChartboostAdapter::ChartboostAdapter(std::string appId, std::string appSignature,
                                     std::function<void()> videoCompleted, std::function<void()> videoClosed)
    : onVideoCompleted(std::move(videoCompleted)),
      onVideoClosed(std::move(videoClosed)),
      sdk_(AdManager::getNetworkName(AdManager::CHARTBOOST), kLoadFrames) {
  hasBanner = false;
  hasInterstitial = true;
  hasRewardedVideo = true;
  HouseNetwork::Reports reports;
  reports.loaded = [this](Kind kind) {
    if (kind == Kind::Interstitial) onInterstitialLoaded();
    if (kind == Kind::Video) onVideoLoaded();
    if (kind == Kind::MoreApps) onMoreAppsLoaded();
  };
  reports.failedToLoad = [this](Kind kind, const std::string& error) {
    if (kind == Kind::Interstitial) onInterstitialFailed(error);
    if (kind == Kind::Video) onVideoFailed(error);
    if (kind == Kind::MoreApps) onMoreAppsFailed();
  };
  // The kind is ignored here: whatever is reported as watched counts as a completed rewarded
  // video.
  reports.watched = [this](Kind) { onVideoWatched(); };
  reports.closed = [this](Kind kind) {
    if (kind == Kind::Interstitial) onInterstitialDismissed();
    if (kind == Kind::Video) onVideoDismissed();
  };
  sdk_.start({std::move(appId), std::move(appSignature)}, std::move(reports));
  logLine("INITIALIZING CHARTBOOST.");
}

void ChartboostAdapter::cacheInterstitial() {
  if (!hasInterstitial || hasCachedInterstitial) return;
  sdk_.load(Kind::Interstitial);
  logLine("CB CACHING INTER.");
}

// The ready mark stays until the network reports the interstitial dismissed.
void ChartboostAdapter::showInterstitial() {
  // Showing without a ready interstitial does nothing and starts no load; a separate
  // cacheInterstitial call has to come first.
  if (!hasCachedInterstitial) return;
  logLine("CB SHOWING INTER.");
  sdk_.show(Kind::Interstitial);
}

void ChartboostAdapter::cacheRewardedVideo() {
  if (!hasCachedRewardedVideo) sdk_.load(Kind::Video);
}

void ChartboostAdapter::showRewardedVideo() {
  if (hasCachedRewardedVideo) sdk_.show(Kind::Video);
}

void ChartboostAdapter::cacheMoreApps() {
  logLine("CB CACHING MORE APPS!");
  if (!hasCachedMoreApps) sdk_.load(Kind::MoreApps);
}

// When the page is not ready, this call shows nothing and only requests it. The player sees the
// page on a later call, once onMoreAppsLoaded has set the mark.
void ChartboostAdapter::showMoreApps() {
  if (hasCachedMoreApps) {
    logLine("CB SHOWING MORE APPS!");
    sdk_.show(Kind::MoreApps);
    return;
  }
  logLine("CB NOT CACHED MORE APPS!");
  sdk_.load(Kind::MoreApps);
}

// Lowering the mark lets the next cacheInterstitial call ask again; nothing is retried from here.
void ChartboostAdapter::onInterstitialFailed(const std::string& error) {
  hasCachedInterstitial = false;
  logLine(error);
}

void ChartboostAdapter::onInterstitialLoaded() {
  hasCachedInterstitial = true;
  logLine("CB CACHED INTER.");
}

void ChartboostAdapter::onInterstitialDismissed() {
  hasCachedInterstitial = false;
  logLine("CB DISMISSED INTER.");
}

void ChartboostAdapter::onVideoLoaded() {
  hasCachedRewardedVideo = true;
  logLine("CB CACHED VIDEO");
}

void ChartboostAdapter::onVideoWatched() {
  // Cleared before the callback runs, so a cacheRewardedVideo call made from inside
  // onVideoCompleted would request a new video instead of being skipped.
  hasCachedRewardedVideo = false;
  logLine("CB WATCHED VIDEO!");
  if (onVideoCompleted) onVideoCompleted();
}

void ChartboostAdapter::onVideoFailed(const std::string& error) {
  hasCachedRewardedVideo = false;
  logLine(error);
}

// A video closed before its end was still used up: its mark goes too, or the next offer would find a
// video "ready" that the network no longer has, and nothing would ever play again.
void ChartboostAdapter::onVideoDismissed() {
  // This must come before cacheRewardedVideo, which does nothing while the mark is set. The next
  // video is thus already requested when onVideoClosed runs.
  hasCachedRewardedVideo = false;
  cacheRewardedVideo();
  logLine("CB CLOSED VIDEO!");
  if (onVideoClosed) onVideoClosed();
}

void ChartboostAdapter::onMoreAppsLoaded() {
  hasCachedMoreApps = true;
  logLine("CB CACHED MORE APPS!");
}

void ChartboostAdapter::onMoreAppsFailed() {
  logLine("CB FAILED MORE APPS!");
}
