/*
 * Turns clock readings and Unix epoch counts into temporal values in UTC. temporal_now splits one
 * instant into a wall clock and builds the kind its name asks for. The two epoch functions check
 * their arguments and then share epoch_value, which leaves the range and leap second rules to
 * datetime_from_epoch. Divisions round down, so moments before 1970 get a time of day that is not
 * negative.
 */
#include "cypher/temporal/clock.h"

#include <limits>

#include "cypher/temporal/temporal_value.h"

namespace dadavid::cypher::temporal {

namespace {

// An integer within the signed 64-bit range.
std::optional<int64_t> signed_integer(const Value& v) {
  if (v.is_i64()) return v.as_i64();
  if (v.is_u64() && v.as_u64() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return static_cast<int64_t>(v.as_u64());
  return std::nullopt;
}

// The caller supplies the error text, so each function reports a failure under its own name.
Result<Value, std::string> epoch_value(int64_t seconds, int64_t nanos, const char* out_of_range) {
  auto wall = datetime_from_epoch(seconds, nanos);
  if (!wall) return err(std::string(out_of_range));
  return make_datetime_value(*wall, "Z", TemporalKind::DateTime);
}

}  // namespace

Instant system_now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

DateTime utc_wall_clock(Instant instant) {
  int64_t ns = instant.time_since_epoch().count();
  // One nanosecond before the epoch gives day -1 and a rest of 86,399,999,999,999, which is
  // 23:59:59.999999999.
  int64_t day = static_cast<int64_t>(floor_div(ns, kNanosPerDay));
  int64_t rest = ns - day * kNanosPerDay;
  return {civil_from_days(day), {rest / kNanosPerSecond, rest % kNanosPerSecond}};
}

Result<Value, std::string> temporal_now(std::string_view name,
                                        std::optional<Instant> query_instant) {
  // Without a dot, find returns npos and substr keeps the whole name.
  std::string_view kind = name.substr(0, name.find('.'));
  DateTime now = utc_wall_clock(query_instant.value_or(system_now()));
  if (kind == "date") return make_date_value(now.date);
  if (kind == "time") return make_time_value(now.time, "Z", TemporalKind::Time);
  if (kind == "localtime") return make_time_value(now.time, std::nullopt, TemporalKind::LocalTime);
  if (kind == "datetime") return make_datetime_value(now, "Z", TemporalKind::DateTime);
  if (kind == "localdatetime")
    return make_datetime_value(now, std::nullopt, TemporalKind::LocalDateTime);
  return Value();
}

std::optional<DateTime> datetime_from_epoch(int64_t seconds, int64_t nanos) {
  i128 day = floor_div(seconds, kSecondsPerDay);
  int64_t second_of_day = static_cast<int64_t>(seconds - day * kSecondsPerDay);
  // The day is tested before it is narrowed below.
  if (!epoch_day_supported(day) || nanos < 0 || nanos >= 2 * kNanosPerSecond) return std::nullopt;
  // Second 86,399 with 1,500,000,000 nanoseconds is accepted as a leap second; second 0 with the
  // same nanoseconds gives none.
  if (nanos >= kNanosPerSecond && second_of_day % 60 != 59) return std::nullopt;
  return DateTime{civil_from_days(static_cast<int64_t>(day)), {second_of_day, nanos}};
}

Result<Value, std::string> fn_datetime_fromepoch(const Value& seconds, const Value& nanoseconds) {
  // Null in either argument wins over a type error in the other.
  if (seconds.is_null() || nanoseconds.is_null()) return Value();
  auto secs = signed_integer(seconds);
  if (!secs) return err(std::string("datetime.fromepoch() seconds must be an integer"));
  if (!nanoseconds.is_integer())
    return err(std::string("datetime.fromepoch() nanoseconds must be an integer"));
  const char* out_of_range = "datetime.fromepoch() timestamp out of range";
  // Tested on the full value: an unsigned count beyond 64 signed bits is out
  // of range, never cut.
  auto nanos = signed_integer(nanoseconds);
  if (!nanos) return err(std::string(out_of_range));
  return epoch_value(*secs, *nanos, out_of_range);
}

Result<Value, std::string> fn_datetime_fromepochmillis(const Value& milliseconds) {
  if (milliseconds.is_null()) return Value();
  auto ms = signed_integer(milliseconds);
  if (!ms) return err(std::string("datetime.fromepochmillis() argument must be an integer"));
  // Rounding down keeps the remainder in 0-999: -1 millisecond becomes second -1 plus 999,000,000
  // nanoseconds. Truncation would give negative nanoseconds, which datetime_from_epoch refuses.
  int64_t secs = static_cast<int64_t>(floor_div(*ms, 1000));
  return epoch_value(secs, (*ms - secs * 1000) * 1'000'000,
                     "datetime.fromepochmillis() timestamp out of range");
}

}  // namespace dadavid::cypher::temporal
