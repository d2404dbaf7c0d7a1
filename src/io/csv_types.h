// Typed CSV columns. A header name that ends in ':' and the name of a
// temporal constructor of the query language (`born:date`, `at:datetime`,
// `took:duration`) names a column (`born`) whose cells are the display
// texts of values of that kind (2016-08-10): other tools read such text as
// dates and times by themselves, and a load knows what to make of it.
// The suffixes: date, time, localtime, datetime, localdatetime, duration.
#pragma once

#include <string>
#include <string_view>

namespace dadavid::io {

struct CsvColumnName {
  std::string name;
  std::string_view kind;  // the temporal kind ("Date", ...), or empty
};

// A header name read as the column's name and kind.
CsvColumnName csv_column_name(std::string header_name);

// The suffix of a kind ("date" for "Date"), or empty when it has none.
std::string_view csv_type_suffix(std::string_view kind);

// Whether a column named `name` without a type would be read as typed: its
// name ends in one of the suffixes.
bool csv_name_reads_as_typed(std::string_view name);

}  // namespace dadavid::io
