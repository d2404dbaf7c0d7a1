// Reads a Parquet file: the footer, the schema with its embedded Arrow
// schema, and each row group as a record batch. The file is outside input:
// its every length, offset and count is checked before use, and a damaged
// file ends with a message, never with a read out of bounds.
//
// Messages carry the stage that failed: "failed to open file <path>: ...",
// "failed to create reader builder: ..." (the footer and metadata), "failed
// to build reader: ..." (the schema, unsupported codecs, encryption) and
// "failed to read record batch: ..." (pages and values). A column of a
// type that has no value here fails the opening, naming the column and
// its type, before any row is read.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "io/parquet/batch.h"
#include "io/parquet/cell_value.h"
#include "io/parquet/column_reader.h"
#include "io/parquet/metadata.h"
#include "io/parquet/schema.h"
#include "json/value.h"

namespace dadavid::parquet {

class FileReader {
 public:
  // `opened`: a descriptor of the file the caller holds (base/open_input.h).
  static Result<std::unique_ptr<FileReader>, std::string> open(const std::string& path,
                                                               ReadLimits limits = {},
                                                               int opened = -1);
  // Over bytes already in memory (the fuzzer, tests).
  static Result<std::unique_ptr<FileReader>, std::string> from_bytes(std::string bytes,
                                                                     ReadLimits limits = {});

  const std::vector<Field>& fields() const { return fields_; }
  size_t num_row_groups() const { return metadata_.row_groups.size(); }
  int64_t num_rows() const { return metadata_.num_rows; }
  const FileMetaData& metadata() const { return metadata_; }

  Result<RecordBatch, std::string> read_row_group(size_t index);

  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

 private:
  FileReader() = default;
  static Result<std::unique_ptr<FileReader>, std::string> parse(std::unique_ptr<FileReader> r);

  // The file's bytes: mapped from the file, or owned.
  std::string owned_;
  void* map_ = nullptr;
  size_t map_size_ = 0;
  std::string_view bytes_;
  size_t data_end_ = 0;
  FileMetaData metadata_;
  Schema schema_;
  std::vector<Field> fields_;
  ReadLimits limits_;
  uint64_t budget_ = 0;
};

// The stage of the messages of reading a row group and its cells.
inline constexpr std::string_view kReadBatchStage = "failed to read record batch: ";

// Every row of the file, in order, as one object per row: the member of
// each field is its cell, converted by cell_value.h.
Result<std::vector<json::Value>, std::string> read_parquet_rows(const std::string& path,
                                                                const TemporalValues& temporal);

}  // namespace dadavid::parquet
