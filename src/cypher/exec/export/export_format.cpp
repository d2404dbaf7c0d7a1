// Format selection, file names and COPY lines of an export.
#include "cypher/exec/export/export_format.h"

#include <array>

#include "cypher/exec/statement/command_options.h"
#include "text/unicode_lower.h"

namespace dadavid::cypher {
namespace {

std::string_view extension(ExportFormat format) {
  // Jsonl leaves the switch for the return below, so a value outside the enumerators ends in a
  // return as well.
  switch (format) {
    case ExportFormat::Csv:
      return "csv";
    case ExportFormat::Parquet:
      return "parquet";
    case ExportFormat::Jsonl:
      break;
  }
  return "jsonl";
}

std::string copy_line(ExportFormat format, ExportKind kind) {
  // The quote opened here is closed by whichever case adds the options: Edges with Parquet gives
  // COPY edges FROM 'edges.parquet' WITH {format: 'parquet'};
  std::string line = kind == ExportKind::Nodes ? "COPY nodes FROM '" : "COPY edges FROM '";
  line += export_file_name(format, kind);
  switch (format) {
    case ExportFormat::Csv:
      line += "' WITH {format: 'csv', header: true, delimiter: ','};\n";
      break;
    case ExportFormat::Parquet:
      line += "' WITH {format: 'parquet'};\n";
      break;
    case ExportFormat::Jsonl:
      line += "' WITH {format: 'jsonl'};\n";
      break;
  }
  return line;
}

}  // namespace

Result<ExportFormat, std::string> export_format_option(const core::GraphHandle& graph,
                                                       const std::optional<PropertyMap>& options,
                                                       const Value& params) {
  constexpr std::array<std::string_view, 1> kOptions = {"format"};
  constexpr std::array<std::string_view, 3> kFormats = {"csv", "jsonl", "parquet"};
  auto given =
      DADAVID_TRY(CommandOptions::evaluate(graph, "EXPORT DATABASE", options, params, kOptions));
  auto text = DADAVID_TRY(given.string("format"));
  if (!text) return ExportFormat::Jsonl;
  // Only the comparison uses the lowered text, so 'CSV' selects Csv while a refused value goes to
  // the message as it was written.
  std::string lowered = text::unicode_lower(*text);
  if (lowered == "csv") return ExportFormat::Csv;
  if (lowered == "parquet") return ExportFormat::Parquet;
  if (lowered == "jsonl") return ExportFormat::Jsonl;
  return err(given.unknown_choice("format", *text, kFormats));
}

// run_export() creates the data file under this name and copy_line() puts it into the script; both
// must take it from here, or the script would name a file that does not exist.
std::string export_file_name(ExportFormat format, ExportKind kind) {
  std::string name = kind == ExportKind::Nodes ? "nodes." : "edges.";
  name += extension(format);
  return name;
}

std::string export_copy_script(ExportFormat format) {
  // Nodes come first because the edge rows refer to them as endpoints.
  return copy_line(format, ExportKind::Nodes) + copy_line(format, ExportKind::Edges);
}

}  // namespace dadavid::cypher
