// Turns the cells of a record batch into JSON values for bulk loading: the
// scalar types by value, lists element by element, structs and maps as
// objects, decimals as floats or their text; and the text columns marked
// as JSON by parsing their text. Temporal cells become the caller's values
// (the query engine's date, time and duration maps) through
// `TemporalValues` (temporal_values.h): the reader knows their numbers, the
// engine what they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "io/parquet/batch.h"
#include "io/parquet/temporal_values.h"
#include "json/value.h"

namespace dadavid::parquet {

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
  // The same for a timestamp or time column whose cells name their zones in
  // a column of their own (zone_columns below): `zone` is the cell's.
  json::Value zoned_cell_value(const Array& a, int64_t i, std::string_view zone);
  // The value of cell `i` of a text column holding JSON: the parsed value
  // (the short forms of temporal values made whole, temporal_json.h), or
  // the text itself when it is not JSON.
  json::Value json_column_value(const Array& a, int64_t i);

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  json::Value fail(std::string message);
  json::Value made(Result<json::Value, std::string> v);
  json::Value timestamp(const Array& a, int64_t i, std::string_view zone);
  json::Value time_of_day(const Array& a, int64_t i, std::string_view zone);
  json::Value decimal(const Array& a, int64_t i);
  json::Value map(const Array& a, int64_t i);
  json::Value object(const Array& a, int64_t i);

  const TemporalValues& temporal_;
  std::string error_;
};

// The columns of a batch's fields that hold the zones of another column's
// cells (an export writes them for date-times or times of several zones):
// for each field, the index of the field holding its zones, or -1; a zone
// field itself is marked `kZoneField`. Such a field is no property.
inline constexpr int kZoneField = -2;
std::vector<int> zone_columns(const std::vector<Field>& fields);

// The value of cell `i` of column `c` (not a zone field): a JSON-marked
// column parsed, a zoned column at the zone its zone column names.
json::Value batch_cell(const RecordBatch& batch, const std::vector<int>& zones, size_t c, int64_t i,
                       CellValues& cells);

// Row `i` of a batch as an object: one member per field but the zone
// fields, each the `batch_cell`. A failing cell fails with "column
// '<name>': <message>".
Result<json::Value, std::string> batch_row(const RecordBatch& batch, const std::vector<int>& zones,
                                           int64_t i, CellValues& cells);

}  // namespace dadavid::parquet
