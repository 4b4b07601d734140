/*
 * Builds the adapter for an ad network id from its settings and passes it to the base manager for
 * registration. A slot already filled is left alone, and settings are checked before an adapter is
 * made.
 */
#include "native/IosAdManager.h"

#include <functional>
#include <memory>

#include "native/AdColonyAdapter.h"
#include "native/AdNetworkSettings.h"
#include "native/AdmobAdapter.h"
#include "native/ApplovinAdapter.h"
#include "native/ChartboostAdapter.h"
#include "native/VungleAdapter.h"

void IosAdManager::addNetwork(int id, const std::vector<std::string>& settings) {
  if (network(id) != nullptr) return;
  // The switch below reads the settings by index, up to settings[2], so the check has to come
  // first.
  if (auto form = checkNetworkSettings(id, settings); !form) {
    logLine("AD NETWORK NOT ADDED: " + form.error().message);
    return;
  }
  // Read at the time of the report, so that callbacks set after registration are the ones called.
  std::function<void()> completed = [this] {
    if (videoRewardedFunc) videoRewardedFunc();
  };
  // Both callbacks hold a plain pointer to the manager, so no adapter may call them once it is
  // gone.
  std::function<void()> closed = [this] {
    if (videoClosedFunc) videoClosedFunc();
  };
  std::unique_ptr<Adapter> adapter;
  switch (id) {
    case ADMOB:
      // This adapter is the one that gets no video callbacks.
      adapter = std::make_unique<AdmobAdapter>(settings[0], settings[1]);
      break;
    case CHARTBOOST:
      adapter = std::make_unique<ChartboostAdapter>(settings[0], settings[1], completed, closed);
      break;
    case APPLOVIN:
      adapter = std::make_unique<ApplovinAdapter>(settings[0], completed, closed);
      break;
    case VUNGLE:
      adapter = std::make_unique<VungleAdapter>(settings[0], completed, closed);
      break;
    case ADCOLONY:
      adapter = std::make_unique<AdColonyAdapter>(settings[0], settings[1], settings[2], completed, closed);
      break;
    default:
      return;
  }
  registerAdapter(id, std::move(adapter));
}
