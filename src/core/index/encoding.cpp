// Index value encoding and key builders.
#include "core/index/encoding.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "base/bytes.h"
#include "json/writer.h"

namespace dadavid::core {

namespace {

constexpr double kTwo63 = 9223372036854775808.0;

uint64_t order_word(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  return (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63);
}

// The exact integer value of a float, or nothing. Range-checked before the
// cast: converting NaN, infinities or 2^63 to int64 is undefined.
std::optional<int64_t> float_integer(double d) {
  if (!(d >= -kTwo63 && d <= kTwo63) || std::trunc(d) != d) return std::nullopt;
  if (d == kTwo63) return INT64_MAX;  // saturates
  return static_cast<int64_t>(d);
}

void append_number(double as_double, std::optional<int64_t> exact, std::string& out) {
  out.push_back('\x03');
  append_be64(out, order_word(as_double));
  append_be64(out, exact ? static_cast<uint64_t>(*exact) ^ (uint64_t{1} << 63) : 0);
}

// The double an infinity marker map ({"__type__": "__Infinity__"} or
// "__-Infinity__", nothing else in it) stands for.
std::optional<double> infinity_marker_value(const json::Value& v) {
  if (v.size() != 1) return std::nullopt;
  const json::Value* m = v.marker();
  if (!m || !m->is_string()) return std::nullopt;
  if (m->as_string() == "__Infinity__") return std::numeric_limits<double>::infinity();
  if (m->as_string() == "__-Infinity__") return -std::numeric_limits<double>::infinity();
  return std::nullopt;
}

}  // namespace

bool append_index_value(const json::Value& v, std::string& out) {
  switch (v.kind()) {
    case json::Kind::Null:
      out.push_back('\x00');
      return true;
    case json::Kind::Bool:
      out.push_back(v.as_bool() ? '\x02' : '\x01');
      return true;
    case json::Kind::U64: {
      uint64_t u = v.as_u64();
      auto d = static_cast<double>(u);
      if (u <= static_cast<uint64_t>(INT64_MAX))
        append_number(d, static_cast<int64_t>(u), out);
      else
        append_number(d, float_integer(d), out);
      return true;
    }
    case json::Kind::I64:
      append_number(static_cast<double>(v.as_i64()), v.as_i64(), out);
      return true;
    case json::Kind::F64:
      append_number(v.as_f64(), float_integer(v.as_f64()), out);
      return true;
    case json::Kind::String: {
      std::string_view s = v.as_string();
      if (s.size() > kMaxIndexedStringBytes) return false;
      out.push_back('\x04');
      out.append(s);
      out.push_back('\x00');
      return true;
    }
    case json::Kind::Object:
      // An infinity is stored as its marker map but compares as the IEEE
      // number, so it sits in the index among the numbers, at either end,
      // where range and equality seeks on numbers find it.
      if (auto inf = infinity_marker_value(v)) {
        append_number(*inf, std::nullopt, out);
        return true;
      }
      return false;
    case json::Kind::Array:
      return false;
  }
  return false;
}

std::optional<std::string> encode_index_value(const json::Value& v) {
  std::string out;
  if (!append_index_value(v, out)) return std::nullopt;
  return out;
}

std::string prop_index_prefix(uint32_t owner_id, uint32_t prop_key_id, std::string_view encoded) {
  std::string key;
  key.reserve(8 + encoded.size() + 8);
  append_be32(key, owner_id);
  append_be32(key, prop_key_id);
  key.append(encoded);
  return key;
}

std::string node_prop_index_key(uint32_t label_id, uint32_t prop_key_id, std::string_view encoded,
                                uint64_t node_id) {
  std::string key = prop_index_prefix(label_id, prop_key_id, encoded);
  append_be64(key, node_id);
  return key;
}

std::string edge_prop_index_key(uint32_t type_id, uint32_t prop_key_id, std::string_view encoded,
                                uint64_t edge_id) {
  return node_prop_index_key(type_id, prop_key_id, encoded, edge_id);
}

json::Value index_scalar_to_value(const IndexScalar& s) {
  if (auto* b = std::get_if<bool>(&s)) return json::Value(*b);
  if (auto* i = std::get_if<int64_t>(&s)) return json::Value(*i);
  if (auto* d = std::get_if<double>(&s)) return std::isfinite(*d) ? json::Value(*d) : json::Value();
  return json::Value(std::get<std::string>(s));
}

std::string json_value_to_string(const json::Value& v) {
  return json::to_json(v);
}

}  // namespace dadavid::core
