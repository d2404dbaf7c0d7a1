// The JSON Lines file reader.
#include "io/jsonl_file.h"

#include "base/utf8.h"
#include "base/white_space.h"
#include "io/input_file.h"
#include "json/reader.h"

namespace dadavid::io {

Result<std::optional<json::Value>, std::string> jsonl_row(std::string_view line, uint64_t n) {
  if (trim_unicode_white_space(line).empty()) return std::optional<json::Value>();
  auto parsed = json::read_json(line);
  if (!parsed.ok())
    return err("JSON parse error on line " + std::to_string(n) + ": " + parsed.error().text());
  if (!parsed->is_object())
    return err("line " + std::to_string(n) + ": JSONL row must be a JSON object");
  return std::optional<json::Value>(std::move(parsed).value());
}

Result<std::vector<json::Value>, std::string> read_jsonl_file(const std::string& path) {
  auto file = InputFile::open(path);
  if (!file.ok()) return err("failed to open file '" + path + "': " + file.error());
  std::vector<json::Value> rows;
  std::string line;
  for (uint64_t n = 1;; ++n) {
    line.clear();
    auto got = file->append_line(line);
    auto read_error = [&](const std::string& text) {
      return "error reading line " + std::to_string(n) + ": " + text;
    };
    if (!got.ok()) return err(read_error(got.error()));
    if (!*got) break;
    if (auto bad = utf8_error(line)) return err(read_error(*bad));
    auto row = DADAVID_TRY(jsonl_row(line, n));
    if (row) rows.push_back(std::move(*row));
  }
  return rows;
}

}  // namespace dadavid::io
