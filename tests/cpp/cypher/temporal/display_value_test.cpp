// Temporal values read back from their display texts: what a file that
// carries the text alone gives on import.
#include "cypher/temporal/display_value.h"

#include <gtest/gtest.h>

#include <limits>

#include "cypher/temporal/zones.h"
#include "temporal/temporal_helpers.h"

namespace dadavid::cypher::temporal {
namespace {

using namespace testing;

std::string read_back(TemporalKind kind, const Value& v) {
  auto r = value_from_display(kind, str(v));
  return r.ok() ? json::to_json(r.value()) : r.error();
}

TEST(DisplayValue, EveryKindReadsBackToTheValueItsTextShows) {
  const struct {
    TemporalKind kind;
    Value value;
  } cases[] = {
      {TemporalKind::Date, date("2016-08-10")},
      {TemporalKind::Date, date("-999999999-01-01")},
      {TemporalKind::Date, date("+999999999-12-31")},
      {TemporalKind::Time, time("12:30:45.123456789+01:00")},
      {TemporalKind::Time, time("00:00-14:00")},
      {TemporalKind::LocalTime, localtime("23:59:59.999999999")},
      {TemporalKind::DateTime, datetime("2016-08-10T12:00:00.000000001[Europe/Berlin]")},
      {TemporalKind::DateTime, datetime("2016-08-10T12:00+05:45")},
      {TemporalKind::DateTime, datetime("1600-01-01T00:00Z")},
      {TemporalKind::LocalDateTime, localdatetime("2262-04-12T00:00:00.000000001")},
      {TemporalKind::Duration, duration("P1Y2M3DT4H5M6.000000007S")},
      {TemporalKind::Duration, duration("PT0S")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_back(c.kind, c.value), json::to_json(c.value)) << str(c.value);
}

// When the clocks go back, 02:30 comes twice in Berlin; the text names the
// offset, and the value read back is the one at that offset, where the
// constructor takes the first.
TEST(DisplayValue, TheSecondOfTwoRepeatedHoursKeepsItsOffset) {
  const int64_t instant = wall_seconds(DateTime{{2021, 10, 31}, {5400, 0}});
  ResolvedZone zone = resolve_time_zone_at_instant(instant, "Europe/Berlin");
  ASSERT_EQ(zone.offset, 3600);
  Value second = ok_value(make_datetime_value_resolved(DateTime{{2021, 10, 31}, {9000, 0}}, zone));
  ASSERT_EQ(str(second), "2021-10-31T02:30+01:00[Europe/Berlin]");
  EXPECT_EQ(read_back(TemporalKind::DateTime, second), json::to_json(second));
  EXPECT_EQ(str(datetime(str(second))), "2021-10-31T02:30+02:00[Europe/Berlin]");
  // An offset the zone never has there is not kept: the text reads as
  // datetime() reads it.
  const char* foreign = "2021-10-31T02:30+05:00[Europe/Berlin]";
  EXPECT_EQ(json::to_json(ok_value(value_from_display(TemporalKind::DateTime, foreign))),
            json::to_json(datetime(foreign)));
}

// Durations whose seconds are too many for a double to keep the
// nanoseconds: read in integers, every field comes back.
TEST(DisplayValue, DurationsKeepEveryNanosecond) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const struct {
    int64_t months, days, seconds, nanos;
  } cases[] = {
      {0, 0, kMax, 999'999'999},
      {0, 0, kMin, 0},
      {0, 0, kMin + 1, 1},
      {0, 0, -1, 500'000'000},
      {0, 0, 0, 1},
      {-14, -3, -14706, 500'000'000},
      {kMax, kMin, 86'399, 7},
      {0, 0, 123'456'789'012, 345'678'901},
  };
  for (const auto& c : cases) {
    Value v = make_duration_value(c.months, c.days, c.seconds, c.nanos);
    EXPECT_EQ(read_back(TemporalKind::Duration, v), json::to_json(v)) << str(v);
  }
}

// Texts in forms the builder does not write, as a user may put them in a
// file, read as duration() reads them; a text that is no value gives the
// constructor's message.
TEST(DisplayValue, OtherTextsReadAsTheConstructorsReadThem) {
  for (const char* text : {"P2W", "P1.5M", "PT90M", "P0001-02-03T04:05:06.5", "PT-1.5H", "P1Y 2M",
                           "PT", "P", "PT-S", "P99999999999999999999999Y", "x"}) {
    auto got = value_from_display(TemporalKind::Duration, text);
    auto want = fn_duration(Value(text));
    ASSERT_EQ(got.ok(), want.ok()) << text;
    EXPECT_EQ(got.ok() ? json::to_json(got.value()) : got.error(),
              want.ok() ? json::to_json(want.value()) : want.error())
        << text;
  }
  EXPECT_EQ(error_of(value_from_display(TemporalKind::Date, "x")), error_of(fn_date(Value("x"))));
}

}  // namespace
}  // namespace dadavid::cypher::temporal
