// Turns the cells of a record batch into JSON values for bulk loading: the
// scalar types by value, lists element by element, every other type null;
// and the text columns marked as JSON by parsing their text.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "io/parquet/batch.h"
#include "json/value.h"

namespace dadavid::parquet {

// The value of cell `i` of `a`. Never fails.
json::Value arrow_cell_to_value(const Array& a, int64_t i);

// The value of cell `i` of a text column holding JSON: the parsed value, or
// the text itself when it is not JSON. Fails only for JSON nested deeper
// than a property value may be (json/value_depth.h), with the message of
// that limit.
Result<json::Value, std::string> json_column_value(const Array& a, int64_t i);

// Row `i` of a batch as an object: one member per field, JSON-marked
// columns parsed (failing as `json_column_value` does).
Result<json::Value, std::string> batch_row(const RecordBatch& batch, int64_t i);

}  // namespace dadavid::parquet
