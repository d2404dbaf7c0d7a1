// The writer of one export data file, one per format behind one interface,
// so that the export runner reads the graph the same way whatever it writes.
//
// A writer that needs every property key before its first row (a CSV
// header, a columnar schema) says so; the runner then makes a first pass
// over the records to gather the keys and hands them to `open`. Rows come in
// the runner's order, and `close` ends the file; nothing may be written
// after a failure.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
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
  // Creates (or truncates) the file. `keys`: the property keys of every
  // record of the file, ascending, when `needs_key_set`; else empty. A
  // failure is the operating system's description alone.
  virtual Result<void, std::string> open(const std::string& path, ExportKind kind,
                                         std::vector<std::string> keys) = 0;
  virtual Result<void, std::string> write_node(const ExportNode& node) = 0;
  virtual Result<void, std::string> write_edge(const ExportEdge& edge) = 0;
  virtual Result<void, std::string> close() = 0;
};

// The writer of a format; Parquet is not offered by this build and answers
// "EXPORT DATABASE with format 'parquet' is not supported yet".
Result<std::unique_ptr<ExportDataWriter>, std::string> make_export_writer(ExportFormat format);

}  // namespace dadavid::cypher
