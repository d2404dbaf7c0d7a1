// The CSV file reader: records of one or more lines, then fields and values.
#include "io/csv_file.h"

#include <algorithm>

#include "base/utf8.h"
#include "base/white_space.h"
#include "io/csv_types.h"
#include "io/csv_values.h"
#include "io/input_file.h"
#include "io/parquet/temporal_json.h"

namespace dadavid::io {
namespace {

struct LineError {
  uint64_t line;
  std::string text;
};

// Reads records, each split into fields as its lines arrive: a line that
// leaves a quoted field open continues on the next line.
class RecordReader {
 public:
  RecordReader(InputFile file, std::string delimiter, size_t max_bytes)
      : file_(std::move(file)),
        delimiter_(std::move(delimiter)),
        max_bytes_(max_bytes),
        splitter_(delimiter_, fields_) {}
  // The splitter points into the reader.
  RecordReader(RecordReader&&) = delete;

  // The next record into `record` (its text) and `fields()`; false at the
  // end of the file. `first` is the number of its first line.
  Result<bool, LineError> next(std::string& record, uint64_t& first) {
    record.clear();
    for (;;) {
      size_t start = record.size();
      uint64_t line = line_ + 1;
      auto got = file_.append_line(record, max_bytes_);
      if (!got.ok()) return err(LineError{line, std::move(got).error()});
      if (!*got) {
        if (!splitter_.in_quotes()) return false;
        return err(LineError{first, "quoted field not closed before the end of the file"});
      }
      const bool continued = splitter_.in_quotes();
      line_ = line;
      if (!continued) first = line;
      std::string_view piece(record.data() + start, record.size() - start);
      if (auto bad = utf8_error(piece)) return err(LineError{line, std::move(*bad)});
      // A carriage return before the line feed ends the line, unless a
      // quoted field goes on: then it is text, as written.
      const bool cr = !piece.empty() && piece.back() == '\r';
      if (cr) piece.remove_suffix(1);
      splitter_.feed(piece);
      if (!splitter_.in_quotes()) {
        if (!record.empty() && record.back() == '\r') record.pop_back();
        splitter_.finish();
        return true;
      }
      if (record.size() + 1 > max_bytes_)
        return err(LineError{line, line_too_long_text(max_bytes_)});
      if (cr) splitter_.feed("\r");
      splitter_.feed("\n");
      record.push_back('\n');
    }
  }

  std::vector<CsvField>& fields() { return fields_; }

 private:
  InputFile file_;
  std::string delimiter_;
  size_t max_bytes_;
  std::vector<CsvField> fields_;
  CsvSplitter splitter_;
  uint64_t line_ = 0;
};

bool is_blank(std::string_view record) {
  return trim_unicode_white_space(record).empty();
}

std::string error_on_line(const LineError& e) {
  return "error reading CSV line " + std::to_string(e.line) + ": " + e.text;
}

// The message of a record with more fields than there are columns.
std::string too_many_fields(uint64_t line, size_t fields, size_t columns, bool header) {
  return "CSV line " + std::to_string(line) + " has " + std::to_string(fields) +
         " fields, more than the " + std::to_string(columns) +
         (header ? " columns of the header" : " fields of the first line");
}

}  // namespace

struct CsvReader::State {
  State(InputFile file, const CsvOptions& options)
      : reader(std::move(file), options.delimiter, options.max_record_bytes),
        header(options.header),
        temporal(options.temporal) {}
  RecordReader reader;
  bool header;
  const parquet::TemporalValues* temporal;
  std::vector<std::string> names;
  std::vector<std::string_view> kinds;  // per column: its temporal kind, or empty
  std::string record;

  // The value of a cell of column `i`.
  Result<json::Value, std::string> cell(const CsvField& field, size_t i) const {
    std::string_view kind = i < kinds.size() ? kinds[i] : std::string_view();
    if (!kind.empty()) {
      // No text is no value of the kind, quoted ("") as writers that
      // quote every cell give a missing one, or not.
      if (field.text.empty()) return json::Value();
      if (!temporal) return json::Value(field.text);
      return temporal->from_text(kind, field.text);
    }
    auto v = csv_cell_value(field);
    if (!v.ok() || !temporal) return v;
    if (auto whole = parquet::restore_temporal_values(v.value(), *temporal))
      return *std::move(whole);
    return v;
  }
};

CsvReader::CsvReader(std::unique_ptr<State> s) : s_(std::move(s)) {}
CsvReader::CsvReader(CsvReader&&) noexcept = default;
CsvReader::~CsvReader() = default;

Result<CsvReader, std::string> CsvReader::open(const std::string& path, const CsvOptions& options,
                                               int opened) {
  auto file = InputFile::open(path, opened);
  if (!file.ok()) return err("failed to open file '" + path + "': " + file.error());
  auto s = std::make_unique<State>(std::move(file).value(), options);
  if (options.header) {
    uint64_t line = 0;
    auto got = s->reader.next(s->record, line);
    if (!got.ok()) return err("failed to read CSV header: " + got.error().text);
    if (!*got) return err(std::string("CSV file is empty"));
    for (CsvField& f : s->reader.fields()) {
      CsvColumnName column = csv_column_name(std::move(f.text));
      s->names.push_back(std::move(column.name));
      s->kinds.push_back(column.kind);
    }
    // Names as typed columns leave them: `born:date` beside `born` names
    // one property twice.
    if (auto twice = name_given_twice(s->names))
      return err(column_given_twice_text("CSV", path, *twice));
  }
  return CsvReader(std::move(s));
}

Result<void, std::string> CsvReader::next_rows(RowTable& out, size_t max_rows) {
  State& s = *s_;
  out.cells.clear();
  out.lines.clear();
  for (size_t rows = 0; rows < max_rows;) {
    uint64_t line = 0;
    auto got = s.reader.next(s.record, line);
    if (!got.ok()) return err(error_on_line(got.error()));
    if (!*got) break;
    if (is_blank(s.record)) continue;
    const std::vector<CsvField>& fields = s.reader.fields();
    if (s.names.empty()) {
      for (size_t i = 0; i < fields.size(); ++i) s.names.push_back("col" + std::to_string(i));
    }
    if (fields.size() > s.names.size())
      return err(too_many_fields(line, fields.size(), s.names.size(), s.header));
    for (size_t i = 0; i < s.names.size(); ++i) {
      if (i >= fields.size()) {
        out.cells.emplace_back();
        continue;
      }
      auto v = s.cell(fields[i], i);
      if (!v.ok()) return err(error_on_line({line, "column '" + s.names[i] + "': " + v.error()}));
      out.cells.push_back(std::move(v).value());
    }
    out.lines.push_back(line);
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
  } while (!part.cells.empty());
  table.names = std::move(part.names);
  return table;
}

}  // namespace dadavid::io
