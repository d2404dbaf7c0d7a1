// The clock forms, epoch conversions and truncation.
#include <gtest/gtest.h>

#include "cypher/temporal/clock.h"
#include "cypher/temporal/truncate.h"
#include "temporal/temporal_helpers.h"

namespace dadavid::cypher::temporal {
namespace {

using namespace testing;
using std::chrono::nanoseconds;

// Tests how temporal values are made from an instant or an epoch count, and how they are cut down
// to a unit. Passing a fixed instant makes the clock forms repeatable; without one they read the
// system clock. Most checks compare display text, with `ok_value` unwrapping successes and
// `error_of` taking the message of failures. The truncation tests go through `trunc`, which turns
// whatever comes back into one string.
TEST(TemporalNow, EveryKindSeesTheQueryInstant) {
  // 2024-05-05T10:35:20.5Z
  Instant at{nanoseconds(1'714'905'320'500'000'000)};
  // The part after the dot does not change the answer: statement, transaction and realtime all see
  // the instant passed in.
  const struct {
    const char* name;
    const char* display;
  } cases[] = {
      {"date", "2024-05-05"},
      {"date.statement", "2024-05-05"},
      {"time.transaction", "10:35:20.5Z"},
      {"localtime.realtime", "10:35:20.5"},
      {"datetime", "2024-05-05T10:35:20.5Z"},
      {"localdatetime.statement", "2024-05-05T10:35:20.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(str(ok_value(temporal_now(c.name, at))), c.display);
  // A duration has no current value, so the answer is null and not an error.
  EXPECT_TRUE(ok_value(temporal_now("duration", at)).is_null());
  // A local time carries no offset field at all, while a time built from the clock carries "Z".
  EXPECT_EQ(field(ok_value(temporal_now("localtime", at)), "offset"), Value("<absent>"));
  EXPECT_EQ(field(ok_value(temporal_now("time", at)), "offset"), Value("Z"));
  // Before the epoch.
  EXPECT_EQ(str(ok_value(temporal_now("datetime", Instant{nanoseconds(-1)}))),
            "1969-12-31T23:59:59.999999999Z");
}

TEST(TemporalNow, WithoutAnInstantReadsTheSystemClockInUtc) {
  // Reading the clock before and after brackets the call, so the test needs no exact time. The
  // bounds are floored because `epochSeconds` holds whole seconds.
  auto before = system_now();
  Value now = ok_value(temporal_now("datetime", std::nullopt));
  auto after = system_now();
  int64_t secs = field(now, "epochSeconds").as_i64();
  EXPECT_GE(secs, std::chrono::floor<std::chrono::seconds>(before).time_since_epoch().count());
  EXPECT_LE(secs, std::chrono::floor<std::chrono::seconds>(after).time_since_epoch().count());
  EXPECT_EQ(field(now, "offset"), Value("Z"));
}

TEST(FromEpoch, SecondsAndNanoseconds) {
  EXPECT_EQ(str(ok_value(fn_datetime_fromepoch(Value(0), Value(0)))), "1970-01-01T00:00Z");
  // Nanoseconds of a full second or more write a leap second, which is possible on second 59 of a
  // minute: 59 and 1.5 billion read as 60.5. The same overrun on second 1 is out of range, as
  // checked below.
  EXPECT_EQ(str(ok_value(fn_datetime_fromepoch(Value(59), Value(1500000000)))),
            "1970-01-01T00:00:60.5Z");
  // Nanoseconds count forward from the second, also before the epoch.
  EXPECT_EQ(str(ok_value(fn_datetime_fromepoch(Value(-1), Value(5)))),
            "1969-12-31T23:59:59.000000005Z");
  const char* out = "datetime.fromepoch() timestamp out of range";
  EXPECT_EQ(error_of(fn_datetime_fromepoch(Value(1), Value(1000000000))), out);
  EXPECT_EQ(error_of(fn_datetime_fromepoch(Value(0), Value(-1))), out);
  // This is 2 to the power of 32: cut to 32 bits it would become 0 and pass.
  EXPECT_EQ(error_of(fn_datetime_fromepoch(Value(0), Value(4294967296))), out);
  EXPECT_EQ(error_of(fn_datetime_fromepoch(Value(0), J("18446744073709551615"))), out);
  EXPECT_EQ(error_of(fn_datetime_fromepoch(Value(INT64_MAX), Value(0))), out);
  EXPECT_EQ(error_of(fn_datetime_fromepoch(Value(1.0), Value(0))),
            "datetime.fromepoch() seconds must be an integer");
  // The same large number gets a different message for each argument: as nanoseconds it is out of
  // range, as seconds it is not an integer.
  EXPECT_EQ(error_of(fn_datetime_fromepoch(J("18446744073709551615"), Value(0))),
            "datetime.fromepoch() seconds must be an integer");
  EXPECT_EQ(error_of(fn_datetime_fromepoch(Value(0), Value("1"))),
            "datetime.fromepoch() nanoseconds must be an integer");
  // Null in either argument gives null.
  EXPECT_TRUE(ok_value(fn_datetime_fromepoch(Value(), Value(0))).is_null());
  EXPECT_TRUE(ok_value(fn_datetime_fromepoch(Value(0), Value())).is_null());
}

TEST(FromEpoch, Milliseconds) {
  // One millisecond before the epoch is second -1 plus 999 milliseconds, so the split rounds down.
  EXPECT_EQ(str(ok_value(fn_datetime_fromepochmillis(Value(-1)))), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(str(ok_value(fn_datetime_fromepochmillis(Value(1704063600123)))),
            "2023-12-31T23:00:00.123Z");
  EXPECT_EQ(error_of(fn_datetime_fromepochmillis(Value(1.5))),
            "datetime.fromepochmillis() argument must be an integer");
  EXPECT_EQ(error_of(fn_datetime_fromepochmillis(Value(INT64_MAX))),
            "datetime.fromepochmillis() timestamp out of range");
  EXPECT_TRUE(ok_value(fn_datetime_fromepochmillis(Value())).is_null());
}

// Gives the error text, the display text of a temporal value, or JSON for anything else, so that
// 42 and null passed through can be compared as strings too.
std::string trunc(const char* name, const Value& unit, const Value& v,
                  std::optional<Value> overrides = std::nullopt) {
  auto r = truncate_temporal(name, unit, v, overrides);
  if (!r.ok()) return r.error();
  return r->is_object() && r->find("__str__") ? str(r.value()) : json::to_json(r.value());
}

TEST(Truncate, DatesAndUnits) {
  // A Friday, so its week starts on Monday the 13th. Unit names ignore case, and a unit that is
  // unknown or finer than a day leaves the date as it is.
  const Value d = date("2024-05-17");
  const struct {
    const char* unit;
    const char* result;
  } cases[] = {
      {"millennium", "2000-01-01"}, {"century", "2000-01-01"},   {"decade", "2020-01-01"},
      {"year", "2024-01-01"},       {"YEAR", "2024-01-01"},      {"quarter", "2024-04-01"},
      {"Month", "2024-05-01"},      {"week", "2024-05-13"},      {"day", "2024-05-17"},
      {"hour", "2024-05-17"},       {"fortnight", "2024-05-17"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(trunc("date.truncate", Value(c.unit), d), c.result) << c.unit;
  // Years are cut toward zero: -1999 gives -1000, not -2000.
  EXPECT_EQ(trunc("date.truncate", Value("millennium"), date("-1999-05-05")), "-1000-01-01");
  // January 1, 2021 belongs to ISO year 2020, whose first Monday is December 30, 2019.
  EXPECT_EQ(trunc("date.truncate", Value("weekyear"), date("2021-01-01")), "2019-12-30");
  EXPECT_EQ(trunc("date.truncate", Value("week"), date("2024-01-04")), "2024-01-01");
  EXPECT_EQ(trunc("date.truncate", Value("week"), date("2024-01-04"), J(R"({"dayOfWeek":5})")),
            "2024-01-05");
  // There is no weekday 9, so the override is ignored and Monday stays.
  EXPECT_EQ(trunc("date.truncate", Value("week"), date("2024-01-04"), J(R"({"dayOfWeek":9})")),
            "2024-01-01");
  // The weekday is applied first and gives January 2, 2024; the year is then replaced. The result
  // is a Thursday, so the weekday is not worked out again.
  EXPECT_EQ(trunc("date.truncate", Value("week"), date("2024-01-04"),
                  J(R"({"dayOfWeek":2,"year":2020})")),
            "2020-01-02");
  // -262143-01-01 is a Thursday: its Monday is before the first supported
  // day; +262142-12-31 is a Monday, and its Sunday after the last.
  EXPECT_NE(trunc("date.truncate", Value("week"), date("-262143-01-01")).find("overflow"),
            std::string::npos);
  EXPECT_EQ(trunc("date.truncate", Value("week"), date("+262142-12-31")), "+262142-12-31");
  EXPECT_NE(trunc("date.truncate", Value("week"), date("+262142-12-31"), J(R"({"dayOfWeek":7})"))
                .find("overflow"),
            std::string::npos);
}

TEST(Truncate, ResultKindsZonesAndOverrides) {
  Value dt = datetime("2024-05-05T10:35:20.5+02:00");
  EXPECT_EQ(trunc("datetime.truncate", Value("hour"), dt), "2024-05-05T10:00+02:00");
  // An override takes effect when its field is not coarser than the unit: `day` is ignored when
  // cutting to the hour and applied when cutting to the day.
  EXPECT_EQ(trunc("datetime.truncate", Value("hour"), dt, J(R"({"day":1})")),
            "2024-05-05T10:00+02:00");
  EXPECT_EQ(trunc("datetime.truncate", Value("day"), dt, J(R"({"day":1})")),
            "2024-05-01T00:00+02:00");
  // The new zone keeps the wall clock at 00:00 and brings its own offset; the instant is not
  // converted.
  EXPECT_EQ(trunc("datetime.truncate", Value("day"), dt, J(R"({"timezone":"Europe/Berlin"})")),
            "2024-05-05T00:00+02:00[Europe/Berlin]");
  EXPECT_EQ(trunc("localdatetime.truncate", Value("minute"), dt), "2024-05-05T10:35");
  EXPECT_EQ(trunc("time.truncate", Value("second"), dt), "10:35:20+02:00");
  EXPECT_EQ(trunc("localtime.truncate", Value("millisecond"), dt), "10:35:20.5");
  EXPECT_EQ(trunc("date.truncate", Value("month"), dt), "2024-05-01");
  // A date has neither time nor zone, so the result starts at midnight in UTC.
  EXPECT_EQ(trunc("datetime.truncate", Value("day"), date("2024-05-05")), "2024-05-05T00:00Z");
  EXPECT_EQ(trunc("time.truncate", Value("day"), time("10:35+01:00")), "00:00+01:00");
  // A time holds no date to return, so it comes back as a time, cut to the unit.
  EXPECT_EQ(trunc("date.truncate", Value("hour"), time("10:35+01:00")), "10:00+01:00");
  EXPECT_EQ(trunc("localtime.truncate", Value("minute"), time("10:35:10+01:00")), "10:35");
  EXPECT_EQ(trunc("time.truncate", Value("hour"), localtime("10:35"), J(R"({"minute":7})")),
            "10:07Z");
  // A minute that cannot exist is ignored, whereas a day that does not fit its month, as in the
  // last check here, is an error.
  EXPECT_EQ(trunc("time.truncate", Value("hour"), localtime("10:35"), J(R"({"minute":70})")),
            "10:00Z");
  EXPECT_EQ(trunc("date.truncate", Value("day"), date("2024-05-05"), J(R"({"month":2,"day":30})")),
            "invalid date override: 2024-2-30");
}

TEST(Truncate, ArgumentsThatAreNotInstants) {
  // Values that are not instants come back unchanged, a duration included.
  EXPECT_EQ(trunc("date.truncate", Value("month"), Value(42)), "42");
  EXPECT_EQ(trunc("date.truncate", Value("month"), duration("P1D")), "P1D");
  EXPECT_EQ(trunc("date.truncate", Value("month"), Value()), "null");
  EXPECT_EQ(trunc("date.truncate", Value(3), date("2024-01-01")),
            "date.truncate() unit must be a string");
  // Stored fields that form no date are an error here, while the arithmetic operators leave such a
  // pair unanswered.
  EXPECT_EQ(trunc("date.truncate", Value("month"),
                  J(R"({"__type__":"Date","year":2023,"month":2,"day":29})")),
            "invalid date fields: 2023-2-29");
}

TEST(TruncateTimeOfDay, LeapSecondsStay) {
  // The last second of the day with 1.5 billion nanoseconds is 23:59:60.5. Cutting to milliseconds
  // or microseconds keeps the extra second; cutting to the second drops all nanoseconds and leaves
  // 23:59:59.
  TimeOfDay leap{86399, 1'500'123'456};
  EXPECT_EQ(truncate_time_of_day(leap, "millisecond"), (TimeOfDay{86399, 1'500'000'000}));
  EXPECT_EQ(truncate_time_of_day(leap, "microsecond"), (TimeOfDay{86399, 1'500'123'000}));
  EXPECT_EQ(truncate_time_of_day(leap, "second"), (TimeOfDay{86399, 0}));
  EXPECT_EQ(truncate_time_of_day(leap, "day"), TimeOfDay{});
}

}  // namespace
}  // namespace dadavid::cypher::temporal
