// The JSON Lines file reader.
#include "io/jsonl_file.h"

#include "base/utf8.h"
#include "base/white_space.h"
#include "io/input_file.h"
#include "io/parquet/temporal_json.h"
#include "json/reader.h"

namespace dadavid::io {

// Turns a JSON Lines file into row objects, a batch at a time. `next_rows` pulls one line from the
// InputFile, checks that it is UTF-8 and passes it to `jsonl_row`, which parses it and demands an
// object. The state carries the file position and line count from one batch to the next, and
// `read_jsonl_file` repeats the batches until one comes back empty.
Result<std::optional<json::Value>, std::string> jsonl_row(std::string_view line, uint64_t n) {
  if (trim_unicode_white_space(line).empty()) return std::optional<json::Value>();
  // A key given twice would keep only its later value: the row is refused.
  json::ReadOptions options;
  options.refuse_duplicate_keys = true;
  auto parsed = json::read_json(line, options);
  if (!parsed.ok())
    return err("JSON parse error on line " + std::to_string(n) + ": " + parsed.error().text());
  if (!parsed->is_object())
    return err("line " + std::to_string(n) + ": JSONL row must be a JSON object");
  return std::optional<json::Value>(std::move(parsed).value());
}

struct JsonlReader::State {
  InputFile file;
  JsonlOptions options;
  std::string line;
  uint64_t n = 0;  // lines read
};

JsonlReader::JsonlReader(std::unique_ptr<State> s) : s_(std::move(s)) {}
JsonlReader::JsonlReader(JsonlReader&&) noexcept = default;
JsonlReader::~JsonlReader() = default;

Result<JsonlReader, std::string> JsonlReader::open(const std::string& path, int opened,
                                                   const JsonlOptions& options) {
  auto file = InputFile::open(path, opened);
  if (!file.ok()) return err("failed to open file '" + path + "': " + file.error());
  return JsonlReader(std::unique_ptr<State>(new State{std::move(file).value(), options, {}, 0}));
}

Result<void, std::string> JsonlReader::next_rows(std::vector<json::Value>& out, size_t max_rows,
                                                 std::vector<uint64_t>* lines) {
  State& s = *s_;
  out.clear();
  if (lines) lines->clear();
  while (out.size() < max_rows) {
    // `append_line` adds to what the string holds and counts that against the limit, so the
    // previous line has to go first.
    s.line.clear();
    auto got = s.file.append_line(s.line, s.options.max_line_bytes);
    const uint64_t n = s.n + 1;
    auto read_error = [&](const std::string& text) {
      return "error reading line " + std::to_string(n) + ": " + text;
    };
    if (!got.ok()) return err(read_error(got.error()));
    if (!*got) break;
    s.n = n;
    if (auto bad = utf8_error(s.line)) return err(read_error(*bad));
    auto row = DADAVID_TRY(jsonl_row(s.line, n));
    // A blank line keeps its number but takes no place in the batch, so with `max_rows` above 0 an
    // empty batch means the end of the file.
    if (!row) continue;
    if (s.options.temporal)
      if (auto whole = parquet::restore_temporal_members(*row, *s.options.temporal))
        row = std::move(whole);
    out.push_back(std::move(*row));
    if (lines) lines->push_back(n);
  }
  return {};
}

Result<std::vector<json::Value>, std::string> read_jsonl_file(const std::string& path,
                                                              const JsonlOptions& options) {
  JsonlReader reader = DADAVID_TRY(JsonlReader::open(path, -1, options));
  std::vector<json::Value> rows, part;
  do {
    // 150,000 rows arrive as 65,536, 65,536 and 18,928, then an empty batch ends the loop.
    DADAVID_TRY(reader.next_rows(part, size_t{1} << 16));
    rows.insert(rows.end(), std::make_move_iterator(part.begin()),
                std::make_move_iterator(part.end()));
  } while (!part.empty());
  return rows;
}

}  // namespace dadavid::io
