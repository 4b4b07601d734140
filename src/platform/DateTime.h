#pragma once
// A moment with the UTC offset it was observed in, as the player's dates are stored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kf {

struct DateTime {
  int64_t unixMillis = 0;  // the moment, milliseconds since 1970-01-01T00:00:00Z
  int offsetMinutes = 0;   // local time = UTC + offset

  // Calendar fields in local time (offset applied).
  struct Fields {
    int year, month, day, hour, minute, second, millisecond;  // month 1..12
  };
  Fields local() const;
  static DateTime fromLocal(const Fields& f, int offsetMinutes);

  // "2026-12-23T17:30:00.000+01:00"; "Z" is written for offset 0 as "+00:00".
  std::string toIso8601() const;
  // Accepts "YYYY-MM-DDTHH:MM[:SS[.fff]]" followed by "Z", "+HH:MM", "-HH:MM" or nothing (offset 0).
  static std::optional<DateTime> parseIso8601(std::string_view text);

  DateTime plusMillis(int64_t ms) const { return {unixMillis + ms, offsetMinutes}; }
  bool operator==(const DateTime&) const = default;
};

}  // namespace kf
