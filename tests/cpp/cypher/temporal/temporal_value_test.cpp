// The value maps: components, display texts and sort keys of every kind,
// and the readers that turn a map back into calendar values.
#include "cypher/temporal/temporal_value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "temporal/temporal_helpers.h"

namespace dadavid::cypher::temporal {
namespace {

using testing::J;
using testing::sort_key;
using testing::str;

// The full JSON pins the key names as well as the numbers. July 21 is day 181 + 21 = 202 of a
// common year and day 21 of the third quarter, and Tuesday counts as 2 because the week starts
// with Monday as 1.
TEST(DateValue, WholeMap) {
  EXPECT_EQ(json::to_json(make_date_value({2015, 7, 21})),
            R"({"__sort_key__":"2015-07-21","__str__":"2015-07-21","__type__":"Date","day":21,)"
            R"("dayOfQuarter":21,"dayOfWeek":2,"dayOfYear":202,"epochDays":16637,"month":7,)"
            R"("ordinalDay":202,"quarter":3,"week":30,"weekDay":2,"weekYear":2015,"year":2015})");
}

TEST(DateValue, YearTexts) {
  // Years 0 to 9999 show four digits without a sign, larger ones need a plus, and negative ones
  // are padded after the minus. The last two rows are the limits of the supported range.
  const struct {
    Date date;
    const char* text;
  } cases[] = {{{10000, 1, 1}, "+10000-01-01"},
               {{-1, 1, 1}, "-0001-01-01"},
               {{5, 1, 1}, "0005-01-01"},
               {{-44, 3, 15}, "-0044-03-15"},
               {{kMaxYear, 12, 31}, "+262142-12-31"},
               {{kMinYear, 1, 1}, "-262143-01-01"}};
  for (const auto& c : cases) EXPECT_EQ(str(make_date_value(c.date)), c.text);
  // ISO week of a date whose week belongs to the year before.
  Value d = make_date_value({2021, 1, 1});
  // January 1, 2021 is a Friday. An ISO week belongs to the year of its Thursday, here December
  // 31, 2020, so this is week 53 of 2020.
  EXPECT_EQ(d.find("week")->as_u64(), 53u);
  EXPECT_EQ(d.find("weekYear")->as_u64(), 2020u);
}

// Sort keys must order like the dates over every supported year, also
// across year 0, the negative years and the five-digit ones.
TEST(DateValue, SortKeysOrderLikeTheDays) {
  // The fixed dates sit where the key changes its form: around year 0, at 9999 and 10000, at their
  // negative counterparts and at both limits. Random days fill in the rest.
  std::vector<Date> dates = {{-262143, 1, 1}, {-44, 3, 15},   {-44, 1, 1},   {-1, 12, 31},
                             {0, 1, 1},       {9999, 12, 31}, {10000, 1, 1}, {262142, 12, 31},
                             {-10000, 1, 1},  {-9999, 12, 31}};
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<int64_t> day(min_epoch_day(), max_epoch_day());
  for (int i = 0; i < 3000; ++i) dates.push_back(civil_from_days(day(rng)));
  std::vector<std::pair<std::string, int64_t>> keyed;
  for (const Date& d : dates) keyed.push_back({sort_key(make_date_value(d)), days_from_civil(d)});
  std::sort(keyed.begin(), keyed.end());
  // Sorting compares the key bytes first, so a key out of step with the calendar shows up as a day
  // number that drops between neighbours.
  for (size_t i = 1; i < keyed.size(); ++i)
    ASSERT_LE(keyed[i - 1].second, keyed[i].second) << keyed[i - 1].first << " " << keyed[i].first;
  // A negative year is stored as its distance above -10^19: 10^19 - 44 = 9999999999999999956.
  // Years nearer zero thus get larger digits and sort later, while month and day stay as they are
  // because they run forward within any year.
  EXPECT_EQ(sort_key(make_date_value({-44, 3, 15})), "-9999999999999999956-03-15");
  // The tilde sorts after every digit in ASCII, which puts five-digit years behind 9999. The plus
  // sign of the display text would sort before the digits and break the order.
  EXPECT_EQ(sort_key(make_date_value({10000, 1, 1})), "~0000000000000010000-01-01");
}

TEST(TimeValue, DisplayKeysAndOffsets) {
  // The key is the UTC time of day in nanoseconds, padded to 20 digits so that byte order is
  // number order: 12:00+01:00 is 43200 - 3600 = 39600 seconds. A bracketed name is dropped in
  // favour of its offset, while a bare zone name is kept as text and shifts nothing. The leap
  // second row has a key past 86400 seconds, since its extra second is carried in the nanoseconds.
  const struct {
    TimeOfDay time;
    std::optional<std::string_view> zone;
    TemporalKind kind;
    const char* display;
    const char* key;
    const char* offset;  // nullptr: no offset keys
  } cases[] = {
      {{32700, 0}, std::nullopt, TemporalKind::Time, "09:05Z", "00000032700000000000", "Z"},
      // The UTC time of day, never negative: 00:30+01:00 is 23:30Z.
      {{1800, 0}, "+01:00", TemporalKind::Time, "00:30+01:00", "00000084600000000000", "+01:00"},
      {{43200, 0}, "+0100", TemporalKind::Time, "12:00+01:00", "00000039600000000000", "+01:00"},
      {{39600, 0}, std::nullopt, TemporalKind::Time, "11:00Z", "00000039600000000000", "Z"},
      {{43200, 0},
       "+01:00[Europe/Paris]",
       TemporalKind::Time,
       "12:00+01:00",
       "00000039600000000000",
       "+01:00"},
      {{43200, 0},
       "Europe/Paris",
       TemporalKind::Time,
       "12:00Europe/Paris",
       "00000043200000000000",
       "Europe/Paris"},
      {{43200, 0}, "-00:00", TemporalKind::Time, "12:00Z", "00000043200000000000", "Z"},
      {{86399, 500'000'000},
       std::nullopt,
       TemporalKind::LocalTime,
       "23:59:59.5",
       "00000086399500000000",
       nullptr},
      {{45296, 123'450'000},
       std::nullopt,
       TemporalKind::LocalTime,
       "12:34:56.12345",
       "00000045296123450000",
       nullptr},
      {{30, 0}, std::nullopt, TemporalKind::LocalTime, "00:00:30", "00000000030000000000", nullptr},
      // A leap second shows second 60.
      {{86399, 1'500'000'000},
       std::nullopt,
       TemporalKind::LocalTime,
       "23:59:60.5",
       "00000086400500000000",
       nullptr},
  };
  for (const auto& c : cases) {
    Value v = make_time_value(c.time, c.zone, c.kind);
    EXPECT_EQ(str(v), c.display);
    EXPECT_EQ(sort_key(v), c.key) << c.display;
    // The offset column is also the expected timezone, because a Time shows the same text in both.
    // A null pointer means that the keys must be missing from the map, not merely empty.
    if (c.offset) {
      EXPECT_EQ(v.find("offset")->as_string(), c.offset) << c.display;
      EXPECT_EQ(v.find("timezone")->as_string(), c.offset) << c.display;
    } else {
      EXPECT_EQ(v.find("offset"), nullptr) << c.display;
      EXPECT_EQ(v.find("timezone"), nullptr) << c.display;
    }
  }
  // A negative offset moves the key forward: 45296 + 19800 = 65096 seconds. The millisecond,
  // microsecond and nanosecond fields each give the whole fraction in their own unit (123, 123456,
  // 123456789) rather than the digits left over from the coarser one.
  Value t = make_time_value({45296, 123'456'789}, "-05:30", TemporalKind::Time);
  EXPECT_EQ(json::to_json(t),
            R"({"__sort_key__":"00000065096123456789","__str__":"12:34:56.123456789-05:30",)"
            R"("__type__":"Time","hour":12,"microsecond":123456,"millisecond":123,"minute":34,)"
            R"("nanosecond":123456789,"offset":"-05:30","offsetMinutes":-330,)"
            R"("offsetSeconds":-19800,"second":56,"timezone":"-05:30"})");
}

TEST(DateTimeValue, WholeMapWithZoneName) {
  // Berlin is at +02:00 in July, so the key reads 10:00 while the display and the hour field keep
  // 12:00. In a leap year July 1 is day 182 + 1 = 183.
  auto v = make_datetime_value({{2024, 7, 1}, {43200, 0}}, "Europe/Berlin", TemporalKind::DateTime);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(json::to_json(v.value()),
            R"({"__sort_key__":"2024-07-01T10:00:00.000000000",)"
            R"("__str__":"2024-07-01T12:00+02:00[Europe/Berlin]","__type__":"DateTime","day":1,)"
            R"("dayOfQuarter":1,"dayOfWeek":1,"dayOfYear":183,"epochMillis":1719828000000,)"
            R"("epochSeconds":1719828000,"hour":12,"microsecond":0,"millisecond":0,"minute":0,)"
            R"("month":7,"nanosecond":0,"offset":"+02:00","offsetMinutes":120,)"
            R"("offsetSeconds":7200,"ordinalDay":183,"quarter":3,"second":0,)"
            R"("timezone":"Europe/Berlin","week":27,"weekDay":1,"weekYear":2024,"year":2024})");
}

TEST(DateTimeValue, InstantsAndLocalValues) {
  // Midnight at +01:00 is 23:00 UTC on the day before, so the key falls in 2023 although the
  // display says 2024: 1704067200 - 3600 = 1704063600.
  auto v = make_datetime_value({{2024, 1, 1}, {0, 0}}, "+01:00", TemporalKind::DateTime).value();
  EXPECT_EQ(str(v), "2024-01-01T00:00+01:00");
  EXPECT_EQ(v.find("epochSeconds")->as_u64(), 1704063600u);
  EXPECT_EQ(sort_key(v), "2023-12-31T23:00:00.000000000");
  // Same instant, other zone: one key.
  auto z = make_datetime_value({{2023, 12, 31}, {82800, 0}}, std::nullopt, TemporalKind::DateTime);
  EXPECT_EQ(str(z.value()), "2023-12-31T23:00Z");
  EXPECT_EQ(sort_key(z.value()), sort_key(v));

  // This instant is 1.5 seconds before the epoch. The seconds are cut toward zero, giving -1 and
  // not -2, while the milliseconds keep the half as -1500.
  auto before = make_datetime_value({{1969, 12, 31}, {86398, 500'000'000}}, std::nullopt,
                                    TemporalKind::DateTime)
                    .value();
  EXPECT_EQ(str(before), "1969-12-31T23:59:58.5Z");
  EXPECT_EQ(before.find("epochSeconds")->as_i64(), -1);
  EXPECT_EQ(before.find("epochMillis")->as_i64(), -1500);

  // Berlin's clocks skip 02:30 on this day, but a local value takes nothing from the zone
  // argument: the wall clock stays as given in both text and key, and no zone fields appear.
  auto local =
      make_datetime_value({{2024, 3, 31}, {9000, 0}}, "Europe/Berlin", TemporalKind::LocalDateTime)
          .value();
  EXPECT_EQ(str(local), "2024-03-31T02:30");
  EXPECT_EQ(sort_key(local), "2024-03-31T02:30:00.000000000");
  for (const char* key : {"timezone", "offset", "offsetMinutes", "offsetSeconds", "epochDays"})
    EXPECT_EQ(local.find(key), nullptr) << key;
  // The epoch counts stay in the map even though a local value has no zone.
  EXPECT_NE(local.find("epochSeconds"), nullptr);
  EXPECT_NE(local.find("epochMillis"), nullptr);

  // The fraction loses its trailing zeros, and its presence forces the seconds to be shown; 10:00
  // without a fraction would end after the minutes.
  auto ms = make_datetime_value({{2024, 1, 15}, {36000, 250'000'000}}, "Z", TemporalKind::DateTime);
  EXPECT_EQ(str(ms.value()), "2024-01-15T10:00:00.25Z");
}

TEST(DateTimeValue, InstantOutsideTheSupportedYearsIsAMathError) {
  // Both wall clocks lie inside the supported years but their instants do not: 23:00 at -05:00 is
  // 04:00 UTC on the first day after the last year, and 00:30 at +01:00 is 23:30 UTC on the day
  // before the first.
  for (auto [wall, zone] : {std::pair{DateTime{{kMaxYear, 12, 31}, {82800, 0}}, "-05:00"},
                            std::pair{DateTime{{kMinYear, 1, 1}, {1800, 0}}, "+01:00"}}) {
    auto v = make_datetime_value(wall, zone, TemporalKind::DateTime);
    ASSERT_FALSE(v.ok());
    EXPECT_NE(v.error().find("overflow"), std::string::npos) << v.error();
  }
  // The same last evening at +05:00 is 18:00 UTC on that day, so it is still accepted.
  EXPECT_TRUE(
      make_datetime_value({{kMaxYear, 12, 31}, {82800, 0}}, "+05:00", TemporalKind::DateTime).ok());
}

TEST(DurationValue, DisplayAndComponents) {
  // Months, days and seconds never carry into one another, so 49 hours stay PT49H. Within a group
  // the split cuts toward zero and each part has its own sign: -14 months are -1Y-2M, and -5400
  // seconds are -1H-30M. Nanoseconds join the seconds first, so -1 second and -250,000,000
  // nanoseconds show as -1.25S.
  const struct {
    int64_t months, days, seconds, nanos;
    const char* display;
  } cases[] = {
      {0, 0, 0, 0, "PT0S"},
      {-14, 0, 0, 0, "P-1Y-2M"},
      {14, 3, 0, 0, "P1Y2M3D"},
      {0, 0, 0, 1'500'000'000, "PT1.5S"},
      {0, 0, 0, -500'000'000, "PT-0.5S"},
      {0, 0, -5400, 0, "PT-1H-30M"},
      {0, 0, 49 * 3600, 0, "PT49H"},
      {12, 0, 0, 0, "P1Y"},
      {0, -3, -1, -250'000'000, "P-3DT-1.25S"},
      {0, 0, 14706, 500'000'000, "PT4H5M6.5S"},
      {0, 0, 61, 0, "PT1M1S"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(str(make_duration_value(c.months, c.days, c.seconds, c.nanos)), c.display);

  // Division toward zero leaves -2 months after the year. That is no full quarter, so
  // quartersOfYear is 0 and monthsOfQuarter keeps the -2.
  Value neg = make_duration_value(-14, 0, 0, 0);
  EXPECT_EQ(neg.find("years")->as_i64(), -1);
  EXPECT_EQ(neg.find("monthsOfYear")->as_i64(), -2);
  EXPECT_EQ(neg.find("quartersOfYear")->as_u64(), 0u);
  EXPECT_EQ(neg.find("monthsOfQuarter")->as_i64(), -2);

  // Minus half a second: floor seconds with a positive fraction.
  Value half = make_duration_value(0, 0, 0, -500'000'000);
  EXPECT_EQ(half.find("seconds")->as_i64(), -1);
  EXPECT_EQ(half.find("nanosecondsOfSecond")->as_u64(), 500'000'000u);
  // The milliseconds come from the exact total, not from the floored seconds, so they are -500 and
  // not -1000.
  EXPECT_EQ(half.find("milliseconds")->as_i64(), -500);
  EXPECT_EQ(half.find("secondsOfMinute")->as_i64(), -1);

  // Plain names count the whole amount and the "Of" names give the remainder: 3723 seconds are 62
  // minutes, or 1 hour with minutesOfHour 2 and secondsOfMinute 3. In the same way 14 months are 4
  // quarters with 2 months over, and 10 days are 1 week with 3 over.
  EXPECT_EQ(
      json::to_json(make_duration_value(14, 10, 3723, 4'005'006)),
      R"({"__sort_key__":"P00000000000000000001Y02M00000000000000000010DT00000000000000000001H02M03.004005006S",)"
      R"("__str__":"P1Y2M10DT1H2M3.004005006S","__type__":"Duration","days":10,"daysOfWeek":3,)"
      R"("hours":1,"hoursOfDay":1,"microseconds":3723004005,"microsecondsOfSecond":4005,)"
      R"("milliseconds":3723004,"millisecondsOfSecond":4,"minutes":62,"minutesOfHour":2,)"
      R"("months":14,"monthsOfQuarter":2,"monthsOfYear":2,"nanoseconds":3723004005006,)"
      R"("nanosecondsOfSecond":4005006,"quarters":4,"quartersOfYear":0,"seconds":3723,)"
      R"("secondsOfMinute":3,"weeks":1,"years":1})");
}

TEST(DurationValue, ExtremesSaturateInsteadOfWrapping) {
  // The two billion nanoseconds would add two seconds to a count already at its maximum, so the
  // total is clamped. INT64_MIN has no positive counterpart in 64 bits, which makes the sign and
  // magnitude of the display a case of its own.
  Value v = make_duration_value(INT64_MIN, INT64_MIN, INT64_MAX, 2'000'000'000);
  EXPECT_EQ(v.find("seconds")->as_u64(), static_cast<uint64_t>(INT64_MAX));
  EXPECT_EQ(v.find("nanoseconds")->as_u64(), static_cast<uint64_t>(INT64_MAX));
  EXPECT_EQ(v.find("nanosecondsOfSecond")->as_u64(), 999'999'999u);
  EXPECT_EQ(str(v).substr(0, 2), "P-");
  // Keys of magnitudes only: a duration and its negation share one.
  EXPECT_EQ(sort_key(make_duration_value(0, 0, 3600, 0)),
            sort_key(make_duration_value(0, 0, -3600, 0)));
}

TEST(Readers, FieldsOfMaps) {
  // In a plain map the three fraction fields are separate parts and add up: 1,000,000 + 2,000 + 3
  // nanoseconds.
  EXPECT_EQ(time_from_fields(J(R"({"millisecond":1,"microsecond":2,"nanosecond":3})")).nanos,
            1'002'003);
  // With a type marker the nanosecond field already holds the whole fraction, as the maps built
  // above do, so adding the other two would count it twice.
  EXPECT_EQ(
      time_from_fields(J(R"({"__type__":"X","millisecond":1,"microsecond":2,"nanosecond":3})"))
          .nanos,
      3);
  // One field out of range resets the whole time to midnight; the valid minute is not kept.
  EXPECT_EQ(time_from_fields(J(R"({"hour":25,"minute":1})")), TimeOfDay{});
  // Nanoseconds above one billion are accepted with second 59, the form in which a leap second is
  // stored: 3600 + 59 = 3659.
  EXPECT_EQ(time_from_fields(J(R"({"hour":1,"second":59,"nanosecond":1500000000})")),
            (TimeOfDay{3659, 1'500'000'000}));
  EXPECT_EQ(time_from_fields(J(R"({"hour":-1})")), TimeOfDay{});
  // A millisecond count near the 64-bit limit is no fraction.
  EXPECT_EQ(time_from_fields(J(R"({"millisecond":9223372036854775807})")), TimeOfDay{});

  auto bad = date_from_fields(J(R"({"year":2023,"month":2,"day":29})"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "invalid date fields: 2023-2-29");
  // A float is not read as a day even when it is whole. It counts as 0, which then fails as a date
  // and appears in the message.
  EXPECT_EQ(date_from_fields(J(R"({"year":2024,"month":2,"day":29.0})")).error(),
            "invalid date fields: 2024-2-0");
  // A month too large for a signed integer also reads as 0 instead of wrapping to -1.
  EXPECT_EQ(date_from_fields(J(R"({"year":2024,"month":18446744073709551615,"day":1})")).error(),
            "invalid date fields: 2024-0-1");

  // Minus one second plus 250 nanoseconds is already in floored form, so the parts come back
  // exactly as they were given.
  DurationFields f = duration_from_value(make_duration_value(3, 4, -1, 250));
  EXPECT_EQ(f.months, 3);
  EXPECT_EQ(f.days, 4);
  EXPECT_EQ(f.seconds, -1);
  EXPECT_EQ(f.nanos, 250);
  EXPECT_TRUE(is_instant_kind("LocalTime"));
  EXPECT_FALSE(is_instant_kind("Duration"));
  EXPECT_FALSE(is_instant_kind("__Node__"));
}

TEST(TemporalMap, SetsTheMarkers) {
  // The markers win over fields of the same name: the old display text is replaced, and the year
  // passes through untouched.
  Value v = temporal_map("Date", J(R"({"year":1,"__str__":"old"})"), "shown", "key");
  EXPECT_EQ(json::to_json(v),
            R"({"__sort_key__":"key","__str__":"shown","__type__":"Date","year":1})");
}

}  // namespace
}  // namespace dadavid::cypher::temporal
