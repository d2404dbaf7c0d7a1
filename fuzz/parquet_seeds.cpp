// Writes small valid Parquet files into a directory, as seeds of the reader
// fuzzer: files of this system's writer (nodes with every column kind,
// relationships, an empty file and one of several row groups), and files
// assembled page by page with what other writers put in theirs: dictionary
// pages with a fall back to plain pages, structs, maps and lists nested
// with nulls at every level, and the temporal, decimal and other logical
// types.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/cpp/io/parquet/file_builder.h"
#include "../tests/cpp/io/parquet/raw_temporal.h"
#include "io/parquet/export_batch.h"
#include "io/parquet/writer.h"
#include "json/reader.h"

using namespace dadavid;
using namespace dadavid::parquet;
using namespace dadavid::parquet::testing;

namespace {
void seed(const std::string& dir, const std::string& name, const std::vector<const char*>& texts,
          bool is_edges, int64_t group_rows) {
  std::vector<json::Value> rows;
  std::vector<std::string> keys;
  for (const char* t : texts) {
    rows.push_back(json::read_json(t).value());
    for (const auto& m : rows.back().as_object())
      if (!m.key.starts_with("_")) keys.push_back(m.key);
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  auto batch = build_export_batch(rows, keys, infer_column_types(rows, keys, raw_temporal()),
                                  is_edges, raw_temporal());
  auto bytes = write_parquet_bytes(batch.value(), group_rows);
  std::ofstream(dir + "/" + name + ".parquet", std::ios::binary) << bytes.value();
}
void save(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::ofstream(dir + "/" + name + ".parquet", std::ios::binary) << bytes;
}

// A dictionary page of two texts, a page of indices, then a plain page.
std::string dictionary_fallback() {
  std::vector<SchemaElement> schema = {
      group("schema", 1, std::nullopt),
      leaf("s", PhysicalType::ByteArray, Repetition::Optional, kConvertedUtf8)};
  std::string indices;
  encode_rle_hybrid({1, 0, 1}, 1, indices);
  TestColumn s{PhysicalType::ByteArray, {"s"}};
  s.num_values = 6;
  s.pages = dictionary_page(2, plain_strings({"x", "yy"})) +
            data_page(4, Encoding::RleDictionary,
                      levels_v1({1, 1, 0, 1}, 1) + std::string(1, '\x01') + indices) +
            data_page(2, Encoding::Plain, levels_v1({1, 1}, 1) + plain_strings({"p", "q"}));
  return assemble(schema, {s}, 6);
}

// A struct holding a list of structs, and a map of the legacy form.
std::string nested() {
  TestFile f = struct_of_list_of_struct();
  f.schema[0].num_children = 2;
  f.schema.insert(f.schema.end(),
                  {group("m", 1, Repetition::Optional, kConvertedMap),
                   group("map", 2, Repetition::Repeated, kConvertedMapKeyValue),
                   leaf("key", PhysicalType::ByteArray, Repetition::Required, kConvertedUtf8),
                   leaf("value", PhysicalType::Int64, Repetition::Optional)});
  f.columns.push_back(column(PhysicalType::ByteArray, {"m", "map", "key"}, {0, 0, 0, 1, 0}, 1,
                             {0, 1, 2, 2, 2}, 2, plain_strings({"a", "b", "c"})));
  f.columns.push_back(column(PhysicalType::Int64, {"m", "map", "value"}, {0, 0, 0, 1, 0}, 1,
                             {0, 1, 3, 2, 3}, 3, plain_i64({5, 6})));
  return assemble(f.schema, f.columns, f.num_rows);
}

// One column of each logical type the reader gives a value, two rows each.
std::string logical_types() {
  std::vector<SchemaElement> schema = {
      group("schema", 10, std::nullopt),
      time_leaf("ts", PhysicalType::Int64, LogicalKind::Timestamp, ParquetTimeUnit::Nanos, true),
      time_leaf("local", PhysicalType::Int64, LogicalKind::Timestamp, ParquetTimeUnit::Micros,
                false),
      time_leaf("t", PhysicalType::Int32, LogicalKind::Time, ParquetTimeUnit::Millis, false),
      logical_leaf("d", PhysicalType::Int32, LogicalKind::Date),
      leaf("legacy", PhysicalType::Int96, Repetition::Optional),
      decimal_leaf("dec", PhysicalType::Int64, 18, 3),
      decimal_leaf("fixed", PhysicalType::FixedLenByteArray, 20, 2, 9),
      decimal_leaf("bytes", PhysicalType::ByteArray, 40, 5),
      logical_leaf("uuid", PhysicalType::FixedLenByteArray, LogicalKind::Uuid, 16),
      logical_leaf("half", PhysicalType::FixedLenByteArray, LogicalKind::Float16, 2),
  };
  std::string fixed =
      std::string("\xff\xff\xff\xff\xff\xff\xff\xfe\x0c", 9) + std::string(8, '\0') + "\x01";
  std::vector<TestColumn> cols = {
      column(PhysicalType::Int64, {"ts"}, {}, 0, {1, 1}, 1, plain_i64({-1, 1600000000123456789})),
      column(PhysicalType::Int64, {"local"}, {}, 0, {1, 0}, 1, plain_i64({1600000000123456})),
      column(PhysicalType::Int32, {"t"}, {}, 0, {1, 1}, 1, plain_i32({0, 86399999})),
      column(PhysicalType::Int32, {"d"}, {}, 0, {1, 1}, 1, plain_i32({-719162, 19000})),
      column(PhysicalType::Int96, {"legacy"}, {}, 0, {1, 0}, 1,
             plain_i64({3723000000000}) + le32(2459000)),
      column(PhysicalType::Int64, {"dec"}, {}, 0, {1, 1}, 1, plain_i64({-1250, 123456789})),
      column(PhysicalType::FixedLenByteArray, {"fixed"}, {}, 0, {1, 1}, 1, fixed),
      column(PhysicalType::ByteArray, {"bytes"}, {}, 0, {1, 1}, 1,
             plain_strings({std::string("\x7f\xff\xff\xff\xff\xff\xff\xff\xff", 9), "\x80"})),
      column(PhysicalType::FixedLenByteArray, {"uuid"}, {}, 0, {1, 0}, 1, std::string(16, 'Z')),
      column(PhysicalType::FixedLenByteArray, {"half"}, {}, 0, {1, 1}, 1,
             std::string("\x00\x3e\x00\x7c", 4)),
  };
  return assemble(schema, cols, 2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string dir = argv[1];
  seed(dir, "nodes",
       {R"({"_id":0,"_labels":["A","B"],"i":1,"f":0.5,"b":true,"s":"x","j":[1,{"k":null}]})",
        R"({"_id":1,"_labels":[],"i":null,"f":2.5,"b":false,"s":"yz","j":"t"})",
        R"({"_id":2,"i":-7})"},
       false, kMaxRowGroupRows);
  seed(dir, "edges",
       {R"({"_from":0,"_to":1,"_type":"R","w":3})", R"({"_from":1,"_to":2,"_type":"S"})"}, true,
       kMaxRowGroupRows);
  seed(dir, "empty", {}, false, kMaxRowGroupRows);
  seed(dir, "groups",
       {R"({"_id":0,"_labels":["A"]})", R"({"_id":1})", R"({"_id":2,"_labels":["B","C"]})"}, false,
       1);
  save(dir, "dictionary_fallback", dictionary_fallback());
  save(dir, "nested", nested());
  save(dir, "logical_types", logical_types());
  return 0;
}
