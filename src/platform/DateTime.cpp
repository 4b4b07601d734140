/*
 * Converts between a moment in milliseconds, local calendar fields and ISO 8601 text. Calendar
 * work goes through a day count since 1970-01-01, with daysFromCivil and civilFromDays as inverses
 * of each other. Parsing moves one position through the text with readDigits and expect, checks
 * the ranges, and only then calls fromLocal, which does no checking of its own.
 */
#include "platform/DateTime.h"

#include <cstdio>

namespace kf {
namespace {

constexpr int64_t kMillisPerDay = 86'400'000;

// Floor division: calendar fields of moments before 1970 must not round toward zero.
int64_t floorDiv(int64_t a, int64_t b) {
  // C++ division drops the fraction toward zero, so -1 / 86400000 is 0; the correction makes it
  // -1.
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
int64_t daysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, which puts the leap day last. 1970-01-01 becomes year 1969 with
  // era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = floorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = floorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month 0 is March. Five months from March hold 153 days, which gives the month lengths without
  // a table: (153 * 1 + 2) / 5 = 31 days lie before April.
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Needs m from the line above: January and February belong to the following calendar year.
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

bool isLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12, as it indexes the table.
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly `count` decimal digits at `pos`; advances `pos`.
bool readDigits(std::string_view text, size_t& pos, int count, int& out) {
  // On failure neither pos nor out changes.
  if (pos + count > text.size()) return false;
  int value = 0;
  for (int i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  out = value;
  return true;
}

bool expect(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

DateTime::Fields DateTime::local() const {
  // cppcheck-suppress redundantAssignment ; cppcheck takes the header's member defaults for assignments
  const int64_t localMs = unixMillis + int64_t{offsetMinutes} * 60'000;
  // At moment 0 with offset -60, localMs is -3600000, so days is -1 and msOfDay 82800000: 23:00 on
  // 31 December 1969.
  const int64_t days = floorDiv(localMs, kMillisPerDay);
  const int64_t msOfDay = localMs - days * kMillisPerDay;
  Fields f{};
  civilFromDays(days, f.year, f.month, f.day);
  f.hour = static_cast<int>(msOfDay / 3'600'000);
  f.minute = static_cast<int>(msOfDay / 60'000 % 60);
  f.second = static_cast<int>(msOfDay / 1000 % 60);
  f.millisecond = static_cast<int>(msOfDay % 1000);
  return f;
}

DateTime DateTime::fromLocal(const Fields& f, int offsetMinutes) {
  // Fields are simply added up, so hour 24 would land on the next day.
  const int64_t days = daysFromCivil(f.year, f.month, f.day);
  const int64_t localMs = days * kMillisPerDay + int64_t{f.hour} * 3'600'000 + int64_t{f.minute} * 60'000 +
                          int64_t{f.second} * 1000 + f.millisecond;
  return {localMs - int64_t{offsetMinutes} * 60'000, offsetMinutes};
}

std::string DateTime::toIso8601() const {
  const Fields f = local();
  // The sign is printed separately: -90 must read "-01:30", while dividing it directly would give
  // -1 and -30.
  const int offset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", f.year, f.month,
                f.day, f.hour, f.minute, f.second, f.millisecond, offsetMinutes < 0 ? '-' : '+', offset / 60,
                offset % 60);
  return buffer;
}

std::optional<DateTime> DateTime::parseIso8601(std::string_view text) {
  size_t pos = 0;
  Fields f{};
  f.second = 0;
  f.millisecond = 0;
  if (!readDigits(text, pos, 4, f.year) || !expect(text, pos, '-') || !readDigits(text, pos, 2, f.month) ||
      !expect(text, pos, '-') || !readDigits(text, pos, 2, f.day))
    return std::nullopt;
  if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ')) return std::nullopt;
  ++pos;
  if (!readDigits(text, pos, 2, f.hour) || !expect(text, pos, ':') || !readDigits(text, pos, 2, f.minute))
    return std::nullopt;
  // Seconds may be missing, but a fraction is accepted only after them.
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    if (!readDigits(text, pos, 2, f.second)) return std::nullopt;
    if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
      ++pos;
      // Any number of fraction digits; the first three are the milliseconds, the rest are dropped.
      int digits = 0;
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        // Stopping at three digits also keeps a long fraction from overflowing the int.
        if (digits < 3) f.millisecond = f.millisecond * 10 + (text[pos] - '0');
        ++digits;
        ++pos;
      }
      if (digits == 0) return std::nullopt;
      // Pads short fractions: ".5" reads as 5 and becomes 500.
      for (; digits < 3; ++digits) f.millisecond *= 10;
    }
  }
  int offset = 0;
  if (pos < text.size()) {
    const char sign = text[pos];
    if (sign == 'Z' || sign == 'z') {
      ++pos;
    } else if (sign == '+' || sign == '-') {
      ++pos;
      int hours = 0;
      int minutes = 0;
      if (!readDigits(text, pos, 2, hours)) return std::nullopt;
      const bool colon = pos < text.size() && text[pos] == ':';
      if (colon) ++pos;
      // "+05", "+0530" and "+05:30" all pass; "+05:" fails because a colon requires minutes.
      if ((colon || pos < text.size()) && !readDigits(text, pos, 2, minutes)) return std::nullopt;
      if (hours > 23 || minutes > 59) return std::nullopt;
      offset = (hours * 60 + minutes) * (sign == '-' ? -1 : 1);
    } else {
      return std::nullopt;
    }
  }
  // Anything left over, even a space, makes the whole text invalid.
  if (pos != text.size()) return std::nullopt;
  // The month is tested before daysInMonth uses it. "2023-02-29" and a second of 60 are refused.
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > daysInMonth(f.year, f.month) || f.hour > 23 ||
      f.minute > 59 || f.second > 59)
    return std::nullopt;
  // "1970-01-01T01:00+01:00" gives moment 0 with offset 60.
  return fromLocal(f, offset);
}

}  // namespace kf
