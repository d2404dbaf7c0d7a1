// Key texts, value texts and the row key.
#include "cypher/value/keys.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "cypher/value/float_text.h"
#include "cypher/value/runtime_value.h"
#include "json/writer.h"

namespace dadavid::cypher {
namespace {

template <class Int>
void append_integer(std::string& out, Int v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// A whole float in [-2^63, 2^64) is written as its exact integer, so that it
// shares a key with the integer of the same value (2^63 with the unsigned
// 2^63, 1e19 with the unsigned 10^19) and never with a neighbouring one.
bool append_whole_float(std::string& out, double x) {
  if (x < -9223372036854775808.0 || x >= 18446744073709551616.0 || std::trunc(x) != x) return false;
  if (x < 0) {
    append_integer(out, static_cast<int64_t>(x));
  } else {
    append_integer(out, static_cast<uint64_t>(x));
  }
  return true;
}

std::string scalar_literal_text(const Value& v) {
  std::string out;
  switch (v.kind()) {
    case json::Kind::Null:
      out = "null";
      break;
    case json::Kind::Bool:
      out = v.as_bool() ? "true" : "false";
      break;
    case json::Kind::U64:
    case json::Kind::I64:
    case json::Kind::F64:
      append_number_text(out, v);
      break;
    case json::Kind::String: {
      std::string escaped = replace_char_with_pair(v.as_string(), '\\', "\\\\");
      out = "'" + replace_char_with_pair(escaped, '\'', "\\'") + "'";
      break;
    }
    default:
      break;
  }
  return out;
}

std::string join(const std::vector<std::string>& parts, char open, char close) {
  std::string out(1, open);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ", ";
    out += parts[i];
  }
  out.push_back(close);
  return out;
}

bool is_mixed_number_dictionary(const std::vector<Value>& dictionary) {
  size_t numbers = 0;
  bool inexact = false;
  for (const Value& v : dictionary) {
    if (!v.is_number()) continue;
    ++numbers;
    if (v.is_f64() ||
        (v.is_u64() && v.as_u64() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())))
      inexact = true;
  }
  return numbers >= 2 && inexact;
}

}  // namespace

std::string value_json_text(const Value& v) {
  return json::to_json(v);
}

void append_value_json_text(std::string& out, const Value& v) {
  json::write_json(out, v);
}

void append_number_text(std::string& out, const Value& number) {
  if (number.is_u64()) return append_integer(out, number.as_u64());
  if (number.is_i64()) return append_integer(out, number.as_i64());
  json::write_json_double(out, number.as_f64());
}

void append_number_key(std::string& out, const Value& v) {
  if (v.is_u64() || v.is_i64()) {
    out.push_back('N');
    append_number_text(out, v);
    return;
  }
  if (v.is_f64()) {
    double x = v.as_f64();
    // -0.0 is whole and writes as 0.
    out.push_back('N');
    if (append_whole_float(out, x)) return;
    out.back() = 'F';
    append_float_text(out, x);
    return;
  }
  out.push_back('J');
  json::write_json(out, v);
}

std::string number_key(const Value& v) {
  std::string out;
  append_number_key(out, v);
  return out;
}

namespace {

// A computed value that holds a graph element keys as the element would in
// a slot of its own, so it joins, groups and de-duplicates with a variable
// bound to that element (UNWIND collect(n) AS m MATCH (m)-->(x)): a node or
// relationship value by its id, a non-empty list of relationship values as
// a variable-length relationship's id list. False for any other value.
bool append_element_key(std::string& out, const Value& v) {
  const EntityRef ref = entity_id_of(v);
  if (ref.kind == EntityKind::Node || ref.kind == EntityKind::Relationship) {
    out += ref.kind == EntityKind::Node ? "@n" : "@e";
    append_integer(out, ref.id);
    return true;
  }
  if (!v.is_array() || v.as_array().empty()) return false;
  std::string ids;
  for (const Value& item : v.as_array()) {
    const EntityRef r = entity_id_of(item);
    if (r.kind != EntityKind::Relationship) return false;
    ids.push_back('_');
    append_integer(ids, r.id);
  }
  out += "@el";
  out += ids;
  return true;
}

}  // namespace

void append_slot_key(std::string& out, const Slot* slot) {
  if (!slot || !slot->bound()) {
    out += "@_";
    return;
  }
  switch (slot->kind()) {
    case SlotKind::NodeId:
      out += "@n";
      append_integer(out, slot->node_id());
      return;
    case SlotKind::EdgeId:
      out += "@e";
      append_integer(out, slot->edge_id());
      return;
    case SlotKind::EdgeIdList:
      out += "@el";
      for (uint64_t id : slot->edge_ids()) {
        out.push_back('_');
        append_integer(out, id);
      }
      return;
    case SlotKind::Value:
      if (!append_element_key(out, slot->value())) append_number_key(out, slot->value());
      return;
    case SlotKind::Unbound:
      return;
  }
}

std::string slot_key(const Slot* slot) {
  std::string out;
  append_slot_key(out, slot);
  return out;
}

std::string value_literal_text(const Value& root) {
  // Post-order over an explicit stack: a container's text needs all of its
  // children's texts (a map sorts its whole entry texts), and values may
  // nest deeper than the call stack could follow.
  struct Frame {
    const Value* v;
    size_t next = 0;
    std::vector<std::string> parts;
  };
  std::vector<Frame> stack;
  std::string done;
  auto open = [&](const Value& v) -> bool {
    if (v.is_array() || v.is_object()) {
      stack.push_back(Frame{&v, 0, {}});
      return true;
    }
    done = scalar_literal_text(v);
    return false;
  };
  if (!open(root)) return done;
  while (!stack.empty()) {
    Frame& f = stack.back();
    size_t count = f.v->size();
    if (f.next < count) {
      size_t i = f.next++;
      const Value& child = f.v->is_array() ? f.v->as_array()[i] : f.v->as_object()[i].value;
      if (open(child)) continue;
    } else {
      if (f.v->is_object()) {
        std::sort(f.parts.begin(), f.parts.end());
        done = join(f.parts, '{', '}');
      } else {
        done = join(f.parts, '[', ']');
      }
      stack.pop_back();
      if (stack.empty()) return done;
    }
    // `done` is the text of the child just finished; it belongs to the
    // frame now on top.
    Frame& parent = stack.back();
    size_t i = parent.next - 1;
    if (parent.v->is_object())
      parent.parts.push_back(parent.v->as_object()[i].key + ": " + done);
    else
      parent.parts.push_back(std::move(done));
  }
  return done;
}

std::string replace_char_with_pair(std::string_view text, char c, std::string_view pair) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (ch == c)
      out += pair;
    else
      out.push_back(ch);
  }
  return out;
}

std::vector<DictColumn> dictionary_encode_values(std::vector<DictColumn> columns) {
  for (DictColumn& column : columns) {
    if (!is_mixed_number_dictionary(column.dictionary)) continue;
    std::vector<Value> merged;
    std::vector<uint32_t> new_code(column.dictionary.size());
    std::unordered_map<std::string, uint32_t> code_of_key;
    for (size_t i = 0; i < column.dictionary.size(); ++i) {
      auto [it, fresh] =
          code_of_key.try_emplace(number_key(column.dictionary[i]), uint32_t(merged.size()));
      if (fresh) merged.push_back(std::move(column.dictionary[i]));
      new_code[i] = it->second;
    }
    for (uint32_t& code : column.codes) code = new_code[code];
    column.dictionary = std::move(merged);
  }
  return columns;
}

std::string values_row_key(const std::vector<Value>& row) {
  std::string key;
  for (const Value& v : row) {
    key.push_back('\x01');
    append_number_key(key, v);
  }
  return key;
}

std::optional<std::string> user_visible_name(std::string_view name) {
  static constexpr std::string_view kHidden[] = {"_rel_",  "_target_",  "_seed_",
                                                 "_path_", "_ret_agg_", "__pc_"};
  for (std::string_view prefix : kHidden)
    if (name.starts_with(prefix)) return std::nullopt;
  return std::string(name);
}

std::optional<std::string> ColumnKeys::next() {
  if (unavailable_ || pos_ >= names_.size()) return std::nullopt;
  const Slot* slot = row_get(row_, names_[pos_++]);
  if (!slot) {
    unavailable_ = true;
    return std::nullopt;
  }
  return slot_key(slot);
}

}  // namespace dadavid::cypher
