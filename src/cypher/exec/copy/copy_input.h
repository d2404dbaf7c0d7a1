// The rows of a COPY file, a chunk at a time: in column form for the
// formats whose rows share their keys (CSV, and the columnar reader, which
// fills a `RowTable` the same way), as one map per row for JSON Lines.
//
// The file is read ahead on one of the engine's workers while the rows
// before are stored, so reading and storing overlap and only a few chunks
// are held at once (with no idle worker, it is read as the rows are asked
// for). What a caller sees is still the whole-file reading: every reading
// error is found, and a caller that meets a failure of its own drains the
// source first, since a reading error anywhere in the file takes precedence.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "cypher/exec/copy/copy_options.h"
#include "io/row_table.h"

namespace dadavid::cypher {

struct CopyInput {
  CopyFormat format = CopyFormat::Csv;
  io::RowTable table;           // CSV and columnar files
  std::vector<Value> objects;   // JSON Lines
  std::vector<uint64_t> lines;  // JSON Lines: the line number of each object

  bool in_columns() const { return format != CopyFormat::JsonLines; }
  size_t row_count() const { return in_columns() ? table.row_count() : objects.size(); }
  // The keys the file's rows are judged by, asked of its first chunk: the
  // column names of a CSV file, else the first row's keys (none without
  // rows).
  bool has_key(std::string_view key) const;
};

class CopySource {
 public:
  // Opens the file (and reads a CSV header) before returning; `opened`, when
  // not -1, is the caller's descriptor of it (base/open_input.h).
  static Result<std::unique_ptr<CopySource>, std::string> open(const std::string& path,
                                                               const CopyOptions& options,
                                                               int opened = -1);
  virtual ~CopySource() = default;
  // Replaces `chunk` with the next rows; none at the end of the file. After
  // an error or the end, every call gives the same again.
  virtual Result<void, std::string> next(CopyInput& chunk) = 0;
};

}  // namespace dadavid::cypher
