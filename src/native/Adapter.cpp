/*
 * Puts the inert adapter's operations into effect: each just sets or clears a flag without looking
 * at its earlier value, so a cached interstitial counts as ready before the call returns.
 */
#include "native/Adapter.h"

#include "lumen/DebugBox.h"
#include "lumen/Log.h"

void Adapter::logLine(std::string_view line) {
  DebugBox::staticLog(line);
  Log::debug(line);
}

void Adapter::cacheBanner() {
  hasCachedBanner = true;
}

void Adapter::cacheInterstitial() {
  hasCachedInterstitial = true;
}

// No network behind this adapter, so there is never a video to load.
void Adapter::cacheRewardedVideo() {
  hasCachedRewardedVideo = false;
}

void Adapter::showInterstitial() {
  hasCachedInterstitial = false;
}

// The cached mark is left alone, so one cached banner stays ready through repeated shows and
// hides.
void Adapter::showBanner() {
  isShowingBanner = true;
}

void Adapter::showRewardedVideo() {
  hasCachedRewardedVideo = false;
}

void Adapter::hideBanner() {
  isShowingBanner = false;
}

void Adapter::cacheMoreApps() {
  hasCachedMoreApps = true;
}

void Adapter::showMoreApps() {
  hasCachedMoreApps = false;
}
