// Reads one column chunk of a leaf column: its pages (dictionary, data page
// v1 and v2), decompressed and decoded into the definition and repetition
// levels and the non-null values. Every size a page claims is checked
// against the chunk's bytes and the reader's limits first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/parquet/encodings.h"
#include "io/parquet/metadata.h"
#include "io/parquet/schema.h"

namespace dadavid::parquet {

struct ReadLimits {
  // Level entries (cells, list elements included) of one file, all columns
  // together; a damaged file that claims more fails instead of exhausting
  // memory.
  uint64_t max_values = uint64_t{1} << 34;
  // Level entries one page may claim.
  int32_t max_page_values = 1 << 24;
  // Bytes one page may decompress to.
  int32_t max_page_bytes = 1 << 30;
};

struct LeafData {
  std::vector<uint16_t> def, rep;  // empty when the maximum level is 0
  size_t levels = 0;
  // The non-null values, by physical type.
  std::vector<int64_t> ints;    // BOOLEAN, INT32, INT64
  std::vector<double> doubles;  // FLOAT, DOUBLE
  ByteArrays bytes;             // BYTE_ARRAY, FIXED_LEN_BYTE_ARRAY, INT96
};

// Reads the chunk from `file` (the whole file's bytes; `data_end` is where
// the footer starts). `budget` is the limit's remainder, reduced here.
bool read_column_chunk(std::string_view file, size_t data_end, const ColumnChunk& chunk,
                       const LeafColumn& leaf, bool needs_values, const ReadLimits& limits,
                       uint64_t& budget, LeafData& out, std::string& error);

}  // namespace dadavid::parquet
