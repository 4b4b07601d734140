/*
 * Subtracts the time elapsed since a stamp from a period, in milliseconds, and splits the rest
 * into clock units.
 */
#include "lumen/TimeManager.h"

#include <cstdint>

#include "lumen/DateGetter.h"

namespace TimeManager {

std::optional<Countdown> getTimeRemaining(const kf::DateTime& stamp, int hours, int minutes) {
  if (!DateGetter::state.lastFetchedDate) return std::nullopt;
  const int64_t elapsed = DateGetter::state.lastFetchedDate->unixMillis - stamp.unixMillis;
  const int64_t period = int64_t{hours} * 3600000 + int64_t{minutes} * 60000;
  if (elapsed < 0 || elapsed > period) return std::nullopt;
  const int64_t left = period - elapsed;
  // With 3725000 ms left this gives 1 hour, 62 % 60 = 2 minutes and 3725 % 60 = 5 seconds.
  return Countdown{static_cast<int>(left / 3600000), static_cast<int>(left / 60000 % 60),
                   static_cast<int>(left / 1000 % 60)};
}

}  // namespace TimeManager
