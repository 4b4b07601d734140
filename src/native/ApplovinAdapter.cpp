/*
 * Passes load and show requests to sdk_ when the flags allow them, and lets the reports move those
 * flags. The constructor connects each report to a handler, and readyMark picks the flag that
 * handler changes. The reward and close callbacks given at construction run from inside the
 * handlers.
 */
#include "native/ApplovinAdapter.h"

#include <utility>

#include "native/AdManager.h"

namespace {
constexpr int kLoadFrames = 50;
using Kind = HouseNetwork::Kind;
}  // namespace

// The two callbacks are declared before sdk_ in the class, so they are set before the network
// starts and destroyed only after it.
ApplovinAdapter::ApplovinAdapter(std::string sdkKey, std::function<void()> videoCompleted,
                                 std::function<void()> videoClosed)
    : onVideoCompleted(std::move(videoCompleted)),
      onVideoClosed(std::move(videoClosed)),
      sdk_(AdManager::getNetworkName(AdManager::APPLOVIN), kLoadFrames) {
  hasBanner = false;
  hasInterstitial = true;
  hasRewardedVideo = false;
  HouseNetwork::Reports reports;
  reports.loaded = [this](Kind kind) { onAdLoaded(kind); };
  reports.failedToLoad = [this](Kind kind, const std::string&) { onAdFailedToLoad(kind); };
  reports.clicked = [this](Kind kind) { onAdClicked(kind); };
  // One watched report does two things in a fixed order: the reward callback runs first, then the
  // closed callback, and last the ready mark is cleared.
  reports.watched = [this](Kind kind) {
    onRewardValidated();
    onVideoEnded(kind);
  };
  reports.closed = [this](Kind kind) { onAdHidden(kind); };
  sdk_.start({std::move(sdkKey)}, std::move(reports));
  logLine("INITIALIZING APPLOVIN");
}

// Returns a reference so that handlers can assign through it. Only Video selects the
// rewarded-video flag; every other kind falls to the interstitial one.
bool& ApplovinAdapter::readyMark(Kind kind) {
  return kind == Kind::Video ? hasCachedRewardedVideo : hasCachedInterstitial;
}

void ApplovinAdapter::cacheInterstitial() {
  if (hasInterstitial && !hasCachedInterstitial) sdk_.load(Kind::Interstitial);
}

void ApplovinAdapter::showInterstitial() {
  // The mark stays up after this call; a hidden, clicked or failed report takes it down, and only
  // then does cacheInterstitial ask for another.
  if (hasCachedInterstitial) sdk_.show(Kind::Interstitial);
}

void ApplovinAdapter::cacheRewardedVideo() {
  if (hasRewardedVideo && !hasCachedRewardedVideo) sdk_.load(Kind::Video);
}

void ApplovinAdapter::showRewardedVideo() {
  if (hasCachedRewardedVideo) sdk_.show(Kind::Video);
}

void ApplovinAdapter::onAdLoaded(Kind kind) {
  readyMark(kind) = true;
  logLine(kind == Kind::Video ? "APPLOVIN LOADED VIDEO!" : "APPLOVIN LOADED INTERSTITIAL!");
}

void ApplovinAdapter::onAdFailedToLoad(Kind kind) {
  readyMark(kind) = false;
  logLine(kind == Kind::Video ? "APPLOVIN FAILED LOADED VIDEO!" : "APPLOVIN FAILED LOADED INTERSTITIAL!");
}

void ApplovinAdapter::onAdHidden(Kind kind) {
  logLine("APP LOVIN HID INTERSTITIAL");
  if (kind == Kind::Video && onVideoClosed) onVideoClosed();
  readyMark(kind) = false;
}

void ApplovinAdapter::onAdClicked(Kind kind) {
  logLine("APP LOVIN HIT INTERSTITIAL");
  readyMark(kind) = false;
}

void ApplovinAdapter::onVideoEnded(Kind kind) {
  if (onVideoClosed) onVideoClosed();
  readyMark(kind) = false;
}

void ApplovinAdapter::onRewardValidated() {
  logLine("APP LOVIN REWARD!");
  // Calling an empty std::function throws, so an adapter built without a callback needs this test.
  if (onVideoCompleted) onVideoCompleted();
}
