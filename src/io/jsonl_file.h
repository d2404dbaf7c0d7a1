// Reading a whole JSON Lines file: one JSON object per line, blank lines
// skipped (a byte-order mark before the first line is no part of it,
// input_file.h). Lines are bounded in length and values in nesting depth
// (the row object is a property map, json/value_depth.h), so no line can
// exhaust memory or the stack. An object naming a key twice, at any
// depth, is refused as a parse error ("key 'name' given twice"): keeping one
// of the two values would drop the other unseen. The short forms of
// temporal values become whole values (io/parquet/temporal_json.h).
//
// The messages are the loader's own: "failed to open file '<path>': ...",
// "error reading line <n>: ...", "JSON parse error on line <n>: ...",
// "line <n>: JSONL row must be a JSON object".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "io/input_file.h"
#include "io/parquet/temporal_values.h"
#include "json/value.h"

namespace dadavid::io {

struct JsonlOptions {
  // The engine's temporal values, for the short forms; without it they stay
  // the maps they are.
  const parquet::TemporalValues* temporal = nullptr;
  size_t max_line_bytes = kMaxLineBytes;
};

// A JSON Lines file read a number of rows at a time.
class JsonlReader {
 public:
  // `opened`: a descriptor of the file the caller holds (base/open_input.h).
  static Result<JsonlReader, std::string> open(const std::string& path, int opened = -1,
                                               const JsonlOptions& options = {});
  JsonlReader(JsonlReader&&) noexcept;
  ~JsonlReader();

  // Replaces `out` with the next rows, at most `max_rows`; none at the end.
  // `lines`, when given, is replaced with the line number of each row.
  Result<void, std::string> next_rows(std::vector<json::Value>& out, size_t max_rows,
                                      std::vector<uint64_t>* lines = nullptr);

 private:
  struct State;
  explicit JsonlReader(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

// The whole file at once.
Result<std::vector<json::Value>, std::string> read_jsonl_file(const std::string& path,
                                                              const JsonlOptions& options = {});

// One line (without its line end) as a row: nothing when blank, else the
// object, or the message for line `n`.
Result<std::optional<json::Value>, std::string> jsonl_row(std::string_view line, uint64_t n);

}  // namespace dadavid::io
