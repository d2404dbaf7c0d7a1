// Fuzzes the CSV input path with arbitrary bytes: the first byte picks the
// delimiter and whether there is a header, the rest is a whole file read
// by the record reader (a byte-order mark, quoted fields over lines, quotes
// inside unquoted fields, line ends, UTF-8 checks, rows wider than the
// header, repeated column names, compressed files), split and typed.
// Besides not crashing, leaking or hanging: every table is rectangular with
// names of its own, a failure is one of the reader's messages, and
// splitting a record gives one field more than the delimiters outside
// quotes, a quote opening quotes only where a field begins.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/white_space.h"
#include "io/csv_file.h"
#include "io/csv_values.h"
#include "io/input_file.h"
#include "memory_file.h"

using namespace dadavid;

namespace {

constexpr std::string_view kDelimiters[] = {",", ";", "\t", "|", " ", "\xC2\xA7"};

void check(bool condition) {
  if (!condition) std::abort();
}

bool starts_with(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// Delimiters outside quotes, counted byte by byte: a quote opens quotes
// only where nothing but white space precedes it in its field.
size_t delimiters_outside_quotes(std::string_view record, std::string_view delimiter) {
  size_t count = 0;
  bool in_quotes = false, field_start = true;
  for (size_t i = 0; i < record.size();) {
    if (in_quotes) {
      if (record[i] == '"' && i + 1 < record.size() && record[i + 1] == '"') {
        i += 2;
      } else {
        in_quotes = record[i] != '"';
        ++i;
      }
    } else if (record.compare(i, delimiter.size(), delimiter) == 0) {
      ++count;
      field_start = true;
      i += delimiter.size();
    } else if (field_start && record[i] == '"') {
      in_quotes = true;
      field_start = false;
      ++i;
    } else if (size_t space = field_start ? white_space_detail::space_at(record, i) : 0) {
      i += space;
    } else {
      field_start = false;
      ++i;
    }
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::string_view delimiter = kDelimiters[(mode >> 1) % std::size(kDelimiters)];
  std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

  // The splitter and typer on the bytes as one record.
  auto fields = io::csv_split_line(body, delimiter);
  check(fields.size() == delimiters_outside_quotes(body, delimiter) + 1);
  for (const io::CsvField& f : fields) {
    auto v = io::csv_cell_value(f);
    if (!v.ok()) {
      check(starts_with(v.error(), "value nested too deep: "));
      continue;
    }
    if (!f.quoted && f.text.empty()) check(v->is_null());
  }

  // The whole-file reader.
  MemoryFile file(data + 1, size - 1);
  if (!file.ok()) return 0;
  io::CsvOptions options;
  options.header = (mode & 1) != 0;
  options.delimiter = std::string(delimiter);
  auto table = io::read_csv_file(file.path(), options);
  const bool compressed = io::compressed_format(body) != nullptr;
  if (!table.ok()) {
    const std::string& e = table.error();
    if (compressed) {
      check(starts_with(e, "failed to open file '") &&
            e.find("': it is compressed with ") != std::string::npos);
      return 0;
    }
    check(e == "CSV file is empty" || starts_with(e, "failed to read CSV header: ") ||
          starts_with(e, "error reading CSV line ") || starts_with(e, "CSV line ") ||
          (options.header && starts_with(e, "CSV file '") &&
           e.find("' twice; each column needs a name of its own") != std::string::npos));
    return 0;
  }
  check(!compressed);
  check(table->names.empty() ? table->cells.empty()
                             : table->cells.size() % table->names.size() == 0);
  // No name is given twice: a row keeps one value per name.
  check(!io::name_given_twice(table->names));
  return 0;
}
