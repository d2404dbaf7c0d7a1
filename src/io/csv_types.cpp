// Typed CSV column names (see csv_types.h).
#include "io/csv_types.h"

#include <array>
#include <utility>

namespace dadavid::io {

namespace {

// One table serves both directions: reading takes what follows a header's last ':' and looks it up
// as a suffix, writing looks a kind up to get its suffix. The match is exact, case included, and
// the views returned point at the table's literals, so they outlive the header name they were
// found for.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kSuffixes = {{
    {"date", "Date"},
    {"time", "Time"},
    {"localtime", "LocalTime"},
    {"datetime", "DateTime"},
    {"localdatetime", "LocalDateTime"},
    {"duration", "Duration"},
}};

// The kind the suffix after the last ':' names, or empty.
std::string_view kind_of_suffix(std::string_view name, size_t& colon) {
  colon = name.rfind(':');
  if (colon == std::string_view::npos) return {};
  std::string_view suffix = name.substr(colon + 1);
  for (const auto& [s, kind] : kSuffixes)
    if (s == suffix) return kind;
  return {};
}

}  // namespace

CsvColumnName csv_column_name(std::string header_name) {
  size_t colon;
  std::string_view kind = kind_of_suffix(header_name, colon);
  if (kind.empty()) return {std::move(header_name), {}};
  // Only the last ':' splits: `a:b:date` has it at 3, which leaves the name `a:b` with kind
  // `Date`.
  header_name.resize(colon);
  return {std::move(header_name), kind};
}

std::string_view csv_type_suffix(std::string_view kind) {
  for (const auto& [s, k] : kSuffixes)
    if (k == kind) return s;
  return {};
}

bool csv_name_reads_as_typed(std::string_view name) {
  size_t colon;
  return !kind_of_suffix(name, colon).empty();
}

}  // namespace dadavid::io
