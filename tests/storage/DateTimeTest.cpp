/*
 * Checks that a moment, kept as UTC milliseconds plus an offset in minutes, can be written as ISO
 * 8601 text and read back. The first test goes both ways, the next two cover only the parser with
 * shorter and refused forms, and the last goes through separate calendar fields.
 */
#include "platform/DateTime.h"

#include <gtest/gtest.h>

namespace kf {
namespace {

TEST(DateTime, WritesLocalTimeWithItsOffset) {
  struct Case {
    int64_t unixMillis;
    int offsetMinutes;
    const char* text;
  };
  // The offset changes the text but not the moment: 1'798'043'400'000 is 16:30 UTC, so it shows as
  // 17:30 at +60 and 11:00 at -330.
  const Case cases[] = {
      {0, 0, "1970-01-01T00:00:00.000+00:00"},
      {1'798'043'400'000, 60, "2026-12-23T17:30:00.000+01:00"},
      {1'798'043'400'123, -330, "2026-12-23T11:00:00.123-05:30"},
      {-1, 0, "1969-12-31T23:59:59.999+00:00"},               // before the epoch: fields round down
      {951'782'400'000, 0, "2000-02-29T00:00:00.000+00:00"},  // leap day of a century leap year
      {1'798'065'600'000, 840, "2026-12-24T12:40:00.000+14:00"},
  };
  for (const Case& c : cases) {
    const DateTime date{c.unixMillis, c.offsetMinutes};
    EXPECT_EQ(date.toIso8601(), c.text);
    const auto back = DateTime::parseIso8601(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(*back, date) << c.text;
  }
}

TEST(DateTime, ReadsTheShorterForms) {
  struct Case {
    const char* text;
    int64_t unixMillis;
    int offsetMinutes;
  };
  // Without an offset the time is taken as UTC. With +01 the same clock time is an hour earlier,
  // 3'600'000 less.
  const Case cases[] = {
      {"2026-12-23T17:30", 1'798'047'000'000, 0},
      {"2026-12-23T17:30:00Z", 1'798'047'000'000, 0},
      {"2026-12-23T17:30:00+01", 1'798'043'400'000, 60},
      {"2026-12-23T17:30:00+0100", 1'798'043'400'000, 60},
      {"2026-12-23 17:30:00.5-01:00", 1'798'050'600'500, -60},
      {"2026-12-23T17:30:00.123456Z", 1'798'047'000'123, 0},  // digits past the millisecond are dropped
  };
  for (const Case& c : cases) {
    const auto date = DateTime::parseIso8601(c.text);
    ASSERT_TRUE(date) << c.text;
    EXPECT_EQ(date->unixMillis, c.unixMillis) << c.text;
    EXPECT_EQ(date->offsetMinutes, c.offsetMinutes) << c.text;
  }
}

TEST(DateTime, RefusesWhatIsNotADate) {
  // Days are checked against the month and year (2026 has no 29 February), and anything left over
  // after a valid date, even a space, refuses it.
  for (const char* text :
       {"", "2026", "2026-12-23", "2026-13-01T00:00", "2026-02-29T00:00", "2026-04-31T00:00",
        "2026-12-23T24:00", "2026-12-23T12:60", "2026-12-23T12:00:60", "2026-12-23T12:00:00.",
        "2026-12-23T12:00+24:00", "2026-12-23T12:00+01:", "2026-12-23T12:00 ", "2026-1-23T12:00",
        "2026-12-23T12:00:00+01:00junk", "yesterday"})
    EXPECT_FALSE(DateTime::parseIso8601(text)) << text;
}

TEST(DateTime, LocalFieldsRoundTrip) {
  // The seven values all differ, so swapped fields would show. At -480 this is 07:59:58.007 UTC on
  // 1 March, so the way back must cross a month's end.
  const DateTime::Fields f{2024, 2, 29, 23, 59, 58, 7};
  const DateTime date = DateTime::fromLocal(f, -480);
  const DateTime::Fields g = date.local();
  EXPECT_EQ(g.year, 2024);
  EXPECT_EQ(g.month, 2);
  EXPECT_EQ(g.day, 29);
  EXPECT_EQ(g.hour, 23);
  EXPECT_EQ(g.minute, 59);
  EXPECT_EQ(g.second, 58);
  EXPECT_EQ(g.millisecond, 7);
  EXPECT_EQ(date.toIso8601(), "2024-02-29T23:59:58.007-08:00");
}

}  // namespace
}  // namespace kf
