/*
 * Dispatches each temporal constructor on the kind of its argument: null gives null, a text goes
 * to the parsers, a map to the component readers, and anything else is an error that quotes the
 * argument. Zone texts are checked for time() and datetime() before a value is built; the local
 * kinds skip that check. date() and localdatetime() also accept extended date texts, whose values
 * are assembled here key by key through temporal_map instead of by the make_ builders. Those
 * values carry a display text and a sort key next to their members.
 */
#include "cypher/temporal/constructors.h"

#include "cypher/temporal/component_maps.h"
#include "cypher/temporal/temporal_text.h"
#include "cypher/temporal/temporal_value.h"
#include "cypher/temporal/text_parse.h"
#include "cypher/temporal/zones.h"
#include "json/writer.h"

namespace dadavid::cypher::temporal {

namespace {

Result<Value, std::string> wrong_argument(std::string_view fn, const Value& arg) {
  return err(std::string(fn) + "() argument must be a string or map, got " +
             compact_json_text(arg));
}

void add(json::Members& m, std::string_view key, int64_t v) {
  m.push_back({std::string(key), Value(static_cast<long long>(v))});
}

// Day of the year and day of the quarter by month lengths, valid for any
// 64-bit year.
int ordinal_of(const ExtendedDateText& e) {
  int ordinal = e.day;
  // Adds the lengths of the months before this one: 1 March 2015 is 1 + 31 + 28 = 60.
  for (int m = 1; m < e.month; ++m) ordinal += days_in_month(e.year, m);
  return ordinal;
}
int day_of_quarter_of(const ExtendedDateText& e) {
  int d = e.day;
  // Integer division finds the first month of the quarter: month 8 gives 7 / 3 * 3 + 1 = 7, so 10
  // August is day 10 + 31 = 41.
  for (int m = (e.month - 1) / 3 * 3 + 1; m < e.month; ++m) d += days_in_month(e.year, m);
  return d;
}

// The calendar keys of an extended value: plain year-based week numbers
// rather than ISO weeks, which need the neighbouring years.
void add_extended_date_keys(json::Members& m, const ExtendedDateText& e, i128 epoch_days) {
  int ordinal = ordinal_of(e);
  // Uses the full 128-bit day count, so the weekday stays right even where epochDays below is
  // clamped.
  int weekday = iso_weekday(epoch_days);
  add(m, "year", e.year);
  add(m, "month", e.month);
  add(m, "day", e.day);
  add(m, "quarter", (e.month - 1) / 3 + 1);
  add(m, "dayOfWeek", weekday);
  add(m, "weekDay", weekday);
  add(m, "dayOfYear", ordinal);
  add(m, "ordinalDay", ordinal);
  add(m, "dayOfQuarter", day_of_quarter_of(e));
  // Days 1-7 are week 1 and days 8-14 week 2, whatever weekday the year starts on; the last day or
  // two fall in week 53. That is why weekYear is simply the year.
  add(m, "week", (ordinal + 6) / 7);
  add(m, "weekYear", e.year);
  // Beyond about 25 quadrillion years the day count leaves 64 bits.
  add(m, "epochDays", saturate_i64(epoch_days));
}

// The day count uses the wide form, since the year may lie far outside the supported range.
Value extended_date_value(const ExtendedDateText& e) {
  json::Members m;
  add_extended_date_keys(m, e, days_from_civil_wide(e.year, e.month, e.day));
  std::string display;
  append_date_text(display, e.year, e.month, e.day);
  std::string key;
  append_sort_key_date(key, e.year, e.month, e.day);
  return temporal_map("Date", Value::object(std::move(m)), display, key);
}

Value extended_localdatetime_value(const ExtendedDateText& e) {
  // A text without a time of day counts as midnight.
  TimeOfDay t = e.time.value_or(TimeOfDay{});
  json::Members m;
  i128 epoch_days = days_from_civil_wide(e.year, e.month, e.day);
  add(m, "year", e.year);
  add(m, "month", e.month);
  add(m, "day", e.day);
  add(m, "hour", t.seconds / 3600);
  add(m, "minute", (t.seconds % 3600) / 60);
  // During a leap second this stays 59 and "nanosecond" holds 1,000,000,000 or more; only the
  // display text shows second 60.
  add(m, "second", t.seconds % 60);
  add(m, "nanosecond", t.nanos);
  add(m, "epochDays", saturate_i64(epoch_days));
  // Always with seconds; the fraction, when there is one, with nine digits.
  std::string display;
  append_date_text(display, e.year, e.month, e.day);
  display.push_back('T');
  // Moves a leap second's extra whole second out of the nanoseconds: second 59 with 1,500,000,000
  // nanoseconds is written as 60.500000000.
  int64_t second = t.seconds % 60 + t.nanos / kNanosPerSecond, fraction = t.nanos % kNanosPerSecond;
  append_padded(display, static_cast<uint64_t>(t.seconds / 3600), 2);
  display.push_back(':');
  append_padded(display, static_cast<uint64_t>((t.seconds % 3600) / 60), 2);
  display.push_back(':');
  append_padded(display, static_cast<uint64_t>(second), 2);
  if (fraction != 0) {
    display.push_back('.');
    append_padded(display, static_cast<uint64_t>(fraction), 9);
  }
  std::string key;
  append_sort_key_datetime(key, e.year, e.month, e.day, t);
  return temporal_map("LocalDateTime", Value::object(std::move(m)), display, key);
}

Result<Value, std::string> datetime_from_map_value(const Value& map, TemporalKind kind) {
  DateTimeWithZone dt = DADAVID_TRY(datetime_from_map(map));
  // Only a DateTime has its zone checked; for a LocalDateTime an unknown zone text raises no error
  // at this point.
  if (kind == TemporalKind::DateTime) DADAVID_TRY(check_zone_text(dt.zone));
  // When the map moved the value between zones, the zone already resolved at that instant is used.
  // Resolving the text again from the wall clock could pick the other offset in a repeated hour.
  if (kind == TemporalKind::DateTime && dt.resolved)
    return make_datetime_value_resolved(dt.wall, *dt.resolved);
  return make_datetime_value(dt.wall, dt.zone, kind);
}

}  // namespace

// An absent zone passes; only a text that is present can be unknown.
Result<void, std::string> check_zone_text(const std::optional<std::string>& zone) {
  if (zone && !is_known_zone_text(*zone))
    return err("InvalidArgumentValue: unknown time zone '" + *zone + "'");
  return {};
}

std::string compact_json_text(const Value& v) {
  return json::to_json(v);
}

Result<Value, std::string> fn_date(const Value& arg) {
  if (arg.is_null()) return Value();
  if (arg.is_string()) {
    // The ordinary parser goes first and the extended form is tried only when it fails. If both
    // fail, the caller gets the ordinary parser's error.
    auto date = parse_date_string(arg.as_string());
    if (date.ok()) return make_date_value(date.value());
    if (auto e = parse_extended_date_text(arg.as_string())) return extended_date_value(*e);
    return err(std::move(date).error());
  }
  if (arg.is_object()) return make_date_value(DADAVID_TRY(date_map_form(arg)));
  return wrong_argument("date", arg);
}

Result<Value, std::string> fn_time(const Value& arg) {
  if (arg.is_null()) return Value();
  if (arg.is_string()) {
    // The zone is split off first because the clock parser gets only the clock part. The clock is
    // parsed before the zone is checked, so with both wrong the clock's error is reported.
    ZoneSplit split = split_zone_suffix(arg.as_string());
    TimeOfDay t = DADAVID_TRY(parse_local_time_text(split.clock));
    DADAVID_TRY(check_zone_text(split.zone));
    return make_time_value(t, split.zone, TemporalKind::Time);
  }
  if (arg.is_object()) {
    TimeWithZone t = DADAVID_TRY(time_from_map(arg));
    DADAVID_TRY(check_zone_text(t.zone));
    return make_time_value(t.time, t.zone, TemporalKind::Time);
  }
  return wrong_argument("time", arg);
}

Result<Value, std::string> fn_localtime(const Value& arg) {
  if (arg.is_null()) return Value();
  // The whole text goes to the clock parser, with no zone split off as in fn_time.
  if (arg.is_string())
    return make_time_value(DADAVID_TRY(parse_local_time_text(arg.as_string())), std::nullopt,
                           TemporalKind::LocalTime);
  if (arg.is_object()) {
    TimeWithZone t = DADAVID_TRY(time_from_map(arg));
    // A zone named in the map is dropped without being checked.
    return make_time_value(t.time, std::nullopt, TemporalKind::LocalTime);
  }
  return wrong_argument("localtime", arg);
}

Result<Value, std::string> fn_datetime(const Value& arg) {
  if (arg.is_null()) return Value();
  if (arg.is_string()) {
    // There is no fallback to extended date texts here, unlike in fn_localdatetime; a parse error
    // is final.
    DateTimeText dt = DADAVID_TRY(parse_datetime_string(arg.as_string()));
    DADAVID_TRY(check_zone_text(dt.zone));
    return make_datetime_value(dt.value, dt.zone, TemporalKind::DateTime);
  }
  if (arg.is_object()) return datetime_from_map_value(arg, TemporalKind::DateTime);
  return wrong_argument("datetime", arg);
}

Result<Value, std::string> fn_localdatetime(const Value& arg) {
  if (arg.is_null()) return Value();
  if (arg.is_string()) {
    auto dt = parse_datetime_string(arg.as_string());
    // The parsed zone is left out, so the clock reading is kept as written and not converted.
    if (dt.ok())
      return make_datetime_value(dt.value().value, std::nullopt, TemporalKind::LocalDateTime);
    if (auto e = parse_extended_date_text(arg.as_string())) return extended_localdatetime_value(*e);
    return err(std::move(dt).error());
  }
  if (arg.is_object()) return datetime_from_map_value(arg, TemporalKind::LocalDateTime);
  return wrong_argument("localdatetime", arg);
}

}  // namespace dadavid::cypher::temporal
