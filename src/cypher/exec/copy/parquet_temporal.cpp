// Temporal values of files (see parquet_temporal.h).
#include "cypher/exec/copy/parquet_temporal.h"

#include "cypher/temporal/clock.h"
#include "cypher/temporal/display_value.h"
#include "cypher/temporal/map_fields.h"
#include "cypher/temporal/temporal_value.h"
#include "cypher/temporal/zones.h"

namespace dadavid::cypher {

namespace {

using namespace temporal;

// A zone that a value keeps by name or offset: one the engine knows, other
// than UTC itself, whose instants read as "Z" as datetime() gives them.
bool keeps_zone(std::string_view zone) {
  if (zone.empty() || zone == "UTC" || zone == "Etc/UTC") return false;
  // Instant 0 serves because only the name's being known matters here, not its offset then. A zone
  // that fails both tests makes `timestamp` fall back to "Z": the instant stays right, the zone is
  // dropped.
  return resolve_time_zone_at_instant(0, zone).name || parse_offset(zone);
}

// The offset of a zone text that writes one before a bracketed name
// (+01:00[Europe/Berlin]): an export names a value's zone so, because the
// name alone cannot tell which of two repeated hours it had.
std::optional<int64_t> offset_before_name(std::string_view zone) {
  size_t open = zone.find('[');
  // A plain "Europe/Berlin" and a bare "[Europe/Berlin]" both have no offset in front;
  // "+01:00[Europe/Berlin]" gives 3600.
  if (open == std::string_view::npos || open == 0) return std::nullopt;
  return parse_offset(zone.substr(0, open));
}

std::optional<TemporalKind> kind_named(std::string_view name) {
  for (TemporalKind k :
       {TemporalKind::Date, TemporalKind::Time, TemporalKind::LocalTime, TemporalKind::DateTime,
        TemporalKind::LocalDateTime, TemporalKind::Duration})
    if (kind_name(k) == name) return k;
  return std::nullopt;
}

// The zone part of a date-time's display text: its offset, then its zone
// name in brackets when it has one.
std::string zone_suffix(const Value& v) {
  std::string offset(text_field(v, "offset").value_or(""));
  std::string_view zone = text_field(v, "timezone").value_or("");
  // A value whose zone is just its offset shows it once, "+02:00" and not "+02:00[+02:00]".
  if (zone.empty() || zone == offset) return offset;
  return offset + "[" + std::string(zone) + "]";
}

// Converts both ways between the numbers of a file and engine values: `cell_of` takes a value
// apart, the other overrides build one. It has no fields, so one constant instance can serve all
// callers.
class EngineTemporal final : public parquet::TemporalValues {
 public:
  Result<Value, std::string> date(int64_t days) const override {
    if (!epoch_day_supported(days)) return err(outside("a date"));
    return make_date_value(civil_from_days(days));
  }

  Result<Value, std::string> timestamp(int64_t seconds, int64_t nanos, bool utc,
                                       std::string_view zone) const override {
    // The UTC clock reading. Without `utc` it is the value itself; with a zone it serves as a
    // range check, and `at_offset` works out the local reading anew.
    auto wall = datetime_from_epoch(seconds, nanos);
    if (!wall) return err(outside("a timestamp"));
    if (!utc) return make_datetime_value(*wall, std::nullopt, TemporalKind::LocalDateTime);
    if (auto offset = offset_before_name(zone)) {
      // The written offset is used even where the zone's rules give another; only the name is
      // taken from the resolved zone.
      ResolvedZone at = resolve_time_zone_at_instant(seconds, zone);
      return at_offset(seconds, nanos, {format_offset(*offset), *offset, at.name});
    }
    if (!keeps_zone(zone)) return make_datetime_value(*wall, "Z", TemporalKind::DateTime);
    return at_offset(seconds, nanos, resolve_time_zone_at_instant(seconds, zone));
  }

  Result<Value, std::string> time_of_day(int64_t nanos, bool utc,
                                         std::string_view zone) const override {
    if (!utc) return make_time_value(split(nanos), std::nullopt, TemporalKind::LocalTime);
    if (zone.empty()) return make_time_value(split(nanos), "Z", TemporalKind::Time);
    // `nanos` counts from midnight UTC, so the offset is added and wrapped into one day: 23:30 at
    // +01:00 is 84600 + 3600 = 88200 seconds, which wraps to 1800, 00:30. The floor form also
    // keeps negative sums in range.
    i128 local = floor_mod(
        static_cast<i128>(nanos) + static_cast<i128>(offset_seconds_of(zone)) * kNanosPerSecond,
        kNanosPerDay);
    return make_time_value(split(static_cast<int64_t>(local)), zone, TemporalKind::Time);
  }

  Result<Value, std::string> duration(int64_t seconds, int64_t nanos) const override {
    return make_duration_value(0, 0, seconds, nanos);
  }

  Result<Value, std::string> from_text(std::string_view kind,
                                       std::string_view text) const override {
    auto k = kind_named(kind);
    if (!k) return err("unknown temporal kind " + std::string(kind));
    return value_from_display(*k, text);
  }

  std::optional<parquet::TemporalCell> cell_of(const Value& v) const override {
    auto kind = temporal_kind_of(v);
    // An empty result means the value has no cell form, either because it is not temporal or
    // because a cell would lose part of it.
    if (!kind) return std::nullopt;
    parquet::TemporalCell c;
    switch (*kind) {
      case TemporalKind::Date: {
        auto d = date_from_fields(v);
        if (!d.ok()) return std::nullopt;
        c.type = parquet::ArrowType::Date32;
        c.whole = days_from_civil(d.value());
        return c;
      }
      case TemporalKind::LocalDateTime:
      case TemporalKind::DateTime: {
        auto wall = datetime_from_fields(v);
        // `whole` counts seconds and `nanos` the part within one, so a fraction of a full second
        // or more has no cell.
        if (!wall.ok() || wall->time.nanos >= kNanosPerSecond) return std::nullopt;
        c.type = parquet::ArrowType::Timestamp;
        // Still local seconds here; `zoned` turns them into an instant for a DateTime, while a
        // LocalDateTime keeps them.
        c.whole = wall_seconds(wall.value());
        c.nanos = wall->time.nanos;
        if (*kind == TemporalKind::DateTime) zoned(c, v, int_field_or_zero(v, "offsetSeconds"));
        return c;
      }
      case TemporalKind::LocalTime:
      case TemporalKind::Time: {
        TimeOfDay t = time_from_fields(v);
        if (t.nanos >= kNanosPerSecond) return std::nullopt;
        c.type = parquet::ArrowType::Time;
        c.whole = t.seconds;
        c.nanos = t.nanos;
        if (*kind == TemporalKind::Time) {
          int64_t offset = int_field_or_zero(v, "offsetSeconds");
          // The reverse of `time_of_day`: 00:30 at +01:00 is 1800 - 3600 = -1800, wrapped to
          // 84600, 23:30 UTC.
          c.whole = static_cast<int64_t>(
              floor_mod(static_cast<i128>(t.seconds) - offset, kSecondsPerDay));
          c.utc = true;
          c.zone = c.shared_zone = std::string(text_field(v, "offset").value_or(""));
        }
        return c;
      }
      case TemporalKind::Duration: {
        DurationFields d = duration_from_value(v);
        // A cell has room for seconds and nanoseconds only, and months and days are kept apart
        // from them: one day gives no cell, 86400 seconds does.
        if (d.months != 0 || d.days != 0) return std::nullopt;
        c.type = parquet::ArrowType::Duration;
        c.whole = d.seconds;
        c.nanos = d.nanos;
        return c;
      }
    }
    return std::nullopt;
  }

 private:
  static std::string outside(const char* what) {
    return std::string(what) + " outside the years " + std::to_string(kMinYear) + " to " +
           std::to_string(kMaxYear);
  }

  static TimeOfDay split(int64_t nanos) {
    return {nanos / kNanosPerSecond, nanos % kNanosPerSecond};
  }

  // A date-time's cell as an instant, with its zone for the value and for
  // a column of one zone.
  static void zoned(parquet::TemporalCell& c, const Value& v, int64_t offset) {
    c.utc = true;
    // Expects local seconds in `whole` and must run once per cell: 01:00 on 1970-01-01 at +01:00
    // is 3600 - 3600 = 0.
    c.whole -= offset;
    // `zone` carries offset and name, which `offset_before_name` can read back. `shared_zone`
    // leaves the offset out, so values on either side of a clock change still agree on it.
    c.zone = zone_suffix(v);
    std::string_view zone = text_field(v, "timezone").value_or("");
    c.shared_zone = zone == "Z" ? "UTC" : std::string(zone);
  }

  // The instant `seconds` shown at `zone`'s offset.
  static Result<Value, std::string> at_offset(int64_t seconds, int64_t nanos,
                                              const ResolvedZone& zone) {
    i128 local = static_cast<i128>(seconds) + zone.offset;
    // Floor division keeps the second of the day non-negative before 1970: -1 at offset 0 is day
    // -1, second 86399.
    i128 day = floor_div(local, kSecondsPerDay);
    // Checked again after the shift, since an instant in the last hours of the last year can fall
    // in the next one at a positive offset. It also comes before `day` is narrowed to 64 bits.
    if (!epoch_day_supported(day)) return err(outside("a timestamp"));
    DateTime clock{civil_from_days(static_cast<int64_t>(day)),
                   {static_cast<int64_t>(local - day * kSecondsPerDay), nanos}};
    return make_datetime_value_resolved(clock, zone);
  }
};

}  // namespace

const parquet::TemporalValues& parquet_temporal_values() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const EngineTemporal values;
  return values;
}

}  // namespace dadavid::cypher
