// Export rows (one JSON object per node or relationship) as a record batch:
// the fixed columns first (`_id`, `_labels` for nodes; `_from`, `_to`,
// `_type` for relationships), then one column per property key, its type
// inferred from every value under the key.
//
// Temporal values get the column types other tools read as that kind: a
// key whose values are all dates is a DATE column; date-times TIMESTAMP
// (local ones not adjusted to UTC; those with an offset or zone adjusted,
// the zone named by the column's type when all share one, else cell by
// cell in a text column of its own that follows, marked `kZonesOfKey`);
// times TIME (those with an offset adjusted, the offset under `kZoneKey`
// or in such a column); durations of seconds alone Arrow's duration type
// (on an INT64 column: Parquet has no duration, and no type that holds the
// months and days of one exactly besides seconds). The unit is the
// microsecond when every value is whole in it (a microsecond count holds
// every year the engine does), else the nanosecond when the values fit its
// narrower range. Each cell is checked to read back as its value; a key
// with any value that does not (a date beyond the engine's years, a leap
// second, a duration of months) stays a text column.
//
// Keys with values of several kinds, arrays, objects or unsigned integers
// beyond the signed 64-bit range become text columns of compact JSON,
// marked in the field metadata, temporal values in them in their short
// form (temporal_json.h).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "io/parquet/batch.h"
#include "io/parquet/column_reader.h"
#include "io/parquet/temporal_values.h"
#include "json/value.h"

namespace dadavid::parquet {

struct ExportColumnType {
  // Boolean, Int64, Float64, Utf8, Date32, Timestamp, Time or Duration.
  ArrowType data_type = ArrowType::Utf8;
  bool json_encoded = false;  // only with Utf8
  // Timestamp, Time and Duration.
  TimeUnit unit = TimeUnit::Micro;
  // Timestamp and Time: adjusted to UTC, and the zone every cell has (the
  // type's zone of a timestamp, the `kZoneKey` offset of a time), or, with
  // `zones_column`, a column of the zones cell by cell.
  bool utc = false;
  std::string zone = {};
  bool zones_column = false;
};

using ColumnTypeMap = std::unordered_map<std::string, ExportColumnType>;

// `keys`: the property keys in ascending byte order, fixed keys excluded.
ColumnTypeMap infer_column_types(const std::vector<json::Value>& rows,
                                 const std::vector<std::string>& keys,
                                 const TemporalValues& temporal);

// The largest text one cell may hold: a page holds at least the one cell,
// and the reader takes a page of at most `max_page_bytes`; the rest is room
// for the page's levels and lengths.
inline constexpr size_t kMaxCellTextBytes =
    static_cast<size_t>(ReadLimits{}.max_page_bytes) - (size_t{1} << 16);

// Errors: "missing type for column <key>", "unsupported data type for column
// <key>", and a value that has no faithful cell: "cannot export node 7:
// its property 'k' ..." (a map an import would read as another value, JSON
// text beyond `kMaxCellTextBytes`).
Result<RecordBatch, std::string> build_export_batch(const std::vector<json::Value>& rows,
                                                    const std::vector<std::string>& keys,
                                                    const ColumnTypeMap& types, bool is_edges,
                                                    const TemporalValues& temporal);

}  // namespace dadavid::parquet
