/*
 * Countdowns are derived here from optional date stamps and ticked in place; a stamp is dropped by
 * resetting its writable field first and saving its variable afterwards, so the save sees the
 * empty value.
 */
#include "keyfall/player/SharedInterfaceDates.h"

#include <utility>

#include "keyfall/player/SharedInterface.h"
#include "keyfall/player/SharedInterfaceWritable.h"
#include "lumen/DateGetter.h"
#include "lumen/Memory.h"

namespace SharedInterface {

void getCurrentDate(std::function<void()> onSuccess, std::function<void()> onError) {
  if (hooks().onDateRequested) hooks().onDateRequested();
  DateGetter::request(std::move(onSuccess), std::move(onError));
}

std::optional<Countdown> getTimeDifference(const std::optional<kf::DateTime>& stamp, int hours, int minutes) {
  if (!stamp) return std::nullopt;
  return TimeManager::getTimeRemaining(*stamp, hours, minutes);
}

// Borrows from minutes, then hours: 1:00:00 becomes 0:59:59. A record at 0:00:00 still counts as
// running, so true comes on the tick after zero, with all three fields at -1.
bool tickObject(Countdown& countdown) {
  --countdown.seconds;
  if (countdown.seconds >= 0) return false;
  --countdown.minutes;
  if (countdown.minutes < 0) {
    --countdown.hours;
    if (countdown.hours < 0) return true;
    countdown.minutes = 59;
  }
  countdown.seconds = 59;
  return false;
}

void setAllDatesAsNull() {
  writable::lastDiamondBonusDate.reset();
  writable::lastBonusDate.reset();
  writable::lastLifeDate.reset();
  // Opened before the first save so that the three writes fall within one group.
  Memory::Batch dates;
  saveSharedVariable(Variable::lastDiamondBonusDate);
  saveSharedVariable(Variable::lastBonusDate);
  saveSharedVariable(Variable::lastLifeDate);
}

void checkCurrentDateGot() {
  constexpr int kDecember = 12;
  const std::optional<kf::DateTime>& fetched = DateGetter::state.lastFetchedDate;
  if (!lastDate || !fetched) return;
  // Only local months are compared, not years: December against January clears the date, December
  // against any December keeps it.
  if (lastDate->local().month == kDecember && fetched->local().month != kDecember) {
    writable::lastDate.reset();
    saveSharedVariable(Variable::lastDate);
  }
}

}  // namespace SharedInterface
