// Type inference and batch building for Parquet export (see
// export_batch.h).
#include "io/parquet/export_batch.h"

#include <cstdint>
#include <memory>

#include "base/cancel.h"
#include "json/writer.h"

namespace dadavid::parquet {

namespace {

const json::Value* member(const json::Value& row, std::string_view key) {
  return row.find(key);
}

Field plain_field(std::string name, ArrowType t, bool nullable) {
  Field f;
  f.name = std::move(name);
  f.type.id = t;
  f.nullable = nullable;
  return f;
}

Array array_of(ArrowType t, size_t rows) {
  Array a;
  a.type.id = t;
  a.validity.reserve(rows);
  if (t == ArrowType::Utf8) a.offsets.push_back(0);
  return a;
}

void push_text(Array& a, std::string_view s) {
  a.bytes.append(s);
  a.offsets.push_back(static_cast<int64_t>(a.bytes.size()));
  a.validity.push_back(1);
  ++a.length;
}

// `_id`, `_from`, `_to`: a non-negative integer's 64 bits, else 0.
Array id_column(const std::vector<json::Value>& rows, std::string_view key) {
  Array a = array_of(ArrowType::Int64, rows.size());
  a.ints.reserve(rows.size());
  for (const auto& row : rows) {
    const json::Value* v = member(row, key);
    a.ints.push_back(v && v->is_u64() ? static_cast<int64_t>(v->as_u64()) : 0);
  }
  a.length = static_cast<int64_t>(rows.size());
  a.validity.clear();
  return a;
}

Array type_column(const std::vector<json::Value>& rows) {
  Array a = array_of(ArrowType::Utf8, rows.size());
  for (const auto& row : rows) {
    const json::Value* v = member(row, "_type");
    push_text(a, v && v->is_string() ? v->as_string() : std::string_view());
  }
  a.validity.clear();
  return a;
}

Array labels_column(const std::vector<json::Value>& rows, const DataType& type) {
  Array a = array_of(ArrowType::List, rows.size());
  a.type = type;
  a.child = std::make_unique<Array>(array_of(ArrowType::Utf8, rows.size()));
  Array& items = *a.child;
  a.offsets.push_back(0);
  for (const auto& row : rows) {
    const json::Value* v = member(row, "_labels");
    bool valid = v && (v->is_array() || v->is_string());
    if (v && v->is_array()) {
      for (const auto& e : v->as_array())
        push_text(items, e.is_string() ? e.as_string() : std::string_view());
    } else if (v && v->is_string()) {
      std::string_view s = v->as_string();
      size_t start = 0;
      for (size_t k = 0; k <= s.size(); ++k) {
        if (k == s.size() || s[k] == ':' || s[k] == ';') {
          if (k > start) push_text(items, s.substr(start, k - start));
          start = k + 1;
        }
      }
    }
    a.offsets.push_back(items.length);
    a.validity.push_back(valid ? 1 : 0);
    ++a.length;
  }
  return a;
}

bool property_column(const std::vector<json::Value>& rows, const std::string& key,
                     const ExportColumnType& t, Array& a) {
  a = array_of(t.data_type, rows.size());
  std::string text;
  for (const auto& row : rows) {
    const json::Value* v = member(row, key);
    bool present = v && !v->is_null();
    if (t.data_type == ArrowType::Utf8) {
      if (!present) {
        a.offsets.push_back(static_cast<int64_t>(a.bytes.size()));
        a.validity.push_back(0);
        ++a.length;
        continue;
      }
      if (t.json_encoded) {
        text.clear();
        json::write_json(text, *v);
        push_text(a, text);
      } else {
        push_text(a, v->as_string());
      }
      continue;
    }
    a.validity.push_back(present ? 1 : 0);
    ++a.length;
    switch (t.data_type) {
      case ArrowType::Int64:
        a.ints.push_back(present && v->is_i64() ? v->as_i64()
                         : present && v->is_u64() && v->as_u64() <= INT64_MAX
                             ? static_cast<int64_t>(v->as_u64())
                             : 0);
        break;
      case ArrowType::Float64:
        a.doubles.push_back(present ? v->to_double() : 0.0);
        break;
      case ArrowType::Boolean:
        a.ints.push_back(present && v->is_bool() && v->as_bool());
        break;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace

ColumnTypeMap infer_column_types(const std::vector<json::Value>& rows,
                                 const std::vector<std::string>& keys) {
  ColumnTypeMap map;
  for (const auto& key : keys) {
    bool boolean = false, integer = false, floating = false, string = false, complex = false;
    // Unsigned integers that a signed 64-bit cell cannot hold go to JSON
    // text rather than being written as 0.
    bool beyond_int64 = false;
    for (const auto& row : rows) {
      const json::Value* v = member(row, key);
      if (!v) continue;
      switch (v->kind()) {
        case json::Kind::Null:
          break;
        case json::Kind::Bool:
          boolean = true;
          break;
        case json::Kind::U64:
          integer = true;
          beyond_int64 |= v->as_u64() > static_cast<uint64_t>(INT64_MAX);
          break;
        case json::Kind::I64:
          integer = true;
          break;
        case json::Kind::F64:
          floating = true;
          break;
        case json::Kind::String:
          string = true;
          break;
        default:
          complex = true;
          break;
      }
    }
    int kinds = boolean + integer + floating + string;
    ExportColumnType t;
    if (complex || kinds >= 2 || beyond_int64)
      t = {ArrowType::Utf8, true};
    else if (floating)
      t = {ArrowType::Float64, false};
    else if (integer)
      t = {ArrowType::Int64, false};
    else if (boolean)
      t = {ArrowType::Boolean, false};
    else
      t = {ArrowType::Utf8, false};
    map[key] = t;
  }
  return map;
}

Result<RecordBatch, std::string> build_export_batch(const std::vector<json::Value>& rows,
                                                    const std::vector<std::string>& keys,
                                                    const ColumnTypeMap& types, bool is_edges) {
  RecordBatch batch;
  batch.num_rows = static_cast<int64_t>(rows.size());
  if (is_edges) {
    batch.fields.push_back(plain_field("_from", ArrowType::Int64, false));
    batch.columns.push_back(id_column(rows, "_from"));
    batch.fields.push_back(plain_field("_to", ArrowType::Int64, false));
    batch.columns.push_back(id_column(rows, "_to"));
    batch.fields.push_back(plain_field("_type", ArrowType::Utf8, false));
    batch.columns.push_back(type_column(rows));
  } else {
    batch.fields.push_back(plain_field("_id", ArrowType::Int64, false));
    batch.columns.push_back(id_column(rows, "_id"));
    Field labels = plain_field("_labels", ArrowType::List, true);
    labels.type.item = std::make_shared<Field>(plain_field("item", ArrowType::Utf8, true));
    batch.columns.push_back(labels_column(rows, labels.type));
    batch.fields.push_back(std::move(labels));
  }
  for (const auto& key : keys) {
    DADAVID_TRY(check_cancelled());
    auto it = types.find(key);
    if (it == types.end()) return err("missing type for column " + key);
    const ExportColumnType& t = it->second;
    Field f = plain_field(key, t.data_type, true);
    if (t.data_type == ArrowType::Utf8 && t.json_encoded)
      f.metadata.emplace_back(std::string(kJsonMarkerKey), std::string(kJsonMarkerValue));
    Array a;
    if (!property_column(rows, key, t, a)) return err("unsupported data type for column " + key);
    batch.fields.push_back(std::move(f));
    batch.columns.push_back(std::move(a));
  }
  return batch;
}

}  // namespace dadavid::parquet
