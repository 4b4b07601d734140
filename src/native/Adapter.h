#pragma once
// One ad network behind the flags and operations the ad manager uses. This base class is the inert
// adapter: it touches no network and only sets its own flags, so a build without ad networks still
// runs the whole mediation.
//
//   capabilities   hasBanner, hasInterstitial, hasRewardedVideo
//   ready marks    hasCachedBanner, hasCachedInterstitial, hasCachedRewardedVideo, hasCachedMoreApps,
//                  isShowingBanner
//   operations     cache… / show… / hideBanner: caching marks an advert ready, showing clears the mark;
//                  the inert adapter never has a rewarded video
//   logLine        a step to the debug box and the development console
//
// The five networks' adapters derive from it (AdmobAdapter, ChartboostAdapter, ApplovinAdapter,
// VungleAdapter, AdColonyAdapter); each sets its capabilities and follows its network's reports.
#include <string_view>

class Adapter {
 public:
  Adapter() = default;
  virtual ~Adapter() = default;
  Adapter(const Adapter&) = delete;
  Adapter& operator=(const Adapter&) = delete;

  virtual void cacheBanner();
  virtual void cacheInterstitial();
  virtual void cacheRewardedVideo();
  virtual void showInterstitial();
  virtual void showBanner();
  virtual void showRewardedVideo();
  virtual void hideBanner();
  virtual void cacheMoreApps();
  virtual void showMoreApps();

  bool hasBanner = true;
  bool hasInterstitial = true;
  bool hasRewardedVideo = false;

  bool hasCachedBanner = false;
  bool hasCachedInterstitial = false;
  bool hasCachedRewardedVideo = false;
  bool hasCachedMoreApps = false;
  bool isShowingBanner = false;

  static void logLine(std::string_view line);
};
