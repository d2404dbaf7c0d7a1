// The writer of one export data file, one per format behind one interface,
// so that the export runner reads the graph the same way whatever it writes.
//
// A writer that needs every property key before its first row (a CSV
// header, a columnar schema) says so; the runner then makes a first pass
// over the records to gather the keys (and, when the writer asks, the kinds
// of value under each, export_columns.h) and hands them to `open`.
//
// Temporal values go out in the forms other tools read as that kind: in a
// CSV column typed by its header, as their display text; in JSON (every
// JSON Lines row, CSV cells of lists and maps and of columns of mixed
// kinds), in their short form (io/parquet/temporal_json.h); in Parquet, in
// typed columns (io/parquet/export_batch.h). Every form reads back as the
// value itself.
//
// Rows are formatted apart from the file: `format_node` and `format_edge`
// append a row's bytes to a buffer and must be safe to call from several
// threads at once (the runner formats batches of records in parallel), and
// `write` receives the formatted batches in record order. A row that has
// no faithful form fails, saying which property and why ("its property 'p'
// holds ..."); the runner names the record. A format whose
// file is not a sequence of row texts formats each row into an encoding of
// its own choosing and takes the rows apart again in `write`.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cypher/exec/export/export_columns.h"
#include "cypher/exec/export/export_format.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

struct ExportNode {
  uint64_t id;
  std::span<const std::string> labels;
  const Value& props;
};

struct ExportEdge {
  uint64_t from;
  uint64_t to;
  std::string_view type;
  const Value& props;
};

class ExportDataWriter {
 public:
  virtual ~ExportDataWriter() = default;
  virtual bool needs_key_set() const = 0;
  // Whether the key pass also gathers the kinds of value under each key.
  virtual bool needs_key_kinds() const { return false; }
  // Whether the file is lines an import reads one by one, each bounded
  // (io/input_file.h), which every formatted row must keep to.
  virtual bool writes_lines() const { return true; }
  // Whether the file can hold these columns; the failure is the whole
  // message of the export.
  virtual Result<void, std::string> check_keys(const ExportKeys&) const { return {}; }
  // Creates (or truncates) the file. `keys`: the property keys of every
  // record of the file, ascending, when `needs_key_set`; else empty. A
  // failure is the operating system's description alone.
  virtual Result<void, std::string> open(const std::string& path, ExportKind kind,
                                         ExportKeys keys) = 0;
  virtual Result<void, std::string> format_node(std::string& out, const ExportNode& node) const = 0;
  virtual Result<void, std::string> format_edge(std::string& out, const ExportEdge& edge) const = 0;
  virtual Result<void, std::string> write(std::string_view rows) = 0;
  virtual Result<void, std::string> close() = 0;
};

// The writer of a format.
Result<std::unique_ptr<ExportDataWriter>, std::string> make_export_writer(ExportFormat format);

}  // namespace dadavid::cypher
