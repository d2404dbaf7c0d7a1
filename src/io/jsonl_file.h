// Reading a whole JSON Lines file: one JSON object per line, blank lines
// skipped. Lines are bounded in length and values in nesting depth, so no
// line can exhaust memory or the stack.
//
// The messages are the loader's own: "failed to open file '<path>': ...",
// "error reading line <n>: ...", "JSON parse error on line <n>: ...",
// "line <n>: JSONL row must be a JSON object".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/value.h"

namespace dadavid::io {

Result<std::vector<json::Value>, std::string> read_jsonl_file(const std::string& path);

// One line (without its line end) as a row: nothing when blank, else the
// object, or the message for line `n`.
Result<std::optional<json::Value>, std::string> jsonl_row(std::string_view line, uint64_t n);

}  // namespace dadavid::io
