#pragma once
// The ad manager the shell builds on every system: the iOS one, with the same real adapters.
#include "native/IosAdManager.h"

class AndroidAdManager : public IosAdManager {
 public:
  using IosAdManager::IosAdManager;
};
