#pragma once
// AdMob: banners and interstitials. The ready marks follow the network's reports that an advert was
// received; showing an interstitial clears its mark at once. A failed load is not reported: the next
// loading turn asks again.
//
//   construction           starts the network with the two ad unit ids
//   cacheBanner / cacheInterstitial / showInterstitial / showBanner / hideBanner
//   onInterstitialReceived / onBannerReceived   the network's reports
#include <string>

#include "native/Adapter.h"
#include "native/HouseNetwork.h"

class AdmobAdapter : public Adapter {
 public:
  AdmobAdapter(std::string bannerUnitId, std::string interstitialUnitId);

  void cacheBanner() override;
  void cacheInterstitial() override;
  void showInterstitial() override;
  void showBanner() override;
  void hideBanner() override;

  void onInterstitialReceived();
  void onBannerReceived();

 private:
  HouseNetwork sdk_;
};
