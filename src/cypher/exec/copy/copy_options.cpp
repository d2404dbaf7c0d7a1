// Reading the COPY options.
#include "cypher/exec/copy/copy_options.h"

#include <array>

#include "cypher/exec/statement/command_options.h"
#include "text/unicode_lower.h"

namespace dadavid::cypher {
namespace {

// The names `CommandOptions::evaluate` is given to accept. A CSV-only option has to stand in
// `kCsvOnly` as well, or a JSON Lines or Parquet file would take it without complaint.
constexpr std::array<std::string_view, 4> kOptions = {"header", "delimiter", "delim", "format"};
constexpr std::array<std::string_view, 3> kCsvOnly = {"header", "delimiter", "delim"};
constexpr std::array<std::string_view, 4> kFormats = {"csv", "jsonl", "ndjson", "parquet"};

// The length of the UTF-8 character that `s` begins with.
size_t first_character_size(std::string_view s) {
  // Unsigned, since a signed char would make a lead byte such as 0xC3 negative and every character
  // would count as one byte. `s` must not be empty.
  unsigned char c = static_cast<unsigned char>(s[0]);
  size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return std::min(len, s.size());
}

std::string_view file_extension(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  // No extension for "data.d/rows", whose dot is in a directory, nor for ".csv", where the dot
  // begins the name.
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

CopyFormat format_of_path(std::string_view path) {
  std::string_view ext = file_extension(path);
  if (ext == "parquet") return CopyFormat::Parquet;
  if (ext == "jsonl" || ext == "ndjson") return CopyFormat::JsonLines;
  return CopyFormat::Csv;
}

Result<CopyFormat, std::string> format_option(const CommandOptions& given,
                                              const std::string& path) {
  auto text = DADAVID_TRY(given.string("format"));
  // The path decides only when no format is given: 'csv' on "x.parquet" reads CSV.
  if (!text) return format_of_path(path);
  std::string lowered = text::unicode_lower(*text);
  if (lowered == "csv") return CopyFormat::Csv;
  if (lowered == "jsonl" || lowered == "ndjson") return CopyFormat::JsonLines;
  if (lowered == "parquet") return CopyFormat::Parquet;
  // The message gets the text as the user wrote it, not the lowered copy.
  return err(given.unknown_choice("format", *text, kFormats));
}

// A delimiter the reader can split at: one character that is neither the
// quote nor part of a line end.
Result<std::optional<std::string>, std::string> delimiter_option(const CommandOptions& given) {
  if (given.has("delimiter") && given.has("delim"))
    return err(std::string(given.command()) +
               ": options 'delimiter' and 'delim' both given; 'delim' is another name for "
               "'delimiter'");
  const char* key = given.has("delim") ? "delim" : "delimiter";
  auto text = DADAVID_TRY(given.string(key));
  if (!text) return text;
  const std::string& d = *text;
  // The empty test comes first because the size is read from the first byte. "ab" fails, its first
  // character being 1 byte of 2; "é" passes, 2 of 2.
  if (d.empty() || first_character_size(d) != d.size() || d == "\"" || d == "\n" || d == "\r")
    return err(given.wrong_value(key, "one character other than a double quote or a line break"));
  return text;
}

std::string_view format_name(CopyFormat f) {
  return f == CopyFormat::JsonLines ? "JSON Lines" : f == CopyFormat::Parquet ? "Parquet" : "CSV";
}

}  // namespace

Result<CopyOptions, std::string> read_copy_options(const core::GraphHandle& graph,
                                                   const std::optional<PropertyMap>& options,
                                                   const Value& params, const std::string& path) {
  auto given = DADAVID_TRY(CommandOptions::evaluate(graph, "COPY", options, params, kOptions));
  CopyOptions out;
  // The condition asks whether the option was given, not its value, so `header: false` still gets
  // stored.
  if (auto header = DADAVID_TRY(given.boolean("header"))) out.header = *header;
  if (auto delimiter = DADAVID_TRY(delimiter_option(given))) out.delimiter = std::move(*delimiter);
  out.format = DADAVID_TRY(format_option(given, path));
  // Runs after the format is settled, as the path may have chosen it. Being given is enough to
  // fail: `header: true` on a Parquet file is refused although it equals the default.
  if (out.format != CopyFormat::Csv) {
    for (std::string_view key : kCsvOnly)
      if (given.has(key))
        return err("COPY option '" + std::string(key) + "' applies to CSV files only; '" + path +
                   "' is read as " + std::string(format_name(out.format)));
  }
  return out;
}

}  // namespace dadavid::cypher
