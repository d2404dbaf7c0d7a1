// Properties over random instants and zones: a DateTime's text reads back
// as the same value, and ordering by sort key is ordering by instant.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "cypher/temporal/zone_table.h"
#include "temporal/temporal_helpers.h"

namespace dadavid::cypher::temporal {
namespace {

using namespace testing;

// The instant of a DateTime value from its components alone (not its key).
i128 instant_nanos(const Value& v) {
  // Components may be held as unsigned or as signed integers, so the unsigned form is tried first
  // and the signed one covers negative years and offsets. Both widen to i128, which keeps the
  // arithmetic below from overflowing.
  auto get = [&](const char* k) {
    return field(v, k).is_u64() ? static_cast<i128>(field(v, k).as_u64())
                                : static_cast<i128>(field(v, k).as_i64());
  };
  Date d{static_cast<int64_t>(get("year")), static_cast<int>(get("month")),
         static_cast<int>(get("day"))};
  // The components are wall clock, so the offset is subtracted to reach UTC. For
  // 2024-07-01T12:00+02:00 that is 19905 * 86400 + 43200 - 7200 = 1719828000 seconds.
  i128 secs = static_cast<i128>(days_from_civil(d)) * kSecondsPerDay + get("hour") * 3600 +
              get("minute") * 60 + get("second") - get("offsetSeconds");
  return secs * kNanosPerSecond + get("nanosecond");
}

struct Sample {
  std::string zone;
  int64_t utc_seconds;
  int64_t nanos;
};

std::vector<Sample> samples(int n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  // Two days are kept free at each end because the wall clock can differ from UTC by many hours,
  // and it must still fall on a supported day.
  const int64_t lo = min_epoch_day() * kSecondsPerDay + 2 * kSecondsPerDay;
  const int64_t hi = max_epoch_day() * kSecondsPerDay - 2 * kSecondsPerDay;
  std::uniform_int_distribution<int64_t> anywhere(lo, hi);
  // Most samples where zones change most: 1850 to 2100.
  std::uniform_int_distribution<int64_t> modern(-3'786'825'600, 4'102'444'800);
  // Both bounds of the distribution are inclusive, hence the count minus one.
  std::uniform_int_distribution<size_t> zone(0, zone_name_count() - 1);
  std::uniform_int_distribution<int64_t> offset(-18 * 3600, 18 * 3600);
  std::uniform_int_distribution<int> coin(0, 9);
  std::uniform_int_distribution<int64_t> nanos(0, kNanosPerSecond - 1);
  std::vector<Sample> out;
  for (int i = 0; i < n; ++i) {
    Sample s;
    int c = coin(rng);
    // One coin drives three choices. Values 0 to 6 take a named zone and 7 to 9 a fixed offset,
    // cut to whole minutes by the integer division. Multiples of 3 draw from the full range, and
    // even values get a random fraction of a second.
    s.zone = c < 7 ? std::string(zone_name_at(zone(rng))) : format_offset(offset(rng) / 60 * 60);
    s.utc_seconds = c % 3 == 0 ? anywhere(rng) : modern(rng);
    s.nanos = c % 2 == 0 ? nanos(rng) : 0;
    out.push_back(s);
  }
  return out;
}

// Only the wall clock and the zone reach make_datetime_value, so within an hour repeated in autumn
// it cannot tell which of the two instants was sampled. The tests therefore compare values with
// values and use utc_seconds only in messages.
Value at_instant(const Sample& s) {
  ResolvedZone z = resolve_time_zone_at_instant(s.utc_seconds, s.zone);
  i128 local = static_cast<i128>(s.utc_seconds) + z.offset;
  // Floor division keeps the second of the day non-negative before 1970: local second -1 becomes
  // day -1, second 86399, where truncation would give day 0, second -1.
  int64_t day = static_cast<int64_t>(floor_div(local, kSecondsPerDay));
  DateTime wall{civil_from_days(day),
                {static_cast<int64_t>(local - static_cast<i128>(day) * kSecondsPerDay), s.nanos}};
  return make_datetime_value(wall, s.zone, TemporalKind::DateTime).value();
}

TEST(TemporalProperties, DateTimeTextReadsBackAsTheSameValue) {
  for (const Sample& s : samples(20000, 42)) {
    Value v = at_instant(s);
    auto back = fn_datetime(Value(str(v)));
    ASSERT_TRUE(back.ok()) << str(v) << ": " << back.error();
    // Comparing the JSON covers the whole map, so components, display text and sort key must
    // agree, not just the instant.
    ASSERT_EQ(json::to_json(back.value()), json::to_json(v)) << s.zone << " " << s.utc_seconds;
    // The local form of the same text keeps the wall clock.
    Value local = ok_value(fn_localdatetime(Value(str(v))));
    // The local text must be a prefix of the zoned one, as "2024-07-01T12:00" is of
    // "2024-07-01T12:00+02:00[Europe/Berlin]".
    ASSERT_EQ(str(local), str(v).substr(0, str(local).size()));
  }
}

TEST(TemporalProperties, SortKeyOrderIsInstantOrder) {
  std::vector<std::pair<std::string, i128>> keyed;
  for (const Sample& s : samples(20000, 7)) {
    Value v = at_instant(s);
    keyed.push_back({sort_key(v), instant_nanos(v)});
  }
  // Pairs with the same key are sorted by instant, so the order check alone would pass for two
  // instants sharing a key. The equality check in the loop catches that.
  std::sort(keyed.begin(), keyed.end());
  for (size_t i = 1; i < keyed.size(); ++i) {
    ASSERT_LE(keyed[i - 1].second, keyed[i].second)
        << keyed[i - 1].first << " / " << keyed[i].first;
    // Equal keys exactly when equal instants.
    ASSERT_EQ(keyed[i - 1].first == keyed[i].first, keyed[i - 1].second == keyed[i].second);
  }
}

TEST(TemporalProperties, TimeKeysOrderByUtcTimeOfDay) {
  std::mt19937_64 rng(3);
  // Offsets are drawn in minutes, up to 18 hours either way, and turned into seconds in the loop.
  std::uniform_int_distribution<int64_t> tod(0, kNanosPerDay - 1), off(-18 * 60, 18 * 60);
  std::vector<std::pair<std::string, int64_t>> keyed;
  for (int i = 0; i < 5000; ++i) {
    int64_t n = tod(rng), offset = off(rng) * 60;
    Value v = make_time_value({n / kNanosPerSecond, n % kNanosPerSecond}, format_offset(offset),
                              TemporalKind::Time);
    ASSERT_EQ(json::to_json(ok_value(fn_time(Value(str(v))))), json::to_json(v)) << str(v);
    // The expected order is the UTC time of day, wrapped into one day: 00:30 at +01:00 gives -1800
    // seconds, which floor_mod turns into 84600, or 23:30.
    keyed.push_back(
        {sort_key(v), static_cast<int64_t>(floor_mod(n - offset * kNanosPerSecond, kNanosPerDay))});
  }
  std::sort(keyed.begin(), keyed.end());
  for (size_t i = 1; i < keyed.size(); ++i) ASSERT_LE(keyed[i - 1].second, keyed[i].second);
}

// Random texts from the characters of temporal texts: every parser either
// gives a value or its own message, and a parsed date-time's text reads
// back as itself.
TEST(TemporalProperties, RandomTextsGiveValuesOrTheirMessages) {
  // The last two bytes form one UTF-8 letter but are picked singly, so texts may hold broken
  // sequences.
  static constexpr std::string_view kAlphabet =
      "0123456789-+:.TWwZPYMDHS[]/ Eu_rope/Berlin\xC3\xA9";
  std::mt19937_64 rng(5);
  std::uniform_int_distribution<size_t> len(0, 24), pick(0, kAlphabet.size() - 1);
  auto starts_with = [](const std::string& s, std::string_view p) { return s.rfind(p, 0) == 0; };
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    for (size_t n = len(rng); n > 0; --n) text.push_back(kAlphabet[pick(rng)]);
    Value arg(text);
    // A success also counts as true here; the prefix is checked only when there is an error to
    // read.
    auto fails_with = [&](const Result<Value, std::string>& r, std::string_view prefix) {
      return r.ok() || starts_with(r.error(), prefix);
    };
    ASSERT_TRUE(fails_with(fn_date(arg), "cannot parse date: '")) << text;
    // A zone suffix that reads but names no zone is refused by name.
    auto time = fn_time(arg);
    // The order matters: time.error() is reached only after fails_with has returned false, which
    // means the result holds an error.
    ASSERT_TRUE(fails_with(time, "cannot parse time: '") ||
                starts_with(time.error(), "InvalidArgumentValue: unknown time zone '"))
        << text;
    ASSERT_TRUE(fails_with(fn_localtime(arg), "cannot parse time: '")) << text;
    ASSERT_TRUE(fails_with(fn_localdatetime(arg), "cannot parse datetime: '")) << text;
    auto dur = fn_duration(arg);
    ASSERT_TRUE(dur.ok() || starts_with(dur.error(), "invalid duration") ||
                dur.error().find("overflow") != std::string::npos)
        << text;
    auto dt = fn_datetime(arg);
    if (!dt.ok()) {
      ASSERT_TRUE(starts_with(dt.error(), "cannot parse datetime: '") ||
                  starts_with(dt.error(), "InvalidArgumentValue: unknown time zone '") ||
                  dt.error().find("overflow") != std::string::npos)
          << text << ": " << dt.error();
      continue;
    }
    auto back = fn_datetime(Value(str(dt.value())));
    ASSERT_TRUE(back.ok()) << text << " -> " << str(dt.value());
    // Only the keys are compared here, whereas the first property compares whole maps.
    ASSERT_EQ(sort_key(back.value()), sort_key(dt.value())) << text;
  }
}

}  // namespace
}  // namespace dadavid::cypher::temporal
