#include "keyfall/scenes/BonusScreen.h"

#include "keyfall/player/SharedInterface.h"
#include "keyfall/shell/Shell.h"
#include "native/AdManager.h"

namespace SI = SharedInterface;

namespace {
constexpr int kSpinHours = 1;  // one free spin an hour
}  // namespace

bool BonusScreen::isBonusReady() {
  const Shell* shell = Shell::current();
  return shell && shell->dateRetrieved() && !SI::getTimeDifference(SI::lastBonusDate, kSpinHours, 0);
}

bool BonusScreen::hasExtraSpinAvailable() {
  Shell* shell = Shell::current();
  AdManager* ads = shell ? shell->adService() : nullptr;
  return ads && ads->checkRewardedVideo(false) && SI::hasExtraSpin;
}
