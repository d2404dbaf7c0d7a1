// Times of day and date-times from component maps, with overrides and
// moves between zones.
#include "cypher/temporal/component_maps.h"
#include "cypher/temporal/map_fields.h"
#include "cypher/temporal/temporal_value.h"
#include "cypher/temporal/text_parse.h"

namespace dadavid::cypher::temporal {

namespace {

// The largest shift in seconds whose nanoseconds still fit 64 bits.
constexpr i128 kMaxShiftSeconds = 9'223'372'036'854'775;

std::string conversion_overflow_message() {
  return "ArithmeticError: time zone conversion overflow: the offset difference is too large";
}

bool time_valid(i128 h, i128 m, i128 s, i128 nanos) {
  return h >= 0 && h <= 23 && m >= 0 && m <= 59 && s >= 0 && s <= 59 && nanos >= 0 &&
         (nanos < kNanosPerSecond || (s == 59 && nanos < 2 * kNanosPerSecond));
}

std::optional<std::string> owned(std::optional<std::string_view> s) {
  if (!s) return std::nullopt;
  return std::string(*s);
}

// The zone of a temporal value given as a time: its "offset" text, or when
// it has no "offset" key its "timezone" text.
std::optional<std::string> offset_then_timezone(const Value& v) {
  if (has_field(v, "offset")) return owned(text_field(v, "offset"));
  return owned(text_field(v, "timezone"));
}

// Moves a time of day from one zone text to another by their offsets.
Result<TimeOfDay, std::string> convert_time(TimeOfDay t, std::string_view from,
                                            std::string_view to) {
  i128 shift = static_cast<i128>(offset_seconds_of(to)) - offset_seconds_of(from);
  if (shift > kMaxShiftSeconds || shift < -kMaxShiftSeconds)
    return err(conversion_overflow_message());
  if (shift == 0) return t;
  t.seconds = static_cast<int64_t>(floor_mod(t.seconds + shift, kSecondsPerDay));
  // A leap second cannot survive a move to another second of the day.
  if (t.nanos >= kNanosPerSecond) t.nanos -= kNanosPerSecond;
  return t;
}

// The date-time at `wall` in zone `from`, moved to zone `to` at the same
// instant. The target zone is resolved at the instant, so the result is an
// hour off neither around a change of the target's clocks nor in its
// repeated hour.
Result<DateTimeWithZone, std::string> convert_datetime(const DateTime& wall, std::string_view from,
                                                       std::string to) {
  int64_t off1 = resolve_time_zone(wall, from).offset;
  // Whole seconds of the wall clock without a leap second's extra one.
  i128 instant =
      static_cast<i128>(days_from_civil(wall.date)) * kSecondsPerDay + wall.time.seconds - off1;
  ResolvedZone target =
      resolve_time_zone_at_instant(saturate_i64(instant + wall.time.nanos / kNanosPerSecond), to);
  i128 local = instant + target.offset;
  i128 day = floor_div(local, kSecondsPerDay);
  if (!epoch_day_supported(day)) return err(datetime_overflow_message());
  int64_t nanos = wall.time.nanos;
  // A leap second cannot survive a move to another second of the day.
  if (target.offset != off1 && nanos >= kNanosPerSecond) nanos -= kNanosPerSecond;
  DateTime moved{civil_from_days(static_cast<int64_t>(day)),
                 TimeOfDay{static_cast<int64_t>(local - day * kSecondsPerDay), nanos}};
  return DateTimeWithZone{moved, std::move(to), std::move(target)};
}

}  // namespace

std::optional<std::string> zone_text_from_map(const Value& map) {
  if (auto tz = text_field(map, "timezone")) return std::string(*tz);
  return owned(text_field(map, "offset"));
}

Result<void, std::string> check_component_range(const Value& map, std::string_view key,
                                                int64_t bound) {
  auto v = integer_field(map, key);
  if (v && (*v < 0 || *v >= bound))
    return err("InvalidArgumentValue: " + std::string(key) +
               " component out of range: " + std::to_string(*v));
  return {};
}

Result<TimeOfDay, std::string> time_from_components(const Value& map) {
  int64_t h = int_field_or_zero(map, "hour");
  int64_t m = int_field_or_zero(map, "minute");
  int64_t s = int_field_or_zero(map, "second");
  // 128 bits: a millisecond count near the 64-bit limit must not wrap into
  // a valid fraction.
  i128 nanos = static_cast<i128>(int_field_or_zero(map, "nanosecond")) +
               static_cast<i128>(int_field_or_zero(map, "microsecond")) * 1'000 +
               static_cast<i128>(int_field_or_zero(map, "millisecond")) * 1'000'000;
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || nanos < 0 ||
      nanos >= kNanosPerSecond)
    return err("InvalidArgumentValue: time component out of range: hour " + std::to_string(h) +
               ", minute " + std::to_string(m) + ", second " + std::to_string(s) + ", nanosecond " +
               i128_text(nanos));
  return TimeOfDay{h * 3600 + m * 60 + s, static_cast<int64_t>(nanos)};
}

TimeOfDay apply_time_overrides(const TimeOfDay& base, const Value& map) {
  i128 h = integer_field(map, "hour").value_or(base.seconds / 3600);
  i128 m = integer_field(map, "minute").value_or((base.seconds % 3600) / 60);
  i128 s = integer_field(map, "second").value_or(base.seconds % 60);
  i128 nanos = base.nanos;
  auto ms = integer_field(map, "millisecond");
  auto us = integer_field(map, "microsecond");
  auto ns = integer_field(map, "nanosecond");
  if (ms || us || ns)
    nanos = static_cast<i128>(ms.value_or(base.nanos / 1'000'000)) * 1'000'000 +
            static_cast<i128>(us.value_or((base.nanos / 1'000) % 1'000)) * 1'000 +
            ns.value_or(base.nanos % 1'000);
  if (!time_valid(h, m, s, nanos)) return base;
  return TimeOfDay{static_cast<int64_t>(h * 3600 + m * 60 + s), static_cast<int64_t>(nanos)};
}

Result<TimeWithZone, std::string> time_from_map(const Value& map) {
  if (has_field(map, "__type__"))
    return TimeWithZone{time_from_fields(map), offset_then_timezone(map)};

  const Value* entry = map.find("time");
  std::optional<TimeOfDay> base;
  std::optional<std::string> base_zone;
  if (entry != nullptr && entry->is_string()) {
    ZoneSplit split = split_zone_suffix(entry->as_string());
    base = DADAVID_TRY(parse_local_time_text(split.clock));
    base_zone = std::move(split.zone);
  } else if (entry != nullptr && entry->is_object() && has_field(*entry, "__type__")) {
    base = time_from_fields(*entry);
    base_zone = offset_then_timezone(*entry);
  }

  std::optional<std::string> z2 = zone_text_from_map(map);
  if (base) {
    TimeOfDay t = apply_time_overrides(*base, map);
    if (!z2) return TimeWithZone{t, std::move(base_zone)};
    if (!base_zone) return TimeWithZone{t, std::move(z2)};
    t = DADAVID_TRY(convert_time(t, *base_zone, *z2));
    return TimeWithZone{t, std::move(z2)};
  }

  TimeOfDay t = DADAVID_TRY(time_from_components(map));
  std::optional<std::string> zone = owned(text_field(map, "offset"));
  if (!zone) zone = z2;
  if (entry != nullptr && z2) {
    // An ignored "time" entry still moves the time from the "offset" zone
    // to the "timezone" zone when both are given.
    t = DADAVID_TRY(convert_time(t, *zone, *z2));
    zone = std::move(z2);
  }
  return TimeWithZone{t, std::move(zone)};
}

Result<DateTimeWithZone, std::string> datetime_from_map(const Value& map) {
  if (has_field(map, "__type__")) {
    DateTime wall = DADAVID_TRY(datetime_from_fields(map));
    return DateTimeWithZone{wall, owned(text_field(map, "timezone")), std::nullopt};
  }
  std::optional<Date> date;
  std::optional<TimeOfDay> time;
  std::optional<std::string> zone;

  if (const Value* dt = map.find("datetime"); dt != nullptr && dt->is_object()) {
    date = DADAVID_TRY(date_from_fields(*dt));
    time = time_from_fields(*dt);
    zone = owned(text_field(*dt, "timezone"));
  }
  if (const Value* d = map.find("date"); d != nullptr) {
    if (d->is_string())
      date = DADAVID_TRY(parse_date_string(d->as_string()));
    else if (d->is_object() && has_field(*d, "__type__"))
      date = DADAVID_TRY(date_from_fields(*d));
  }
  if (const Value* t = map.find("time"); t != nullptr) {
    if (t->is_string()) {
      time = DADAVID_TRY(parse_local_time_text(t->as_string()));
    } else if (t->is_object() && has_field(*t, "__type__")) {
      time = time_from_fields(*t);
      zone = owned(text_field(*t, "timezone"));
    }
  }

  Date final_date =
      date ? DADAVID_TRY(apply_date_overrides(*date, map)) : DADAVID_TRY(date_from_map(map));
  TimeOfDay final_time;
  if (!time) {
    final_time = DADAVID_TRY(time_from_components(map));
  } else {
    static constexpr std::pair<std::string_view, int64_t> kRanges[] = {
        {"hour", 24},
        {"minute", 60},
        {"second", 60},
        {"millisecond", 1'000},
        {"microsecond", 1'000'000},
        {"nanosecond", 1'000'000'000}};
    for (auto [key, bound] : kRanges) DADAVID_TRY(check_component_range(map, key, bound));
    final_time = apply_time_overrides(*time, map);
  }
  DateTime wall{final_date, final_time};

  std::optional<std::string> z2 = zone_text_from_map(map);
  if (!z2) return DateTimeWithZone{wall, std::move(zone), std::nullopt};
  if (!zone) return DateTimeWithZone{wall, std::move(z2), std::nullopt};
  return convert_datetime(wall, *zone, std::move(*z2));
}

}  // namespace dadavid::cypher::temporal
