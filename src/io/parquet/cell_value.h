// Turns the cells of a record batch into JSON values for bulk loading: the
// scalar types by value, lists element by element, structs and maps as
// objects, decimals as floats or their text; and the text columns marked
// as JSON by parsing their text. Temporal cells become the caller's values
// (the query engine's date, time and duration maps) through
// `TemporalValues`: the reader knows their numbers, the engine what they
// are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "io/parquet/batch.h"
#include "json/value.h"

namespace dadavid::parquet {

class TemporalValues {
 public:
  virtual ~TemporalValues() = default;
  // A date, as days since 1970-01-01.
  virtual Result<json::Value, std::string> date(int64_t days) const = 0;
  // Seconds since 1970-01-01T00:00 and nanoseconds (0 to 999,999,999): an
  // instant when `utc` (at `zone`, a zone text the writer named, or UTC
  // when it is empty), else a wall clock without zone.
  virtual Result<json::Value, std::string> timestamp(int64_t seconds, int64_t nanos, bool utc,
                                                     std::string_view zone) const = 0;
  // Nanoseconds since midnight (below one day): a time at UTC when `utc`,
  // else a time without zone.
  virtual Result<json::Value, std::string> time_of_day(int64_t nanos, bool utc) const = 0;
  // Seconds and nanoseconds (0 to 999,999,999).
  virtual Result<json::Value, std::string> duration(int64_t seconds, int64_t nanos) const = 0;
};

// The conversion of cells. A cell that fails (a temporal value outside the
// engine's years, a decimal wider than its precision, a time of day beyond
// one day, JSON text nested deeper than a property value may be, as
// json/value_depth.h says) reads as null and leaves its message in `error()`; the first
// failure is kept.
class CellValues {
 public:
  explicit CellValues(const TemporalValues& temporal) : temporal_(temporal) {}

  // The value of cell `i` of `a`.
  json::Value arrow_cell_to_value(const Array& a, int64_t i);
  // The value of cell `i` of a text column holding JSON: the parsed value,
  // or the text itself when it is not JSON.
  json::Value json_column_value(const Array& a, int64_t i);

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  json::Value fail(std::string message);
  json::Value made(Result<json::Value, std::string> v);
  json::Value timestamp(const Array& a, int64_t i);
  json::Value decimal(const Array& a, int64_t i);
  json::Value map(const Array& a, int64_t i);
  json::Value object(const Array& a, int64_t i);

  const TemporalValues& temporal_;
  std::string error_;
};

// Row `i` of a batch as an object: one member per field, JSON-marked
// columns parsed. A failing cell fails with "column '<name>': <message>".
Result<json::Value, std::string> batch_row(const RecordBatch& batch, int64_t i, CellValues& cells);

}  // namespace dadavid::parquet
