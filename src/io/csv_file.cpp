// The CSV file reader: records of one or more lines, then fields and values.
#include "io/csv_file.h"

#include <algorithm>

#include "base/utf8.h"
#include "base/white_space.h"
#include "io/csv_values.h"
#include "io/input_file.h"

namespace dadavid::io {
namespace {

struct LineError {
  uint64_t line;
  std::string text;
};

// Reads records: a line whose quotes leave a field open continues on the
// next line.
class RecordReader {
 public:
  explicit RecordReader(InputFile file) : file_(std::move(file)) {}

  // The next record into `record`; false at the end of the file. `first`
  // is the number of its first line.
  Result<bool, LineError> next(std::string& record, uint64_t& first) {
    record.clear();
    bool open_quote = false;
    for (;;) {
      size_t start = record.size();
      uint64_t line = line_ + 1;
      auto got = file_.append_line(record, kMaxLineBytes);
      if (!got.ok()) return err(LineError{line, std::move(got).error()});
      if (!*got) {
        if (!open_quote) return false;
        return err(LineError{first, "quoted field not closed before the end of the file"});
      }
      line_ = line;
      if (!open_quote) first = line;
      std::string_view piece(record.data() + start, record.size() - start);
      if (auto bad = utf8_error(piece)) return err(LineError{line, std::move(*bad)});
      if (std::count(piece.begin(), piece.end(), '"') % 2 != 0) open_quote = !open_quote;
      if (!open_quote) {
        if (!record.empty() && record.back() == '\r') record.pop_back();
        return true;
      }
      // The line break is part of the quoted text, as written.
      if (record.size() + 1 > kMaxLineBytes)
        return err(LineError{line, line_too_long_text(kMaxLineBytes)});
      record.push_back('\n');
    }
  }

 private:
  InputFile file_;
  uint64_t line_ = 0;
};

bool is_blank(std::string_view record) {
  return trim_unicode_white_space(record).empty();
}

std::string error_on_line(const LineError& e) {
  return "error reading CSV line " + std::to_string(e.line) + ": " + e.text;
}

}  // namespace

Result<RowTable, std::string> read_csv_file(const std::string& path, const CsvOptions& options) {
  auto file = InputFile::open(path);
  if (!file.ok()) return err("failed to open file '" + path + "': " + file.error());
  RecordReader reader(std::move(file).value());
  RowTable table;
  std::string record;
  uint64_t line = 0;
  std::vector<CsvField> fields;
  if (options.header) {
    auto got = reader.next(record, line);
    if (!got.ok()) return err("failed to read CSV header: " + got.error().text);
    if (!*got) return err(std::string("CSV file is empty"));
    csv_split_line(record, options.delimiter, fields);
    for (CsvField& f : fields) table.names.push_back(std::move(f.text));
  }
  for (;;) {
    auto got = reader.next(record, line);
    if (!got.ok()) return err(error_on_line(got.error()));
    if (!*got) break;
    if (is_blank(record)) continue;
    csv_split_line(record, options.delimiter, fields);
    if (table.names.empty()) {
      for (size_t i = 0; i < fields.size(); ++i) table.names.push_back("col" + std::to_string(i));
    }
    for (size_t i = 0; i < table.names.size(); ++i) {
      table.cells.push_back(i < fields.size() ? csv_cell_value(fields[i]) : json::Value());
      if (options.empty_cells_missing)
        table.missing.push_back(i >= fields.size() ||
                                (!fields[i].quoted && fields[i].text.empty()));
    }
  }
  return table;
}

}  // namespace dadavid::io
