// The query engine's temporal values (date, time, localtime, datetime,
// localdatetime and duration) as the files of bulk loading and export carry
// them: a Parquet cell of a typed column holds the value's numbers, a text
// file holds the value's display text. The file formats know the numbers
// and texts, the engine what values they make: `TemporalValues` is the
// engine's side, handed in by the caller. The text formats use this too:
// the Parquet library is the lowest one that holds file values.
//
// A temporal value is a map whose "__type__" is one of the six kind names
// below (a date's keys, for instance, "year", "month", ... "__str__" and
// "__sort_key__").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "io/parquet/batch.h"
#include "json/value.h"

namespace dadavid::parquet {

// The kind names of the temporal values, in a fixed order.
inline constexpr std::array<std::string_view, 6> kTemporalKinds = {
    "Date", "Time", "LocalTime", "DateTime", "LocalDateTime", "Duration"};

// The kind name of a temporal value (one of `kTemporalKinds`), or empty for
// any other value.
std::string_view temporal_kind(const json::Value& v);
// Whether `name` is one of the six.
bool is_temporal_kind(std::string_view name);

// A temporal value as the numbers of a typed column's cell.
struct TemporalCell {
  ArrowType type = ArrowType::Null;  // Date32, Timestamp, Time or Duration
  // Timestamp: an instant (else a wall clock); Time: a time of day at UTC
  // (else one without zone).
  bool utc = false;
  // Days since 1970-01-01 (Date32); seconds since 1970-01-01T00:00
  // (Timestamp), since midnight (Time), of the duration (Duration).
  int64_t whole = 0;
  int64_t nanos = 0;  // 0 to 999,999,999
  // `utc` only. `zone`: the value's own zone, as `timestamp` and
  // `time_of_day` take it back; `shared_zone`: the zone that a column whose
  // values all have it may name for all of them (a zone name, an offset,
  // "UTC" for Z).
  std::string zone;
  std::string shared_zone;
};

class TemporalValues {
 public:
  virtual ~TemporalValues() = default;

  // A date, as days since 1970-01-01.
  virtual Result<json::Value, std::string> date(int64_t days) const = 0;
  // Seconds since 1970-01-01T00:00 and nanoseconds (0 to 999,999,999): an
  // instant when `utc` (at `zone`: a zone name, an offset, an offset
  // followed by a bracketed zone name; UTC when empty), else a wall clock
  // without zone.
  virtual Result<json::Value, std::string> timestamp(int64_t seconds, int64_t nanos, bool utc,
                                                     std::string_view zone) const = 0;
  // Nanoseconds since midnight (below one day): a time of day at UTC when
  // `utc`, shown at the offset `zone` (UTC when empty), else a time without
  // zone.
  virtual Result<json::Value, std::string> time_of_day(int64_t nanos, bool utc,
                                                       std::string_view zone) const = 0;
  // Seconds and nanoseconds (0 to 999,999,999).
  virtual Result<json::Value, std::string> duration(int64_t seconds, int64_t nanos) const = 0;

  // The value of kind `kind` (one of the six names) whose display text is
  // `text`, or the message saying that the text shows none.
  virtual Result<json::Value, std::string> from_text(std::string_view kind,
                                                     std::string_view text) const = 0;
  // The cell of a temporal value: none for a value no typed column holds
  // (a duration of months or days, a leap second, a map whose numbers make
  // no value). The caller still checks that the cell reads back as the
  // value.
  virtual std::optional<TemporalCell> cell_of(const json::Value& v) const = 0;
};

}  // namespace dadavid::parquet
