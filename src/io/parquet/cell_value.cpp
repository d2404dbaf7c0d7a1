// Cell to value conversion (see cell_value.h).
#include "io/parquet/cell_value.h"

#include <cmath>
#include <string_view>

#include "json/reader.h"
#include "json/value_depth.h"

namespace dadavid::parquet {

namespace {

std::string_view text_at(const Array& a, int64_t i) {
  int64_t b = a.offsets[i], e = a.offsets[i + 1];
  return std::string_view(a.bytes).substr(b, e - b);
}

json::Value finite(double d) {
  return std::isfinite(d) ? json::Value(d) : json::Value();
}

}  // namespace

json::Value arrow_cell_to_value(const Array& a, int64_t i) {
  if (i < 0 || i >= a.length || !a.is_valid(i)) return {};
  switch (a.type.id) {
    case ArrowType::Boolean:
      return json::Value(a.ints[i] != 0);
    case ArrowType::Int8:
    case ArrowType::Int16:
    case ArrowType::Int32:
    case ArrowType::Int64:
      return json::Value(static_cast<long long>(a.ints[i]));
    case ArrowType::UInt8:
    case ArrowType::UInt16:
    case ArrowType::UInt32:
    case ArrowType::UInt64:
      return json::Value(static_cast<unsigned long long>(static_cast<uint64_t>(a.ints[i])));
    case ArrowType::Float32:
    case ArrowType::Float64:
      return finite(a.doubles[i]);
    case ArrowType::Utf8:
    case ArrowType::LargeUtf8:
      return json::Value(text_at(a, i));
    case ArrowType::List:
    case ArrowType::LargeList: {
      json::Items items;
      if (!a.child) return json::Value::array(std::move(items));
      int64_t b = a.offsets[i], e = a.offsets[i + 1];
      items.reserve(static_cast<size_t>(e - b));
      for (int64_t k = b; k < e; ++k) items.push_back(arrow_cell_to_value(*a.child, k));
      return json::Value::array(std::move(items));
    }
    default:
      return {};
  }
}

Result<json::Value, std::string> json_column_value(const Array& a, int64_t i) {
  if (i < 0 || i >= a.length || !a.is_valid(i)) return json::Value();
  if (a.type.id != ArrowType::Utf8 && a.type.id != ArrowType::LargeUtf8)
    return arrow_cell_to_value(a, i);
  std::string_view text = text_at(a, i);
  // The cell's value sits inside the row's property map.
  auto parsed = json::read_json(text, {.max_depth = json::kMaxValueDepth - 1});
  if (parsed.ok()) return std::move(parsed).value();
  if (parsed.error().too_deep)
    return err("value nested too deep: " + json::value_depth_limit_text());
  return json::Value(text);
}

Result<json::Value, std::string> batch_row(const RecordBatch& batch, int64_t i) {
  json::Members members;
  members.reserve(batch.fields.size());
  for (size_t c = 0; c < batch.fields.size(); ++c) {
    const Array& a = batch.columns[c];
    json::Value v = has_json_marker(batch.fields[c]) ? DADAVID_TRY(json_column_value(a, i))
                                                     : arrow_cell_to_value(a, i);
    members.push_back({batch.fields[c].name, std::move(v)});
  }
  return json::Value::object(std::move(members));
}

}  // namespace dadavid::parquet
