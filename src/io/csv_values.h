// How one CSV record becomes fields, and the fields a row: the splitting of
// a record at its delimiter with double-quote quoting, the typing of each
// cell's text (integers, floats, Booleans, JSON lists and maps, strings;
// quoted text is never a number), and the row of a record under its column
// names.
//
// A record is one line of the file, or several when a quoted field holds
// line breaks; splitting treats the breaks inside quotes as text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace dadavid::io {

struct CsvField {
  std::string text;  // without the quotes of the syntax; "" inside quotes is one "
  bool quoted = false;
};

// The fields of `record` in order, never none: n delimiters outside quotes
// give n + 1 fields. `delimiter` is one UTF-8 character. Unquoted texts are
// trimmed of White_Space; quoted ones stay whole, characters outside the
// quotes included. A quote left open runs to the end of the record.
std::vector<CsvField> csv_split_line(std::string_view record, std::string_view delimiter);
// The same into `out`, reusing its fields' storage.
void csv_split_line(std::string_view record, std::string_view delimiter,
                    std::vector<CsvField>& out);

// The value of one cell's text by the first rule that applies. Integers
// cover -2^63 to 2^64 - 1; a quoted text that is the JSON string literal of
// a string the export had to escape (csv_writer.h) is that string.
json::Value csv_cell_value(const CsvField& field);

// The row of one record: the value of the i-th field under the i-th name
// (null past the last field; fields past the last name are dropped; of two
// equal names the later column wins), as a map.
json::Value csv_row(const std::vector<CsvField>& fields, const std::vector<std::string>& names);

}  // namespace dadavid::io
