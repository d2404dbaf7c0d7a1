// Dates, times and date-times from component maps.
#include "cypher/temporal/component_maps.h"

#include <gtest/gtest.h>

#include "temporal/temporal_helpers.h"

namespace dadavid::cypher::temporal {
namespace {

using testing::J;

using testing::str;

// Success and failure come back in one string, so a table row can expect either an ISO date or an
// exact error message, and a wrong outcome fails the comparison just as a wrong date does.
std::string date_of(Result<Date, std::string> r) {
  if (!r.ok()) return r.error();
  return str(make_date_value(r.value()));
}

TEST(DateFromMap, Forms) {
  // Absent parts default to the first: week 30 alone gives its Monday, quarter 4 alone gives
  // October 1st. When several forms are mixed, ordinalDay wins over week, and week wins over
  // month. Unlike the other forms, dayOfQuarter is an offset that may leave its quarter: day 100
  // of quarter 2 is April 1st plus 99 days, July 9th, and day -5 of quarter 1 is January 1st minus
  // 6 days, December 26th of the year before.
  const struct {
    const char* map;
    const char* result;
  } cases[] = {
      {R"({"year":2015})", "2015-01-01"},
      {R"({"year":2015,"week":30})", "2015-07-20"},
      {R"({"year":2015,"quarter":2,"dayOfQuarter":100})", "2015-07-09"},
      {R"({"year":2015,"month":2,"day":29})", "invalid calendar date: 2015-2-29"},
      {R"({"year":2015,"dayOfYear":366})", "invalid ordinal date: 2015-366"},
      {R"({"year":2015,"week":1,"dayOfWeek":8})", "invalid dayOfWeek: 8"},
      {R"({"year":2016,"week":53,"dayOfWeek":1})", "invalid ISO week date: 2016-W53-1"},
      {R"({"year":2016,"week":5,"dayOfWeek":1,"x":0})", "2016-02-01"},
      {R"({"year":2016,"week":0})", "invalid ISO week date: 2016-W00-1"},
      {R"({"month":7})", "date() map must include at least 'year'"},
      {R"({"year":2015.0})", "date() map must include at least 'year'"},
      {R"({"year":2015,"ordinalDay":100,"week":1})", "2015-04-10"},
      {R"({"year":2015,"month":3,"week":10})", "2015-03-02"},
      {R"({"year":2015,"quarter":5})", "invalid quarter: 5"},
      {R"({"year":2015,"quarter":4})", "2015-10-01"},
      {R"({"year":2015,"month":-1})", "invalid date from year: 2015-4294967295-1"},
      {R"({"year":2015,"month":4294967298})", "invalid date from year: 2015-2-1"},
      {R"({"year":2015,"month":2})", "2015-02-01"},
      {R"({"year":2015,"quarter":1,"dayOfQuarter":-5})", "2014-12-26"},
  };
  // The map text is streamed into the failure message because it is the only thing that tells one
  // row from another.
  for (const auto& c : cases) EXPECT_EQ(date_of(date_from_map(J(c.map))), c.result) << c.map;
  // A day offset beyond the supported years is a math error.
  auto far = date_from_map(J(R"({"year":2015,"quarter":1,"dayOfQuarter":9223372036854775807})"));
  // Must stop the test here: the next line reads error(), which has a meaning only when the result
  // failed.
  ASSERT_FALSE(far.ok());
  EXPECT_NE(far.error().find("overflow"), std::string::npos);
  // The smallest kind of overrun: October 1st plus 99 days is January 8th of 262143, just past the
  // last supported year, although every number in the map is small and the year itself is
  // accepted.
  auto edge = date_from_map(J(R"({"year":262142,"quarter":4,"dayOfQuarter":100})"));
  EXPECT_NE(edge.error().find("overflow"), std::string::npos);
}

TEST(ApplyDateOverrides, OnABase) {
  // A Tuesday in ISO week 30, the first month of quarter 3. Parts a map leaves out come from this
  // date: week 1 keeps the Tuesday and gives 2014-12-30, and quarter 1 keeps both the month's
  // place in its quarter and the day, giving January 21st. A day that doesn't exist in the new
  // month is an error and is not clamped. dayOfWeek without a week changes nothing, and neither
  // does dayOfYear; ordinalDay is the key that moves the day.
  const Date base{2015, 7, 21};
  const struct {
    const char* map;
    const char* result;
  } cases[] = {
      {R"({"day":31})", "2015-07-31"},
      {R"({"month":2,"day":30})", "invalid date override: 2015-2-30"},
      {R"({"week":1})", "2014-12-30"},
      {R"({"week":1,"dayOfWeek":0})", "invalid dayOfWeek: 0"},
      {R"({"week":53,"year":2016})", "invalid ISO week override: 2016-W53"},
      {R"({"quarter":1})", "2015-01-21"},
      {R"({"quarter":0})", "invalid quarter override: 0"},
      {R"({"quarter":2,"dayOfQuarter":1,"year":2000})", "2000-04-01"},
      {R"({"dayOfWeek":1})", "2015-07-21"},
      {R"({"ordinalDay":1})", "2015-01-01"},
      {R"({"ordinalDay":366})", "invalid ordinalDay override: 366"},
      {R"({"dayOfYear":1})", "2015-07-21"},
      {R"({"year":2016,"month":2,"day":29})", "2016-02-29"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(date_of(apply_date_overrides(base, J(c.map))), c.result) << c.map;
}

TEST(DateMapForm, EntriesAndValues) {
  EXPECT_EQ(date_of(date_map_form(J(R"({"date":"2015-07-21","day":1})"))), "2015-07-01");
  // This is already July 22nd in UTC, so the expected 21st proves that the date is taken from the
  // wall clock and not from the instant.
  Value dt = testing::datetime("2015-07-21T23:30:00-05:00");
  EXPECT_EQ(date_of(date_map_form(dt)), "2015-07-21");
  // The "date" entry supplies the base and the remaining entries override it: the 21st is a
  // Tuesday, so week 1 gives Tuesday 2014-12-30.
  Value m = Value::object({{"date", dt}, {"week", Value(1)}});
  EXPECT_EQ(date_of(date_map_form(m)), "2014-12-30");
  EXPECT_EQ(date_of(date_map_form(J(R"({"date":5})"))),
            "date() 'date' field must be a temporal value");
  // A nested component map is not built into a date; it gets the same message as a number. Text is
  // accepted as an entry, so a bad one fails with a parse error instead.
  EXPECT_EQ(date_of(date_map_form(J(R"({"date":{"year":2015}})"))),
            "date() 'date' field must be a temporal value");
  EXPECT_EQ(date_of(date_map_form(J(R"({"date":"2015-13-01"})"))),
            "cannot parse date: '2015-13-01'");
}

TEST(TimeFromComponents, RangeAndFractions) {
  EXPECT_EQ(time_from_components(J(R"({"hour":24})")).error(),
            "InvalidArgumentValue: time component out of range: hour 24, minute 0, second 0, "
            "nanosecond 0");
  // The three fractions add up: 1 * 1'000'000 + 2 * 1'000 + 3 = 1'002'003 nanoseconds.
  EXPECT_EQ(time_from_components(J(R"({"millisecond":1,"microsecond":2,"nanosecond":3})")).value(),
            (TimeOfDay{0, 1'002'003}));
  // A fractional hour counts as absent and is neither rounded nor rejected, so the result equals a
  // default TimeOfDay.
  EXPECT_EQ(time_from_components(J(R"({"hour":12.5})")).value(), TimeOfDay{});
  // 18446744073710 ms would wrap to 448384 ns in 64 bits; it is out of range.
  EXPECT_EQ(time_from_components(J(R"({"millisecond":18446744073710})")).error(),
            "InvalidArgumentValue: time component out of range: hour 0, minute 0, second 0, "
            "nanosecond 18446744073710000000");
  // A negative component is reported with its sign, and the message lists the absent components as
  // 0.
  EXPECT_EQ(time_from_components(J(R"({"second":-1})")).error(),
            "InvalidArgumentValue: time component out of range: hour 0, minute 0, second -1, "
            "nanosecond 0");
}

TEST(ApplyTimeOverrides, InvalidResultsKeepTheBase) {
  // 10:00:00.123456789. Each group of three digits belongs to one key: microsecond 5 replaces only
  // the 456, and nanosecond 0 clears only the 789.
  const TimeOfDay base{36000, 123'456'789};
  EXPECT_EQ(apply_time_overrides(base, J(R"({"microsecond":5})")), (TimeOfDay{36000, 123'005'789}));
  // An override that leads out of range returns the whole base without an error, so callers can't
  // learn from the result that it was ignored.
  EXPECT_EQ(apply_time_overrides(base, J(R"({"hour":25})")), base);
  EXPECT_EQ(apply_time_overrides(base, J(R"({"millisecond":5000})")), base);
  EXPECT_EQ(apply_time_overrides(base, J(R"({"minute":5,"nanosecond":0})")),
            (TimeOfDay{36300, 123'456'000}));
  // With second 59 the fraction may pass one full second: 1500 ms plus the base's 456'789 ns is
  // stored as 1'500'456'789 and is not carried into the minute.
  EXPECT_EQ(apply_time_overrides(base, J(R"({"second":59,"millisecond":1500})")),
            (TimeOfDay{36059, 1'500'456'789}));
}

TEST(TimeFromMap, ZonesAndConversions) {
  // A zone in the map shifts the clock only when the "time" text has its own: 10:00+01:00 becomes
  // 11:00 at +02:00 (39600 s), while a bare 10:00 just takes the zone. The shift wraps at
  // midnight, so 23:30+00:00 becomes 01:30 (5400 s). For plain components "offset" wins over
  // "timezone".
  const struct {
    const char* map;
    TimeOfDay time;
    std::optional<std::string> zone;
  } cases[] = {
      {R"({"time":"10:00+01:00","timezone":"+02:00"})", {39600, 0}, "+02:00"},
      {R"({"time":"10:00","timezone":"+02:00"})", {36000, 0}, "+02:00"},
      {R"({"time":"23:30+00:00","offset":"+02:00"})", {5400, 0}, "+02:00"},
      {R"({"hour":10,"timezone":"Europe/Paris"})", {36000, 0}, "Europe/Paris"},
      {R"({"hour":10,"offset":"+01:00","timezone":"+03:00"})", {36000, 0}, "+01:00"},
      // An ignored "time" entry still converts from "offset" to "timezone".
      {R"({"time":5,"hour":10,"offset":"+01:00","timezone":"+03:00"})", {43200, 0}, "+03:00"},
      {R"({"time":"10:00:00.5","minute":30})", {37800, 500'000'000}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = time_from_map(J(c.map));
    ASSERT_TRUE(r.ok()) << c.map << ": " << r.error();
    EXPECT_EQ(r->time, c.time) << c.map;
    EXPECT_EQ(r->zone, c.zone) << c.map;
  }
  // The message quotes the text without its offset, because the zone is split off before the clock
  // part is parsed.
  EXPECT_EQ(time_from_map(J(R"({"time":"25:00+01:00"})")).error(), "cannot parse time: '25:00'");
  // The offset in seconds, 9223372036854774000, still fits in 64 signed bits; adding the 36000
  // seconds of 10:00 does not.
  auto shift = time_from_map(J(R"({"time":"10:00Z","timezone":"+2562047788015215:00"})"));
  ASSERT_FALSE(shift.ok());
  EXPECT_NE(shift.error().find("overflow"), std::string::npos);

  // A temporal value: its "offset", else its "timezone".
  auto of_value = time_from_map(testing::datetime("2015-07-21T10:30:00+02:00"));
  EXPECT_EQ(of_value->time, (TimeOfDay{37800, 0}));
  EXPECT_EQ(of_value->zone, "+02:00");
}

// A resolved zone comes with its offset already fixed and must be used as it is, since looking the
// offset up again from the wall time could pick the other instant of a repeated hour. Otherwise
// the presence of a zone decides between a DateTime and a LocalDateTime.
std::string datetime_of(const Value& map) {
  auto r = datetime_from_map(map);
  if (!r.ok()) return r.error();
  auto v = r->resolved ? make_datetime_value_resolved(r->wall, *r->resolved)
                       : make_datetime_value(
                             r->wall, r->zone,
                             r->zone ? TemporalKind::DateTime : TemporalKind::LocalDateTime);
  return v.ok() ? str(v.value()) : v.error();
}

TEST(DatetimeFromMap, EntriesComponentsAndZones) {
  // An hour or millisecond override out of range is an error here, whereas apply_time_overrides
  // would keep the base. An offset inside the "time" text is dropped, leaving a local date-time;
  // only the map's own zone entry makes it zoned. Overriding the minute keeps the half second.
  const struct {
    const char* map;
    const char* result;
  } cases[] = {
      {R"({"year":2015,"month":7,"day":21,"hour":10})", "2015-07-21T10:00"},
      {R"({"date":"2015-07-21","time":"10:00","hour":24})",
       "InvalidArgumentValue: hour component out of range: 24"},
      {R"({"date":"2015-07-21","time":"10:00","millisecond":1000})",
       "InvalidArgumentValue: millisecond component out of range: 1000"},
      {R"({"date":"2015-07-21","time":"10:00:00.5","minute":15})", "2015-07-21T10:15:00.5"},
      {R"({"date":"2015-07-21","time":"10:00+05:00"})", "2015-07-21T10:00"},
      {R"({"year":2015,"month":7,"day":21,"timezone":"Europe/Paris"})",
       "2015-07-21T00:00+02:00[Europe/Paris]"},
      {R"({"date":"2015-07-21","day":40})", "invalid date override: 2015-7-40"},
      {R"({"hour":10})", "date() map must include at least 'year'"},
  };
  for (const auto& c : cases) EXPECT_EQ(datetime_of(J(c.map)), c.result) << c.map;
}

TEST(DatetimeFromMap, MovesToAnotherZoneAtTheSameInstant) {
  Value d = testing::datetime("2015-07-21T10:00Z");
  // Wraps a date-time and a target zone in one map, the form that keeps the instant and recomputes
  // the wall clock.
  auto to = [&](Value dt, const char* zone) {
    return datetime_of(Value::object({{"datetime", dt}, {"timezone", Value(zone)}}));
  };
  EXPECT_EQ(to(d, "Europe/Paris"), "2015-07-21T12:00+02:00[Europe/Paris]");
  EXPECT_EQ(to(d, "-03:00"), "2015-07-21T07:00-03:00");
  // Into Berlin's spring change: 01:30Z is already summer time.
  EXPECT_EQ(to(testing::datetime("2024-03-31T01:30Z"), "Europe/Berlin"),
            "2024-03-31T03:30+02:00[Europe/Berlin]");
  // Both instants of Berlin's repeated hour keep their own offset.
  EXPECT_EQ(to(testing::datetime("2024-10-27T00:30Z"), "Europe/Berlin"),
            "2024-10-27T02:30+02:00[Europe/Berlin]");
  // 00:30Z and 01:30Z both show 02:30 in Berlin, so the wall time alone can't tell them apart; the
  // offset has to come from the instant.
  EXPECT_EQ(to(testing::datetime("2024-10-27T01:30Z"), "Europe/Berlin"),
            "2024-10-27T02:30+01:00[Europe/Berlin]");
  // Out of the supported years.
  std::string far = to(testing::datetime("+262142-12-31T23:00Z"), "+05:00");
  // 23:00Z plus five hours is January 1st of 262143, so the conversion itself must fail even
  // though the source value is valid.
  EXPECT_NE(far.find("overflow"), std::string::npos) << far;
}

}  // namespace
}  // namespace dadavid::cypher::temporal
