// Encoding a JSON value as a property blob and decoding a blob back.
//
// Both directions recurse once per level of nesting and both stop at the
// depth budget of the reader (the 1023 levels of json/value_depth.h), so the
// recursion is bounded and the encoder never writes a blob the decoder would
// refuse.
#include <algorithm>

#include "core/msgpack/decoder.h"
#include "core/msgpack/encoder.h"
#include "core/store/records.h"
#include "json/value_depth.h"

#include "base/utf8.h"

namespace dadavid::core {

namespace {

using json::Kind;
using json::Value;
using msgpack::DecodeError;
using msgpack::EncodeError;
using msgpack::Item;
using msgpack::Reader;
using msgpack::Type;

constexpr std::string_view kAnyValue = "any valid JSON value";

// ---- Encoding ----

Result<void, EncodeError> write_value(const Value& v, std::string& out, int budget);

Result<void, EncodeError> enter(int& budget) {
  if (budget <= 1)
    return err(EncodeError{"depth limit exceeded: " + json::value_depth_limit_text()});
  --budget;
  return {};
}

Result<void, EncodeError> write_string(std::string_view s, std::string& out) {
  if (!msgpack::write_str(out, s)) return err(msgpack::length_error(s.size()));
  return {};
}

Result<void, EncodeError> write_array(const json::Items& items, std::string& out, int budget) {
  DADAVID_TRY(enter(budget));
  if (!msgpack::write_array_header(out, items.size()))
    return err(msgpack::length_error(items.size()));
  for (const Value& item : items) DADAVID_TRY(write_value(item, out, budget));
  return {};
}

// Members are kept sorted by key, so walking them in order writes the keys
// in ascending bytewise order.
Result<void, EncodeError> write_object(const json::Members& members, std::string& out, int budget) {
  DADAVID_TRY(enter(budget));
  if (!msgpack::write_map_header(out, members.size()))
    return err(msgpack::length_error(members.size()));
  for (const json::Member& m : members) {
    DADAVID_TRY(write_string(m.key, out));
    DADAVID_TRY(write_value(m.value, out, budget));
  }
  return {};
}

Result<void, EncodeError> write_value(const Value& v, std::string& out, int budget) {
  switch (v.kind()) {
    case Kind::Null:
      msgpack::write_nil(out);
      return {};
    case Kind::Bool:
      msgpack::write_bool(out, v.as_bool());
      return {};
    case Kind::U64:
      msgpack::write_uint(out, v.as_u64());
      return {};
    case Kind::I64:
      msgpack::write_int(out, v.as_i64());
      return {};
    case Kind::F64:
      msgpack::write_f64(out, v.as_f64());
      return {};
    case Kind::String:
      return write_string(v.as_string(), out);
    case Kind::Array:
      return write_array(v.as_array(), out, budget);
    case Kind::Object:
      return write_object(v.as_object(), out, budget);
  }
  return {};
}

// ---- Decoding ----

// Each reader fills a slot in place (an element of its container, or the
// caller's value): values returned inside results are copied through memory,
// which costs more than the rest of reading a small blob.
Result<void, DecodeError> read_value(Reader& r, const Item& head, Value& out);

// Strings and keys must be UTF-8, as every text of a JSON value is.
[[gnu::cold]] DecodeError not_utf8(const Item& it) {
  return msgpack::invalid_value(it, kAnyValue);
}

Result<void, DecodeError> read_array(Reader& r, uint64_t n, Value& out) {
  DADAVID_TRY(r.enter());
  json::Items items;
  // Every element takes at least one byte: a forged count reserves no more
  // than the input could hold.
  items.reserve(static_cast<size_t>(std::min<uint64_t>(n, r.remaining())));
  for (uint64_t k = 0; k < n; ++k) {
    Item head;
    DADAVID_TRY(r.next(head));
    DADAVID_TRY(read_value(r, head, items.emplace_back()));
  }
  r.leave();
  out = Value::array(std::move(items));
  return {};
}

Result<void, DecodeError> read_map(Reader& r, uint64_t n, Value& out) {
  DADAVID_TRY(r.enter());
  json::Members members;
  members.reserve(static_cast<size_t>(std::min<uint64_t>(n, r.remaining() / 2)));
  // Blobs written by this system have their keys sorted and unique; only
  // other writers' maps need the sort (which also lets the last of two
  // equal keys win).
  bool sorted = true;
  for (uint64_t k = 0; k < n; ++k) {
    Item key;
    DADAVID_TRY(r.next(key));
    if (key.type != Type::Str) return err(msgpack::invalid_type(key, "a string key"));
    if (!is_valid_utf8(key.bytes)) return err(not_utf8(key));
    if (sorted && !members.empty() && !(std::string_view(members.back().key) < key.bytes))
      sorted = false;
    json::Member& m = members.emplace_back();
    m.key.assign(key.bytes);
    Item head;
    DADAVID_TRY(r.next(head));
    DADAVID_TRY(read_value(r, head, m.value));
  }
  r.leave();
  out = sorted ? Value::object_sorted(std::move(members)) : Value::object(std::move(members));
  return {};
}

Result<void, DecodeError> read_value(Reader& r, const Item& head, Value& out) {
  switch (head.type) {
    case Type::Nil:
      return {};  // the slot is null already
    case Type::Bool:
      out = Value(head.b);
      return {};
    case Type::UInt:
      out = Value(static_cast<unsigned long long>(head.u));
      return {};
    case Type::Int:
      out = Value(static_cast<long long>(head.i));
      return {};
    case Type::F32:
    case Type::F64:
      out = Value(head.f);
      return {};
    case Type::Str:
      if (!is_valid_utf8(head.bytes)) return err(not_utf8(head));
      out = Value(head.bytes);
      return {};
    case Type::Array:
      return read_array(r, head.u, out);
    case Type::Map:
      return read_map(r, head.u, out);
    case Type::Bin:
    case Type::Ext:
    case Type::Reserved:
      break;
  }
  return err(msgpack::invalid_type(head, kAnyValue));
}

}  // namespace

Result<void, EncodeError> append_props(const Value& value, std::string& out) {
  return msgpack::guard_allocation(
      [&] { return write_value(value, out, msgpack::Reader::kDepthBudget); });
}

Result<std::string, EncodeError> encode_props(const Value& value) {
  std::string out;
  out.reserve(64);  // most property maps fit; saves the first regrowths
  DADAVID_TRY(append_props(value, out));
  return out;
}

Result<Value, DecodeError> decode_props(std::string_view blob) {
  Reader r(blob);
  Item head;
  DADAVID_TRY(r.next(head));
  Value v;
  DADAVID_TRY(read_value(r, head, v));
  return v;
}

}  // namespace dadavid::core
