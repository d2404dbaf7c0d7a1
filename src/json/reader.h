// Reads JSON text into a `Value`: exactly one value, optionally surrounded by
// JSON whitespace (space, tab, line feed, carriage return), nested at most
// `ReadOptions::max_depth` arrays and objects deep (by default the limit of
// every value the database takes in, value_depth.h). Strings must be valid
// UTF-8; a member key given twice keeps its later value, unless the caller
// asks for such an object to be refused.
//
// Errors carry the 1-based line and column of the last byte consumed when the
// fault was found (the offending byte itself, or the last byte of the text
// when the text ended too early). Lines are counted by line feeds and columns
// in bytes; a fault right after a line feed is at column 0 of the next line.
//
// Not here: writing JSON text (writer.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"
#include "json/value_depth.h"

namespace dadavid::json {

struct ReadError {
  std::string description;
  std::optional<size_t> line, column;
  // The text nested deeper than the reader's limit ("recursion limit
  // exceeded: more than N nested arrays and objects"); a caller that would
  // take text that is not JSON as a string must refuse this one instead.
  bool too_deep = false;

  // The description, followed by " at line L column C" when the error has a
  // position.
  std::string text() const;
};

struct ReadOptions {
  // Arrays and objects nested inside one another, the outermost counting as
  // one. Opening one more fails with "recursion limit exceeded: ...".
  size_t max_depth = kMaxValueDepth;
  // An object, at any depth, naming one key twice fails with "key '<key>'
  // given twice" (at its closing brace) instead of keeping the later value:
  // for rows of a file, where the earlier value would be lost unseen.
  bool refuse_duplicate_keys = false;
};

Result<Value, ReadError> read_json(std::string_view text, ReadOptions options = {});

}  // namespace dadavid::json
