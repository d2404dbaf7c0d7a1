// The order-preserving value encoding of the property indexes and the key
// layout of `node_prop_idx` and `edge_prop_idx`.
//
// An encoding is a tag byte and a payload; bytewise order of encodings is
// value order: null (00) < false (01) < true (02) < numbers (03) < strings (04).
//   number: 03, an 8-byte order word (the value as a double, sign-flipped so
//           that bytes sort numerically), then an 8-byte integer word (the
//           exact integer, sign bit inverted; 0 when there is none) which
//           orders integers that round to one double. 1 and 1.0 encode alike.
//   string: 04, the UTF-8 bytes (at most 480), then 00.
// Arrays, objects and longer strings have no encoding.
//
// Key: [owner id u32 BE][property key id u32 BE][encoding][item id u64 BE],
// where the owner is a label (nodes) or a relationship type (edges).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json/value.h"

namespace dadavid::core {

inline constexpr size_t kMaxIndexedStringBytes = 480;

std::optional<std::string> encode_index_value(const json::Value& v);
// The same appended to `out`; false (and `out` unchanged) for a value
// without an encoding.
bool append_index_value(const json::Value& v, std::string& out);

std::string node_prop_index_key(uint32_t label_id, uint32_t prop_key_id, std::string_view encoded,
                                uint64_t node_id);
std::string edge_prop_index_key(uint32_t type_id, uint32_t prop_key_id, std::string_view encoded,
                                uint64_t edge_id);
// The [owner][property] prefix, and the same followed by an encoding.
std::string prop_index_prefix(uint32_t owner_id, uint32_t prop_key_id,
                              std::string_view encoded = {});

// A value that an index lookup asks for.
using IndexScalar = std::variant<bool, int64_t, double, std::string>;
json::Value index_scalar_to_value(const IndexScalar& s);

// Compact JSON text of a value, as violation messages show it.
std::string json_value_to_string(const json::Value& v);

}  // namespace dadavid::core
