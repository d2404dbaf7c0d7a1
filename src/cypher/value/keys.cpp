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

// A number whose key another number's can equal: a float, or an integer
// above 2^63 - 1 (which a float may equal).
bool is_inexact_number(const Value& v) {
  return v.is_f64() ||
         (v.is_u64() && v.as_u64() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
}

// Whether a list or map holds an inexact number at any depth.
bool holds_inexact_number(const Value& root) {
  std::vector<const Value*> pending{&root};
  while (!pending.empty()) {
    const Value* v = pending.back();
    pending.pop_back();
    if (is_inexact_number(*v)) return true;
    if (v->is_array()) {
      for (const Value& item : v->as_array()) pending.push_back(&item);
    } else if (v->is_object()) {
      for (const json::Member& m : v->as_object()) pending.push_back(&m.value);
    }
  }
  return false;
}

// Distinct dictionary entries can share a key only when two of them are
// numbers, or two are lists or maps, and one of those holds an inexact
// number (2 and 2.0, [1] and [1.0]).
bool is_mixed_number_dictionary(const std::vector<Value>& dictionary) {
  size_t numbers = 0, containers = 0;
  bool inexact_number = false, inexact_container = false;
  for (const Value& v : dictionary) {
    if (v.is_number()) {
      ++numbers;
      inexact_number = inexact_number || is_inexact_number(v);
    } else if (v.is_array() || v.is_object()) {
      ++containers;
      inexact_container = inexact_container || holds_inexact_number(v);
    }
  }
  return (numbers >= 2 && inexact_number) || (containers >= 2 && inexact_container);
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

namespace {

void append_scalar_number_key(std::string& out, const Value& v) {
  if (v.is_u64() || v.is_i64()) {
    out.push_back('N');
    append_number_text(out, v);
    return;
  }
  const double x = v.as_f64();
  // -0.0 is whole and writes as 0.
  out.push_back('N');
  if (append_whole_float(out, x)) return;
  out.back() = 'F';
  append_float_text(out, x);
}

bool is_scalar(const Value& v) {
  return !v.is_array() && !v.is_object();
}

void append_scalar_key(std::string& out, const Value& v) {
  if (v.is_number()) return append_scalar_number_key(out, v);
  json::write_json(out, v);
}

// `append_container_key` for a list of scalars or an unmarked map of
// scalars; false, with nothing written, for any other value.
bool append_flat_container_key(std::string& out, const Value& v) {
  if (v.is_array()) {
    const json::Items& items = v.as_array();
    for (const Value& item : items)
      if (!is_scalar(item)) return false;
    out.push_back('[');
    for (size_t i = 0; i < items.size(); ++i) {
      if (i) out.push_back(',');
      append_scalar_key(out, items[i]);
    }
    out.push_back(']');
    return true;
  }
  if (v.find(kTypeKey)) return false;
  const json::Members& members = v.as_object();
  for (const json::Member& m : members)
    if (!is_scalar(m.value)) return false;
  out.push_back('{');
  for (size_t i = 0; i < members.size(); ++i) {
    if (i) out.push_back(',');
    json::write_json_string(out, members[i].key);
    out.push_back(':');
    append_scalar_key(out, members[i].value);
  }
  out.push_back('}');
  return true;
}

// The key of a list or a map, one text for every value that Cypher's
// equality holds equal to it, with null and NaN equal to themselves:
// numbers inside are written as their number keys ([1] and [1.0] meet),
// nodes and relationships by identity ("@n5", "@e3": two nodes that show
// alike stay apart), a path as "@p" and its map, and every other marked map
// (NaN, the infinities, temporal values) by its JSON text, which is how
// equality compares such maps. A plain map never holds "__type__", so its
// text never meets a marked map's. Walked over an explicit stack: values
// may nest deeper than the call stack could follow.
void append_container_key(std::string& out, const Value& root) {
  // Most keys are a list or a map of scalars: written in one pass, with no
  // work list to allocate.
  if (append_flat_container_key(out, root)) return;
  struct Frame {
    const Value* v;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  // Writes a leaf, or opens a container and returns true.
  auto open = [&](const Value& v) -> bool {
    switch (v.kind()) {
      case json::Kind::U64:
      case json::Kind::I64:
      case json::Kind::F64:
        append_scalar_number_key(out, v);
        return false;
      case json::Kind::Array:
        out.push_back('[');
        stack.push_back(Frame{&v});
        return true;
      case json::Kind::Object: {
        if (v.find(kTypeKey)) {
          const EntityRef ref = entity_id_of(v);
          if (ref.kind != EntityKind::Neither) {
            out += ref.kind == EntityKind::Node ? "@n" : "@e";
            append_integer(out, ref.id);
            return false;
          }
          if (type_marker(v) != kPathMarker) {
            json::write_json(out, v);
            return false;
          }
          out += "@p";
        }
        out.push_back('{');
        stack.push_back(Frame{&v});
        return true;
      }
      default:
        json::write_json(out, v);
        return false;
    }
  };
  if (!open(root)) return;
  while (!stack.empty()) {
    Frame& f = stack.back();
    const bool is_map = f.v->is_object();
    if (f.next == f.v->size()) {
      out.push_back(is_map ? '}' : ']');
      stack.pop_back();
      continue;
    }
    const size_t i = f.next++;
    if (i) out.push_back(',');
    if (is_map) {
      const json::Member& m = f.v->as_object()[i];
      json::write_json_string(out, m.key);
      out.push_back(':');
      open(m.value);
    } else {
      open(f.v->as_array()[i]);
    }
  }
}

}  // namespace

void append_number_key(std::string& out, const Value& v) {
  // Numbers first, in the order the commonest keys take.
  if (v.is_u64() || v.is_i64() || v.is_f64()) return append_scalar_number_key(out, v);
  if (v.is_object()) {
    // A node or relationship keys as it would in a slot of its own, so a
    // join meets a variable bound to the element with its value.
    if (const EntityRef ref = entity_id_of(v); ref.kind != EntityKind::Neither) {
      out += ref.kind == EntityKind::Node ? "@n" : "@e";
      append_integer(out, ref.id);
      return;
    }
  }
  out.push_back('J');
  if (v.is_array() || v.is_object()) return append_container_key(out, v);
  json::write_json(out, v);
}

std::string number_key(const Value& v) {
  std::string out;
  append_number_key(out, v);
  return out;
}

namespace {

// A computed value that holds a list of relationships keys as a
// variable-length relationship's id list would in a slot of its own, so it
// joins, groups and de-duplicates with a variable bound to such a list
// (nodes and relationships already key by identity as values). False for
// any other value.
bool append_relationship_list_key(std::string& out, const Value& v) {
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
      if (!append_relationship_list_key(out, slot->value())) append_number_key(out, slot->value());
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
