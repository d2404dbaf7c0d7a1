// Assembles small Parquet files page by page for the tests: shapes no
// writer at hand produces (two-level lists, bare repeated fields) and
// damaged files with one fault each.
#pragma once

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "io/parquet/encodings.h"
#include "io/parquet/metadata.h"

namespace dadavid::parquet::testing {

inline std::string le32(uint32_t v) {
  return std::string(reinterpret_cast<const char*>(&v), 4);
}

// A v1 level block: the 4-byte length, then the hybrid encoding.
inline std::string levels_v1(const std::vector<uint16_t>& levels, int max) {
  std::string enc;
  encode_rle_hybrid(levels, bit_width_of(max), enc);
  return le32(static_cast<uint32_t>(enc.size())) + enc;
}

inline std::string plain_strings(const std::vector<std::string>& values) {
  std::string out;
  for (const auto& v : values) out += le32(static_cast<uint32_t>(v.size())) + v;
  return out;
}

inline std::string plain_i32(const std::vector<int32_t>& values) {
  std::string out;
  for (int32_t v : values) out += le32(static_cast<uint32_t>(v));
  return out;
}

inline std::string plain_i64(const std::vector<int64_t>& values) {
  std::string out;
  for (int64_t v : values) out.append(reinterpret_cast<const char*>(&v), 8);
  return out;
}

inline std::string data_page(int32_t num_values, Encoding enc, const std::string& body,
                             int32_t uncompressed = -1) {
  PageHeader h;
  h.type = PageType::DataPage;
  h.compressed_page_size = static_cast<int32_t>(body.size());
  h.uncompressed_page_size = uncompressed >= 0 ? uncompressed : h.compressed_page_size;
  auto& d = h.data_page.emplace();
  d.num_values = num_values;
  d.encoding = enc;
  std::string out;
  write_page_header(out, h);
  return out + body;
}

inline std::string dictionary_page(int32_t num_values, const std::string& body) {
  PageHeader h;
  h.type = PageType::DictionaryPage;
  h.compressed_page_size = h.uncompressed_page_size = static_cast<int32_t>(body.size());
  h.dictionary_page.emplace().num_values = num_values;
  std::string out;
  write_page_header(out, h);
  return out + body;
}

struct TestColumn {
  PhysicalType type = PhysicalType::ByteArray;
  std::vector<std::string> path = {};
  std::string pages = {};
  int64_t num_values = 0;
  Codec codec = Codec::Uncompressed;
  int64_t offset_shift = 0;  // moves the chunk's offset, to damage it
};

// "PAR1", the pages of one row group, the footer, its length, "PAR1".
inline std::string assemble(const std::vector<SchemaElement>& schema,
                            const std::vector<TestColumn>& columns, int64_t num_rows) {
  std::string out = "PAR1";
  FileMetaData md;
  md.version = 1;
  md.schema = schema;
  md.num_rows = num_rows;
  md.created_by = "test assembler";
  RowGroup& g = md.row_groups.emplace_back();
  g.num_rows = num_rows;
  for (const auto& c : columns) {
    ColumnChunk& chunk = g.columns.emplace_back();
    chunk.has_meta_data = true;
    ColumnMetaData& m = chunk.meta_data;
    m.type = c.type;
    m.encodings = {Encoding::Plain, Encoding::Rle};
    m.path_in_schema = c.path;
    m.codec = c.codec;
    m.num_values = c.num_values;
    m.data_page_offset = static_cast<int64_t>(out.size()) + c.offset_shift;
    m.total_compressed_size = m.total_uncompressed_size = static_cast<int64_t>(c.pages.size());
    out += c.pages;
  }
  std::string footer;
  write_file_metadata(footer, md);
  return out + footer + le32(static_cast<uint32_t>(footer.size())) + "PAR1";
}

inline SchemaElement group(std::string name, int children, std::optional<Repetition> rep,
                           std::optional<int32_t> converted = std::nullopt) {
  SchemaElement e;
  e.name = std::move(name);
  e.num_children = children;
  e.repetition = rep;
  e.converted_type = converted;
  return e;
}

inline SchemaElement leaf(std::string name, PhysicalType t, Repetition rep,
                          std::optional<int32_t> converted = std::nullopt) {
  SchemaElement e;
  e.name = std::move(name);
  e.type = t;
  e.repetition = rep;
  e.converted_type = converted;
  return e;
}

// A leaf with a logical type; `length` for FIXED_LEN_BYTE_ARRAY.
inline SchemaElement logical_leaf(std::string name, PhysicalType t, LogicalKind logical,
                                  int32_t length = 0) {
  SchemaElement e = leaf(std::move(name), t, Repetition::Optional);
  e.logical = logical;
  e.type_length = length;
  return e;
}

inline SchemaElement decimal_leaf(std::string name, PhysicalType t, int32_t precision,
                                  int32_t scale, int32_t length = 0) {
  SchemaElement e = logical_leaf(std::move(name), t, LogicalKind::Decimal, length);
  e.precision = precision;
  e.scale = scale;
  return e;
}

inline SchemaElement time_leaf(std::string name, PhysicalType t, LogicalKind logical,
                               ParquetTimeUnit unit, bool utc) {
  SchemaElement e = logical_leaf(std::move(name), t, logical);
  e.time_unit = unit;
  e.adjusted_to_utc = utc;
  return e;
}

// One column chunk of one data page: levels (v1 blocks, none when the
// maximum is 0) and the PLAIN values.
inline TestColumn column(PhysicalType t, std::vector<std::string> path,
                         const std::vector<uint16_t>& rep, int max_rep,
                         const std::vector<uint16_t>& def, int max_def, const std::string& values) {
  TestColumn c{t, std::move(path)};
  int32_t n = static_cast<int32_t>(std::max(rep.size(), def.size()));
  std::string body =
      (max_rep ? levels_v1(rep, max_rep) : "") + (max_def ? levels_v1(def, max_def) : "") + values;
  c.pages = data_page(n, Encoding::Plain, body);
  c.num_values = n;
  return c;
}

// A file of one column s: optional group s { optional group l (LIST) {
// repeated group list { optional group element { optional int32 v; } } }
// optional int32 n; }, with nulls at every level in its four rows: null;
// {l: null}; {l: []}; {l: [null, {v: null}, {v: 7}], n: 1}.
struct TestFile {
  std::vector<SchemaElement> schema;
  std::vector<TestColumn> columns;
  int64_t num_rows = 0;
};

inline TestFile struct_of_list_of_struct() {
  TestFile f;
  f.schema = {
      group("schema", 1, std::nullopt),
      group("s", 2, Repetition::Optional),
      group("l", 1, Repetition::Optional, kConvertedList),
      group("list", 1, Repetition::Repeated),
      group("element", 1, Repetition::Optional),
      leaf("v", PhysicalType::Int32, Repetition::Optional),
      leaf("n", PhysicalType::Int32, Repetition::Optional),
  };
  // v's definition levels: s 1, l 2, list 3, element 4, v 5.
  f.columns = {
      column(PhysicalType::Int32, {"s", "l", "list", "element", "v"}, {0, 0, 0, 0, 1, 1}, 1,
             {0, 1, 2, 3, 4, 5}, 5, plain_i32({7})),
      column(PhysicalType::Int32, {"s", "n"}, {}, 0, {0, 1, 1, 2}, 2, plain_i32({1})),
  };
  f.num_rows = 4;
  return f;
}

}  // namespace dadavid::parquet::testing
