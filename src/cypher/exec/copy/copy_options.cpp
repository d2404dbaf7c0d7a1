// Reading the COPY options.
#include "cypher/exec/copy/copy_options.h"

#include "cypher/eval/eval_expr.h"
#include "text/unicode_lower.h"

namespace dadavid::cypher {
namespace {

// The option's value, or nothing when absent or failing to evaluate.
std::optional<Value> option_value(const core::GraphHandle& graph, const PropertyMap& options,
                                  std::string_view name, const Value& params) {
  const Expr* e = options.find(name);
  if (!e) return std::nullopt;
  auto v = eval_expr_bindings(graph, Bindings{}, *e, params);
  if (!v.ok()) return std::nullopt;
  return std::move(v).value();
}

// The first UTF-8 character of `s`.
std::string first_character(std::string_view s) {
  size_t len = 1;
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c >= 0xF0) {
    len = 4;
  } else if (c >= 0xE0) {
    len = 3;
  } else if (c >= 0xC0) {
    len = 2;
  }
  return std::string(s.substr(0, std::min(len, s.size())));
}

std::string_view file_extension(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace

CopyOptions read_copy_options(const core::GraphHandle& graph,
                              const std::optional<PropertyMap>& options, const Value& params) {
  CopyOptions out;
  if (!options) return out;
  if (auto v = option_value(graph, *options, "header", params); v && v->is_bool())
    out.header = v->as_bool();
  // `delim` stands in only when no `delimiter` key is written at all.
  std::string_view delimiter_key = options->find("delimiter") ? "delimiter" : "delim";
  if (auto v = option_value(graph, *options, delimiter_key, params); v && v->is_string()) {
    std::string_view s = v->as_string();
    if (!s.empty()) out.delimiter = first_character(s);
  }
  if (auto v = option_value(graph, *options, "format", params); v && v->is_string())
    out.format = text::unicode_lower(v->as_string());
  return out;
}

CopyFormat choose_copy_format(const CopyOptions& options, const std::string& path) {
  if (options.format) {
    if (*options.format == "jsonl") return CopyFormat::JsonLines;
    if (*options.format == "parquet") return CopyFormat::Parquet;
    return CopyFormat::Csv;
  }
  std::string_view ext = file_extension(path);
  if (ext == "parquet") return CopyFormat::Parquet;
  if (ext == "jsonl" || ext == "ndjson") return CopyFormat::JsonLines;
  return CopyFormat::Csv;
}

}  // namespace dadavid::cypher
