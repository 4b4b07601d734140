#pragma once
// The forms of the ad networks' settings, in the order a network is registered with them. A network is
// either not configured (every setting empty: the adapter runs without ids) or configured in full, each
// setting of its form. Messages name the network and the setting, never the value.
//
//   AdMob       banner and interstitial ad unit ids: "ca-app-pub-", 16 digits, "/", 10 digits
//   ChartBoost  app id (24 lowercase hexadecimal digits), app signature (40)
//   AppLovin    SDK key: 86 letters, digits, "_" and "-"
//   Vungle      app id: 24 lowercase hexadecimal digits
//   AdColony    app id ("app" and 18 hexadecimal digits), video and rewarded-video zone ids ("vz" and 18)
//
//   checkNetworkSettings   whether the settings given for a network have its form
#include <string>
#include <vector>

#include "platform/ErrorOr.h"

kf::ErrorOr<void> checkNetworkSettings(int id, const std::vector<std::string>& settings);
