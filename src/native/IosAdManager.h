#pragma once
// The ad manager with the five networks' own adapters (the base manager registers inert ones). A
// network whose settings are not of its form is not registered: one log line says which setting.
//
//   addNetwork   the network's adapter with its settings (AdNetworkSettings.h) and the manager's two
//                video callbacks; a filled slot is left as it is
#include <string>
#include <vector>

#include "native/AdManager.h"

class IosAdManager : public AdManager {
 public:
  using AdManager::AdManager;
  void addNetwork(int id, const std::vector<std::string>& settings = {}) override;
};
