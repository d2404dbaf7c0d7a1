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

struct CsvReader::State {
  RecordReader reader;
  std::string delimiter;
  bool empty_cells_missing = false;
  std::vector<std::string> names;
  std::string record;
  std::vector<CsvField> fields;
};

CsvReader::CsvReader(std::unique_ptr<State> s) : s_(std::move(s)) {}
CsvReader::CsvReader(CsvReader&&) noexcept = default;
CsvReader::~CsvReader() = default;

Result<CsvReader, std::string> CsvReader::open(const std::string& path, const CsvOptions& options) {
  auto file = InputFile::open(path);
  if (!file.ok()) return err("failed to open file '" + path + "': " + file.error());
  auto s = std::unique_ptr<State>(
      new State{RecordReader(std::move(file).value()), options.delimiter,
                options.empty_cells_missing, {}, {}, {}});
  if (options.header) {
    uint64_t line = 0;
    auto got = s->reader.next(s->record, line);
    if (!got.ok()) return err("failed to read CSV header: " + got.error().text);
    if (!*got) return err(std::string("CSV file is empty"));
    csv_split_line(s->record, s->delimiter, s->fields);
    for (CsvField& f : s->fields) s->names.push_back(std::move(f.text));
  }
  return CsvReader(std::move(s));
}

Result<void, std::string> CsvReader::next_rows(RowTable& out, size_t max_rows) {
  State& s = *s_;
  out.cells.clear();
  out.missing.clear();
  for (size_t rows = 0; rows < max_rows;) {
    uint64_t line = 0;
    auto got = s.reader.next(s.record, line);
    if (!got.ok()) return err(error_on_line(got.error()));
    if (!*got) break;
    if (is_blank(s.record)) continue;
    csv_split_line(s.record, s.delimiter, s.fields);
    if (s.names.empty()) {
      for (size_t i = 0; i < s.fields.size(); ++i) s.names.push_back("col" + std::to_string(i));
    }
    for (size_t i = 0; i < s.names.size(); ++i) {
      out.cells.push_back(i < s.fields.size() ? csv_cell_value(s.fields[i]) : json::Value());
      if (s.empty_cells_missing)
        out.missing.push_back(i >= s.fields.size() ||
                              (!s.fields[i].quoted && s.fields[i].text.empty()));
    }
    ++rows;
  }
  out.names = s.names;
  return {};
}

Result<RowTable, std::string> read_csv_file(const std::string& path, const CsvOptions& options) {
  CsvReader reader = DADAVID_TRY(CsvReader::open(path, options));
  RowTable table, part;
  do {
    DADAVID_TRY(reader.next_rows(part, size_t{1} << 16));
    table.cells.insert(table.cells.end(), std::make_move_iterator(part.cells.begin()),
                       std::make_move_iterator(part.cells.end()));
    table.missing.insert(table.missing.end(), part.missing.begin(), part.missing.end());
  } while (!part.cells.empty());
  table.names = std::move(part.names);
  return table;
}

}  // namespace dadavid::io
