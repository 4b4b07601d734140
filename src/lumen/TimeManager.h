#pragma once
// Countdowns of the timed items, measured against the last fetched date.
#include <optional>

#include "platform/DateTime.h"

// Time left of a running countdown; minutes and seconds stay within 0..59, hours are not limited.
struct Countdown {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  bool operator==(const Countdown&) const = default;
};

namespace TimeManager {

// The time left of a period of `hours` and `minutes` that began at `stamp`, at the last fetched date;
// none when the period is over, when the stamp lies after now, or before any date was fetched.
std::optional<Countdown> getTimeRemaining(const kf::DateTime& stamp, int hours, int minutes);

}  // namespace TimeManager
