#pragma once
// The player state's side of the network date: asking for it, and the countdowns of the timed items
// (a heart every 5 minutes, the bonus wheel and the free diamonds once an hour) measured against it.
// Part of SharedInterface (SharedInterface.h includes this header).
//
//   getCurrentDate       tells the shell a request begins (its date status) and asks the time service
//   getTimeDifference    time left of a period begun at a stamp; none when there is no stamp or it is over
//   tickObject           one second off a countdown; true once it has run out
//   setAllDatesAsNull    every timed item available again
//   checkCurrentDateGot  the turn-of-the-year check on lastDate
#include <functional>
#include <optional>

#include "lumen/TimeManager.h"
#include "platform/DateTime.h"

namespace SharedInterface {

// Exactly one callback follows, later, between frames (see DateGetter::request).
void getCurrentDate(std::function<void()> onSuccess, std::function<void()> onError);
// Measured at the last fetched date (TimeManager::getTimeRemaining).
std::optional<Countdown> getTimeDifference(const std::optional<kf::DateTime>& stamp, int hours, int minutes);
// When it returns true the record is left at its negative values.
bool tickObject(Countdown& countdown);
// Stores none in lastDiamondBonusDate, lastBonusDate and lastLifeDate.
void setAllDatesAsNull();
// Forgets lastDate (stored) when it lies in December and the fetched date does not.
void checkCurrentDateGot();

}  // namespace SharedInterface
