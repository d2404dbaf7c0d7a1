// Temporal values of Parquet cells (see parquet_temporal.h).
#include "cypher/exec/copy/parquet_temporal.h"

#include "cypher/temporal/clock.h"
#include "cypher/temporal/temporal_value.h"
#include "cypher/temporal/zones.h"

namespace dadavid::cypher {

namespace {

using namespace temporal;

// A zone that a value keeps by name or offset: one the engine knows, other
// than UTC itself, whose instants read as "Z" as datetime() gives them.
bool keeps_zone(std::string_view zone) {
  if (zone.empty() || zone == "UTC" || zone == "Etc/UTC") return false;
  return resolve_time_zone_at_instant(0, zone).name || parse_offset(zone);
}

class EngineTemporal final : public parquet::TemporalValues {
 public:
  Result<Value, std::string> date(int64_t days) const override {
    if (!epoch_day_supported(days)) return err(outside("a date"));
    return make_date_value(civil_from_days(days));
  }

  Result<Value, std::string> timestamp(int64_t seconds, int64_t nanos, bool utc,
                                       std::string_view zone) const override {
    auto wall = datetime_from_epoch(seconds, nanos);
    if (!wall) return err(outside("a timestamp"));
    if (!utc) return make_datetime_value(*wall, std::nullopt, TemporalKind::LocalDateTime);
    if (!keeps_zone(zone)) return make_datetime_value(*wall, "Z", TemporalKind::DateTime);
    ResolvedZone at = resolve_time_zone_at_instant(seconds, zone);
    i128 local = static_cast<i128>(seconds) + at.offset;
    i128 day = floor_div(local, kSecondsPerDay);
    if (!epoch_day_supported(day)) return err(outside("a timestamp"));
    DateTime clock{civil_from_days(static_cast<int64_t>(day)),
                   {static_cast<int64_t>(local - day * kSecondsPerDay), nanos}};
    return make_datetime_value_resolved(clock, at);
  }

  Result<Value, std::string> time_of_day(int64_t nanos, bool utc) const override {
    TimeOfDay t{nanos / kNanosPerSecond, nanos % kNanosPerSecond};
    if (utc) return make_time_value(t, "Z", TemporalKind::Time);
    return make_time_value(t, std::nullopt, TemporalKind::LocalTime);
  }

  Result<Value, std::string> duration(int64_t seconds, int64_t nanos) const override {
    return make_duration_value(0, 0, seconds, nanos);
  }

 private:
  static std::string outside(const char* what) {
    return std::string(what) + " outside the years " + std::to_string(kMinYear) + " to " +
           std::to_string(kMaxYear);
  }
};

}  // namespace

const parquet::TemporalValues& parquet_temporal_values() {
  static const EngineTemporal values;
  return values;
}

}  // namespace dadavid::cypher
