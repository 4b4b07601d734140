/*
 * Translates a video network's reports into the ready mark and the two callbacks of a
 * rewarded-video adapter. The constructor wires each report to onStatus as a text code, and
 * onStatus alone decides what it means. Showing depends on hasCachedRewardedVideo, which both the
 * reports and cacheRewardedVideo can set.
 */
#include "native/AdColonyAdapter.h"

#include <utility>

#include "native/AdManager.h"

namespace {
constexpr int kLoadFrames = 75;
constexpr std::string_view kLevel = "AdColony";
constexpr std::string_view kReleaseLabel = "1.0";
using Kind = HouseNetwork::Kind;

// The second "|"-separated field of a status code; empty when it has none.
std::string_view secondField(std::string_view code) {
  // "V4VCReward|true" gives "true", and a code without "|" gives an empty view, which callers
  // treat as not true. The result points into the code's own text.
  const size_t first = code.find('|');
  if (first == std::string_view::npos) return {};
  const std::string_view rest = code.substr(first + 1);
  return rest.substr(0, rest.find('|'));
}
}  // namespace

AdColonyAdapter::AdColonyAdapter(std::string appId, std::string videoZoneId, std::string rewardedZoneId,
                                 std::function<void()> videoCompleted, std::function<void()> videoClosed)
    : onVideoCompleted(std::move(videoCompleted)),
      onVideoClosed(std::move(videoClosed)),
      sdk_(AdManager::getNetworkName(AdManager::ADCOLONY), kLoadFrames,
           HouseNetwork::VideoLoading::Automatic) {
  hasBanner = false;
  hasInterstitial = false;
  hasRewardedVideo = true;
  // The capability flags are set before this return, so an unsupported device still claims
  // rewarded video, but no reports are wired and the network is not started.
  if (!HouseNetwork::supported()) return;
  HouseNetwork::Reports reports;
  // The lambdas capture this, so the adapter must stay at one address for as long as sdk_ can
  // report.
  reports.loaded = [this](Kind) { onStatus(kLevel, "AdAvailabilityChange|true"); };
  reports.failedToLoad = [this](Kind, const std::string&) { onStatus(kLevel, "AdAvailabilityChange|false"); };
  reports.shown = [this](Kind) { onStatus(kLevel, "AdStarted"); };
  reports.watched = [this](Kind) { onStatus(kLevel, "V4VCReward|true"); };
  reports.closed = [this](Kind) { onStatus(kLevel, "AdFinished"); };
  sdk_.start(
      {std::string(kReleaseLabel), std::move(appId), std::move(videoZoneId), std::move(rewardedZoneId)},
      std::move(reports));
  logLine("INITIALIZING ADCOLONY");
}

void AdColonyAdapter::cacheRewardedVideo() {
  if (!hasCachedRewardedVideo) hasCachedRewardedVideo = sdk_.isLoaded(Kind::Video);
}

void AdColonyAdapter::showRewardedVideo() {
  // One ready mark allows one show; after that, calls return here until the mark is set again.
  if (!hasCachedRewardedVideo) return;
  sdk_.show(Kind::Video);
  hasCachedRewardedVideo = false;
}

void AdColonyAdapter::onStatus(std::string_view level, std::string_view code) {
  if (level != kLevel) return;
  const auto has = [code](std::string_view part) { return code.find(part) != std::string_view::npos; };
  if (code == "AdStarted") {
    logLine("ADCOLONY - AD STARTED");
  } else if (has("AdFinished")) {
    if (onVideoClosed) onVideoClosed();
  } else if (has("V4VCReward")) {
    // A reward report whose second field is anything but "true" counts as a closed video. The
    // reference avoids copying the chosen function.
    const auto& callback = secondField(code) == "true" ? onVideoCompleted : onVideoClosed;
    if (callback) callback();
  } else if (has("AdAvailabilityChange")) {
    hasCachedRewardedVideo = secondField(code) == "true";
  }
}
