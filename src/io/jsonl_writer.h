// The JSON Lines line of an export row: one compact JSON object (no spaces,
// no line breaks inside: control characters in strings are escaped) with its
// keys in ascending byte order, then a line feed.
//
// A row is a few fixed members (the id and labels of a node, the endpoints
// and type of a relationship) merged with the record's property map. The
// line is written straight from the two, without building the row object.
// Temporal values go out in their short form (io/parquet/temporal_json.h).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "io/parquet/temporal_values.h"
#include "json/value.h"

namespace dadavid::io {

// A member already written out: `text` is `"key":value`, for `key`.
struct FixedMember {
  std::string_view key;
  std::string_view text;
};

// Appends the line. `fixed` is in ascending key order and shares no key with
// `props` (a map, or any other value, which then adds no members). Fails
// for a property JSON text cannot carry back, "its property '<key>' ...".
Result<void, std::string> append_jsonl_row(std::string& out, std::span<const FixedMember> fixed,
                                           const json::Value& props,
                                           const parquet::TemporalValues& temporal);

}  // namespace dadavid::io
