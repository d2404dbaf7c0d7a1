// Fuzzes the JSON Lines input path with arbitrary bytes: every line through
// the row reader, then the whole input as a file (whose reader skips a
// byte-order mark at its start, and refuses a compressed file). Besides not
// crashing,
// leaking, hanging or overflowing the stack on deep nesting: a row is an
// object, a failure is one of the reader's messages, and the file reader
// agrees with the line-by-line reading.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "io/input_file.h"
#include "io/jsonl_file.h"
#include "memory_file.h"

using namespace dadavid;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool starts_with(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t rows = 0;
  std::string first_error;
  uint64_t n = 1;
  for (size_t start = 0; start < text.size(); ++n) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!is_valid_utf8(line)) {
      first_error = "error reading line " + std::to_string(n) + ": ";
      break;
    }
    auto row = io::jsonl_row(line, n);
    if (!row.ok()) {
      check(starts_with(row.error(), "JSON parse error on line " + std::to_string(n) + ": ") ||
            row.error() == "line " + std::to_string(n) + ": JSONL row must be a JSON object");
      first_error = row.error();
      break;
    }
    if (*row) {
      check((*row)->is_object());
      ++rows;
    }
  }

  MemoryFile file(data, size);
  if (!file.ok()) return 0;
  auto all = io::read_jsonl_file(file.path());
  // A compressed file is refused before its lines are read.
  if (io::compressed_format(std::string_view(reinterpret_cast<const char*>(data), size))) {
    check(!all.ok() && starts_with(all.error(), "failed to open file '") &&
          all.error().find("': it is compressed with ") != std::string::npos);
    return 0;
  }
  if (first_error.empty()) {
    check(all.ok() && all->size() == rows);
  } else {
    check(!all.ok() && starts_with(all.error(), first_error));
  }
  return 0;
}
