// Date, time, zone-suffix, date-time and extended texts.
#include "cypher/temporal/text_parse.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace dadavid::cypher::temporal {
namespace {

// Success and failure both become one string, so a single table column can hold either the
// unpadded date or the full error message.
std::string date_text_of(std::string_view s) {
  auto d = parse_date_string(s);
  if (!d.ok()) return d.error();
  return std::to_string(d->year) + "-" + std::to_string(d->month) + "-" + std::to_string(d->day);
}

TEST(ParseDateString, Forms) {
  // Without dashes the digit count picks the form: 4 for a year, 6 for year and month, 7 for year
  // and day of year, 8 for a full date. A week without a day means its Monday. Week 53 exists in
  // 2015 but not in 2016, and day 366 only in leap years. Five-digit years need a sign. The em
  // space is a separate literal because a hex escape would swallow the digits after it.
  const struct {
    const char* text;
    const char* date;  // y-m-d, or the error
  } cases[] = {
      {"2015", "2015-1-1"},
      {"+123", "123-1-1"},
      {"-044", "-44-1-1"},
      {"201507", "2015-7-1"},
      {"2015-07", "2015-7-1"},
      {"201513", "cannot parse date: '201513'"},
      {"2015-13", "cannot parse date: '2015-13'"},
      {"2015W30", "2015-7-20"},
      {"2015w30", "2015-7-20"},
      {"2015-W30", "2015-7-20"},
      {"2015W302", "2015-7-21"},
      {"2015-W30-2", "2015-7-21"},
      {"2016-W53", "cannot parse date: '2016-W53'"},
      {"2015-W53", "2015-12-28"},
      {"2015-202", "2015-7-21"},
      {"2015202", "2015-7-21"},
      {"20150721", "2015-7-21"},
      {"2015-7-21", "2015-7-21"},
      {"  2015-07-21 ", "2015-7-21"},
      {"\xE2\x80\x83"
       "2015-07-21\t",
       "2015-7-21"},  // Unicode em space
      {"2015-02-30", "cannot parse date: '2015-02-30'"},
      {"2016-02-29", "2016-2-29"},
      {"2015-366", "cannot parse date: '2015-366'"},
      {"2016-366", "2016-12-31"},
      {"+262142-12-31", "262142-12-31"},
      {"+262143-01-01", "cannot parse date: '+262143-01-01'"},
      {"-262143-01-01", "-262143-1-1"},
      {"10000-01-01", "cannot parse date: '10000-01-01'"},
      {"", "cannot parse date: ''"},
      {"2015-07-21x", "cannot parse date: '2015-07-21x'"},
      {"2015/07/21", "cannot parse date: '2015/07/21'"},
      {"2015-W30-8", "cannot parse date: '2015-W30-8'"},
      {"2015xW30", "cannot parse date: '2015xW30'"},
      {"02015-W30", "2015-7-20"},
  };
  for (const auto& c : cases) EXPECT_EQ(date_text_of(c.text), c.date) << c.text;
}

TEST(ParseTimeString, Forms) {
  // Times are seconds of the day plus nanoseconds, so 7:5 is 7 * 3600 + 5 * 60 = 25500. Digits
  // past the ninth are cut, not rounded. Second 60 is stored as second 59 with a billion extra
  // nanoseconds, which keeps the seconds below 86400. Spaces are not trimmed here, unlike around
  // dates.
  const struct {
    const char* text;
    std::optional<TimeOfDay> time;
  } cases[] = {
      {"10:30:00.1234567891", TimeOfDay{37800, 123'456'789}},
      {"10:30:00.5", TimeOfDay{37800, 500'000'000}},
      {"10:30:15", TimeOfDay{37815, 0}},
      {"10:30", TimeOfDay{37800, 0}},
      {"103015.25", TimeOfDay{37815, 250'000'000}},
      {"103015", TimeOfDay{37815, 0}},
      {"1030", TimeOfDay{37800, 0}},
      {"10", TimeOfDay{36000, 0}},
      {"7:5", TimeOfDay{25500, 0}},
      {"23:59:60", TimeOfDay{86399, 1'000'000'000}},
      {"23:59:60.5", TimeOfDay{86399, 1'500'000'000}},
      {"24", std::nullopt},
      {"24:00", std::nullopt},
      {"10:60", std::nullopt},
      {"10:30:61", std::nullopt},
      {"10:30:00.", std::nullopt},
      {"10:30 ", std::nullopt},
      {"", std::nullopt},
      {"1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_time_string(c.text), c.time) << c.text;
}

TEST(SplitZoneSuffix, Forms) {
  // A suffix that does not read as a zone stays in the clock part, so the whole text is passed on
  // unchanged. Offsets are rewritten in one form: +0530 gains its colon, -00:00 becomes Z and zero
  // seconds are dropped. Hours end at 18, so +18:59 is split off and +19:00 is not. A sign at the
  // very start is no suffix, because no clock precedes it.
  const struct {
    const char* text;
    const char* clock;
    std::optional<std::string> zone;
  } cases[] = {
      {"10:30+0530", "10:30", "+05:30"},
      {"10:30-00:00", "10:30", "Z"},
      {"10:30+19:00", "10:30+19:00", std::nullopt},
      {"10:30+18:59", "10:30", "+18:59"},
      {"-10:00", "-10:00", std::nullopt},
      {"[Europe/Paris]", "", "Europe/Paris"},
      {"10:30Z[Europe/Paris]", "10:30", "Z[Europe/Paris]"},
      {"10:30+01:00[Europe/Paris]", "10:30", "+01:00[Europe/Paris]"},
      {"10:30[Europe/Paris]", "10:30", "Europe/Paris"},
      {"10:30Z", "10:30", "Z"},
      {"10:30-05", "10:30", "-05:00"},
      {"10:30+5:3", "10:30", "+05:03"},
      {"10:30[Europe/Paris", "10:30[Europe/Paris", std::nullopt},
      {"10:30", "10:30", std::nullopt},
      {"1030-0530", "1030", "-05:30"},
      // Offsets with seconds, as the local mean times of old dates display.
      {"10:30+00:09:21", "10:30", "+00:09:21"},
      {"10:30+00:09:00", "10:30", "+00:09"},
      {"10:30+00:09:60", "10:30+00:09:60", std::nullopt},
  };
  for (const auto& c : cases) {
    ZoneSplit s = split_zone_suffix(c.text);
    EXPECT_EQ(s.clock, c.clock) << c.text;
    EXPECT_EQ(s.zone, c.zone) << c.text;
  }
}

TEST(ParseLocalTimeText, DropsTheZoneAndQuotesTheWholeText) {
  EXPECT_EQ(parse_local_time_text("10:30+01:00").value(), (TimeOfDay{37800, 0}));
  // Only "25:00" fails to parse, but the message must show the text as the caller wrote it, zone
  // included.
  EXPECT_EQ(parse_local_time_text("25:00+01:00").error(), "cannot parse time: '25:00+01:00'");
}

TEST(ParseDatetimeString, Forms) {
  auto dt = parse_datetime_string("2015-07-21T10:30:00.5+02:00");
  ASSERT_TRUE(dt.ok());
  EXPECT_EQ(dt->value, (DateTime{{2015, 7, 21}, {37800, 500'000'000}}));
  EXPECT_EQ(dt->zone, "+02:00");

  // Nothing after the T means midnight, the same as leaving the T out.
  EXPECT_EQ(parse_datetime_string("2015-07-21T").value().value, (DateTime{{2015, 7, 21}, {}}));
  auto date_only = parse_datetime_string("2015W30");
  // Without a T the text may take the other date forms too, here an ISO week that starts on July
  // 20.
  EXPECT_EQ(date_only.value().value, (DateTime{{2015, 7, 20}, {}}));
  EXPECT_FALSE(date_only.value().zone);
  EXPECT_EQ(parse_datetime_string("2015-07-21T10:30:00[Europe/Paris]").value().zone,
            "Europe/Paris");
  // The space before the date is trimmed, but one after the clock is refused.
  EXPECT_TRUE(parse_datetime_string(" 2015-07-21T10:00").ok());
  EXPECT_EQ(parse_datetime_string("2015-07-21T10:00 ").error(),
            "cannot parse datetime: '2015-07-21T10:00 '");
  EXPECT_EQ(parse_datetime_string("2015-07-21t10:00").error(),
            "cannot parse datetime: '2015-07-21t10:00'");
  // A bad date part is reported as a datetime error with the whole text, not as the date error
  // from the inner parse.
  EXPECT_EQ(parse_datetime_string("2015-02-30T10:00").error(),
            "cannot parse datetime: '2015-02-30T10:00'");
}

TEST(ParseExtendedDateText, YearsBeyondTheCalendar) {
  // This year lies past 262142, the last one parse_date_string accepts, and is returned as a plain
  // number.
  auto e = parse_extended_date_text("+999999-01-01");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->year, 999999);
  // Leap years are checked this far out as well: -2000000 is divisible by 400, so February 29
  // exists.
  auto leap = parse_extended_date_text("-2000000-02-29T10:00:00.5");
  ASSERT_TRUE(leap);
  EXPECT_EQ(leap->year, -2000000);
  EXPECT_EQ(leap->time, (TimeOfDay{36000, 500'000'000}));
  // The smallest 64-bit year must be read with its sign, since its magnitude alone does not fit.
  // The next line uses that magnitude as a positive year and is refused.
  EXPECT_TRUE(parse_extended_date_text("-9223372036854775808-01-01"));
  EXPECT_FALSE(parse_extended_date_text("9223372036854775808-01-01"));
  EXPECT_FALSE(parse_extended_date_text("2015-02-29T10:00"));
  // This reader is stricter than parse_datetime_string: it wants a time after the T, takes no zone
  // and needs year, month and day.
  EXPECT_FALSE(parse_extended_date_text("2015-07-21T"));
  EXPECT_FALSE(parse_extended_date_text("2015-07-21T10:00Z"));
  EXPECT_FALSE(parse_extended_date_text("2015-07"));
  EXPECT_FALSE(parse_extended_date_text("2015-07-21-1"));
}

}  // namespace
}  // namespace dadavid::cypher::temporal
