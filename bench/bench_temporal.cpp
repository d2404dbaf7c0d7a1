// Speed of temporal texts and zones: parsing date, time and date-time texts
// (alone and into the full value map), writing date-time display texts, and
// resolving zone names at wall clocks.
//
// The inputs come from the file named by DADAVID_TEMPORAL_INPUTS when it is
// set (bench/bench_temporal.py writes it, so that Python's datetime runs on
// the very same texts), else from a repeatable generator of the same shape.
// Lines: "date\t<text>", "time\t<text>", "datetime\t<text>",
// "zoned\t<date-time text>\t<zone name>" and
// "wall\t<y> <m> <d> <h> <mi> <s>\t<zone name>".
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cypher/temporal/temporal_functions.h"
#include "cypher/temporal/temporal_text.h"
#include "cypher/temporal/temporal_value.h"
#include "cypher/temporal/text_parse.h"
#include "cypher/temporal/zone_table.h"
#include "cypher/temporal/zones.h"

namespace {

using namespace dadavid::cypher;
using namespace dadavid::cypher::temporal;

struct Inputs {
  std::vector<std::string> dates, times, datetimes, zoned;
  std::vector<std::pair<DateTime, std::string>> walls;
};

// Two digits of 0..99.
std::string two(int v) {
  const char digits[2] = {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
  return std::string(digits, 2);
}

Inputs generated() {
  Inputs in;
  std::mt19937 rng(12);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const char* zones[] = {"Europe/Berlin", "America/New_York",  "Asia/Tokyo",   "Australia/Sydney",
                         "Europe/London", "America/Sao_Paulo", "Asia/Kolkata", "Africa/Cairo"};
  for (int i = 0; i < 1000; ++i) {
    std::string date =
        std::to_string(pick(1950, 2049)) + "-" + two(pick(1, 12)) + "-" + two(pick(1, 28));
    std::string time = two(pick(0, 23)) + ":" + two(pick(0, 59)) + ":" + two(pick(0, 59)) + "." +
                       std::to_string(pick(100000, 999999));
    std::string offset =
        std::string(pick(0, 1) ? "+" : "-") + two(pick(0, 12)) + ":" + (pick(0, 1) ? "00" : "30");
    std::string zone = zones[pick(0, 7)];
    in.dates.push_back(date);
    in.times.push_back(time);
    in.datetimes.push_back(date + "T" + time + offset);
    in.zoned.push_back(date + "T" + time + "[" + zone + "]");
    DateTime wall{{pick(1950, 2049), pick(1, 12), pick(1, 28)}, {pick(0, 86399), 0}};
    in.walls.push_back({wall, zone});
  }
  return in;
}

Inputs from_file(const char* path) {
  Inputs in;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    std::vector<std::string> parts;
    std::stringstream ss(line);
    for (std::string p; std::getline(ss, p, '\t');) parts.push_back(p);
    if (parts.size() < 2) continue;
    if (parts[0] == "date") in.dates.push_back(parts[1]);
    if (parts[0] == "time") in.times.push_back(parts[1]);
    if (parts[0] == "datetime") in.datetimes.push_back(parts[1]);
    if (parts[0] == "zoned" && parts.size() == 3)
      in.zoned.push_back(parts[1] + "[" + parts[2] + "]");
    if (parts[0] == "wall" && parts.size() == 3) {
      std::stringstream w(parts[1]);
      int64_t y, mo, d, h, mi, s;
      w >> y >> mo >> d >> h >> mi >> s;
      in.walls.push_back(
          {{{y, static_cast<int>(mo), static_cast<int>(d)}, {h * 3600 + mi * 60 + s, 0}},
           parts[2]});
    }
  }
  return in;
}

const Inputs& inputs() {
  static const Inputs in = [] {
    const char* path = std::getenv("DADAVID_TEMPORAL_INPUTS");
    return path ? from_file(path) : generated();
  }();
  return in;
}

std::vector<Value> as_values(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

template <class Fn>
void over(benchmark::State& state, const std::vector<Value>& args, Fn fn) {
  for (auto _ : state)
    for (const Value& a : args) benchmark::DoNotOptimize(fn(a));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(args.size()));
}

void BM_ParseDate(benchmark::State& state) {
  auto args = as_values(inputs().dates);
  over(state, args, [](const Value& a) { return parse_date_string(a.as_string()).ok(); });
}
void BM_ParseTime(benchmark::State& state) {
  auto args = as_values(inputs().times);
  over(state, args, [](const Value& a) { return parse_local_time_text(a.as_string()).ok(); });
}
void BM_ParseDateTime(benchmark::State& state) {
  auto args = as_values(inputs().datetimes);
  over(state, args, [](const Value& a) { return parse_datetime_string(a.as_string()).ok(); });
}
// A date-time text with a zone name: parse, then resolve the zone at the
// wall clock (no value map).
void BM_ParseZonedDateTime(benchmark::State& state) {
  over(state, as_values(inputs().zoned), [](const Value& a) {
    auto dt = parse_datetime_string(a.as_string());
    return resolve_time_zone(dt->value, *dt->zone).offset;
  });
}
// The whole constructor: parse, resolve the zone, build the value map.
void BM_DateValue(benchmark::State& state) {
  over(state, as_values(inputs().dates), [](const Value& a) { return fn_date(a).ok(); });
}
void BM_TimeValue(benchmark::State& state) {
  over(state, as_values(inputs().times), [](const Value& a) { return fn_time(a).ok(); });
}
void BM_DateTimeValue(benchmark::State& state) {
  over(state, as_values(inputs().datetimes), [](const Value& a) { return fn_datetime(a).ok(); });
}
void BM_ZonedDateTimeValue(benchmark::State& state) {
  over(state, as_values(inputs().zoned), [](const Value& a) { return fn_datetime(a).ok(); });
}

// The display text of a date-time with offset, from calendar values.
void BM_FormatDateTime(benchmark::State& state) {
  struct Item {
    DateTime wall;
    std::string offset;
  };
  std::vector<Item> items;
  for (const std::string& t : inputs().datetimes) {
    auto p = parse_datetime_string(t).value();
    items.push_back({p.value, format_offset(offset_seconds_of(p.zone.value_or("Z")))});
  }
  std::string out;
  for (auto _ : state) {
    for (const Item& it : items) {
      out.clear();
      append_date_text(out, it.wall.date.year, it.wall.date.month, it.wall.date.day);
      out.push_back('T');
      append_time_of_day_text(out, it.wall.time);
      out += it.offset;
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(items.size()));
}

void BM_ResolveZone(benchmark::State& state) {
  const auto& walls = inputs().walls;
  for (auto _ : state)
    for (const auto& [wall, zone] : walls)
      benchmark::DoNotOptimize(resolve_time_zone(wall, zone).offset);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(walls.size()));
}

BENCHMARK(BM_ParseDate);
BENCHMARK(BM_ParseTime);
BENCHMARK(BM_ParseDateTime);
BENCHMARK(BM_ParseZonedDateTime);
BENCHMARK(BM_DateValue);
BENCHMARK(BM_TimeValue);
BENCHMARK(BM_DateTimeValue);
BENCHMARK(BM_ZonedDateTimeValue);
BENCHMARK(BM_FormatDateTime);
BENCHMARK(BM_ResolveZone);

}  // namespace

BENCHMARK_MAIN();
