// Assembles small Parquet files page by page for the tests: shapes no
// writer at hand produces (two-level lists, bare repeated fields) and
// damaged files with one fault each.
#pragma once

#include <cstring>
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
  std::vector<std::string> path;
  std::string pages;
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

}  // namespace dadavid::parquet::testing
