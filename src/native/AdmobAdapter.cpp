/*
 * Turns cache and show requests into calls on sdk_ and keeps the inherited flags in step with what
 * it reports. A cache call only asks for a load; the flag goes up when the loaded report comes
 * back through the callback set in the constructor.
 */
#include "native/AdmobAdapter.h"

#include <utility>

#include "native/AdManager.h"

namespace {
constexpr int kLoadFrames = 40;
}  // namespace

AdmobAdapter::AdmobAdapter(std::string bannerUnitId, std::string interstitialUnitId)
    : sdk_(AdManager::getNetworkName(AdManager::ADMOB), kLoadFrames) {
  hasBanner = true;
  hasInterstitial = true;
  hasRewardedVideo = false;
  HouseNetwork::Reports reports;
  // Capturing this relies on the adapter keeping its address, which the deleted copy operations of
  // Adapter ensure.
  reports.loaded = [this](HouseNetwork::Kind kind) {
    if (kind == HouseNetwork::Kind::Interstitial) onInterstitialReceived();
    if (kind == HouseNetwork::Kind::Banner) onBannerReceived();
  };
  sdk_.start({std::move(bannerUnitId), std::move(interstitialUnitId)}, std::move(reports));
  logLine("INITIALIZING ADMOB...");
}

void AdmobAdapter::cacheBanner() {
  if (!hasCachedBanner) sdk_.load(HouseNetwork::Kind::Banner);
}

void AdmobAdapter::cacheInterstitial() {
  if (hasCachedInterstitial) return;
  sdk_.load(HouseNetwork::Kind::Interstitial);
  logLine("ADMOB TRY TO CACHE INTER...");
}

void AdmobAdapter::showInterstitial() {
  if (!hasCachedInterstitial) return;
  sdk_.show(HouseNetwork::Kind::Interstitial);
  // No closed callback is registered, so the mark has to go here; until the next loaded report,
  // further show calls return at once.
  hasCachedInterstitial = false;
  logLine("ADMOB SHOW INTER...");
}

void AdmobAdapter::showBanner() {
  // A second show in a row, like a hide with nothing showing, never reaches the network.
  if (isShowingBanner) return;
  sdk_.show(HouseNetwork::Kind::Banner);
  isShowingBanner = true;
  logLine("ADMOB SHOWED BANNER...");
}

void AdmobAdapter::hideBanner() {
  if (!isShowingBanner) return;
  sdk_.hideBanner();
  isShowingBanner = false;
  logLine("ADMOB HID BANNER...");
}

void AdmobAdapter::onInterstitialReceived() {
  hasCachedInterstitial = true;
  logLine("ADMOB CACHED INTERSTITIAL...");
}

void AdmobAdapter::onBannerReceived() {
  hasCachedBanner = true;
  logLine("ADMOB CACHED BANNER...");
}
