// Export rows (one JSON object per node or relationship) as a record batch:
// the fixed columns first (`_id`, `_labels` for nodes; `_from`, `_to`,
// `_type` for relationships), then one column per property key, its type
// inferred from every value under the key. Keys with values of several
// kinds, arrays, objects or unsigned integers beyond the signed 64-bit
// range become text columns of compact JSON, marked in the field metadata.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "io/parquet/batch.h"
#include "json/value.h"

namespace dadavid::parquet {

struct ExportColumnType {
  ArrowType data_type = ArrowType::Utf8;  // Boolean, Int64, Float64 or Utf8
  bool json_encoded = false;              // only with Utf8
};

using ColumnTypeMap = std::unordered_map<std::string, ExportColumnType>;

// `keys`: the property keys in ascending byte order, fixed keys excluded.
ColumnTypeMap infer_column_types(const std::vector<json::Value>& rows,
                                 const std::vector<std::string>& keys);

// Errors: "missing type for column <key>", "unsupported data type for column
// <key>".
Result<RecordBatch, std::string> build_export_batch(const std::vector<json::Value>& rows,
                                                    const std::vector<std::string>& keys,
                                                    const ColumnTypeMap& types, bool is_edges);

}  // namespace dadavid::parquet
