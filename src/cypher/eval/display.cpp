// Display texts and the display form of values.
#include "cypher/eval/display.h"

#include <vector>

#include "core/index/lookups.h"
#include "core/store/reads.h"
#include "core/store/records.h"
#include "cypher/eval/eval_context.h"
#include "cypher/value/keys.h"
#include "cypher/value/runtime_value.h"

namespace dadavid::cypher {
namespace {

// The id of a node or relationship map for display: an integer readable as a
// signed 64-bit integer (a float id does not count).
std::optional<uint64_t> display_id(const Value& v) {
  const Value* id = map_get(v, "id");
  if (!id) return std::nullopt;
  auto i = read_i64(*id);
  if (!i) return std::nullopt;
  return static_cast<uint64_t>(*i);
}

std::string with_properties(const std::string& head, const Value& props) {
  if (props.size() == 0) return head;
  std::string text = value_literal_text(props);
  return head.empty() ? text : head + " " + text;
}

// Whether a value holds a node or relationship map anywhere, so that the
// common value without one is returned as it is.
bool holds_entity(const Value& root) {
  std::vector<const Value*> work{&root};
  while (!work.empty()) {
    const Value* v = work.back();
    work.pop_back();
    if (v->is_array()) {
      for (const Value& item : v->as_array()) work.push_back(&item);
    } else if (v->is_object()) {
      std::string_view marker = type_marker(*v);
      if ((marker == kNodeMarker || marker == kEdgeMarker) && display_id(*v)) return true;
      for (const auto& m : v->as_object()) work.push_back(&m.value);
    }
  }
  return false;
}

}  // namespace

std::string node_display_text(const core::GraphStorage& s, uint64_t id) {
  auto props = load_node_properties(s, id);
  if (!props.ok() || !*props) return "()";
  std::string labels;
  if (auto names = current_node_labels(s, id); names.ok())
    for (const auto& name : *names) labels += ":" + name;
  return "(" + with_properties(labels, **props) + ")";
}

std::string edge_display_text(const core::GraphStorage& s, uint64_t id) {
  if (auto pending = pending_edge_lookup(id))
    return with_properties(":" + pending->type_name, pending->properties);
  auto rec = edge_record_of(s, id);
  if (!rec.ok() || !*rec) return "";
  std::string type;
  if (auto name = core::type_name_by_id(s, (*rec)->edge_type); name.ok() && *name)
    type = ":" + **name;
  auto props = core::decode_props((*rec)->props);
  if (!props.ok()) return type;
  return with_properties(type, *props);
}

Value display_value(const core::GraphStorage& s, const Value& root) {
  if (!holds_entity(root)) return root;
  // Post-order over an explicit stack, so that no depth of nesting reaches
  // the call stack: each frame rebuilds one list or map from its children's
  // display forms.
  struct Frame {
    const Value* v;
    size_t next = 0;
    json::Items items;
    json::Members members;
  };
  auto leaf = [&](const Value& v) -> std::optional<Value> {
    std::string_view marker = type_marker(v);
    if (marker == kNodeMarker || marker == kEdgeMarker) {
      if (auto id = display_id(v)) {
        if (marker == kNodeMarker) return Value(node_display_text(s, *id));
        return Value::array({Value(edge_display_text(s, *id))});
      }
    }
    if (v.is_array() || v.is_object()) return std::nullopt;
    return v;
  };
  std::vector<Frame> stack;
  Value done;
  if (auto v = leaf(root)) return *v;
  stack.push_back(Frame{&root, 0, {}, {}});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < f.v->size()) {
      size_t i = f.next++;
      const Value& child = f.v->is_array() ? f.v->as_array()[i] : f.v->as_object()[i].value;
      auto v = leaf(child);
      if (!v) {
        stack.push_back(Frame{&child, 0, {}, {}});
        continue;
      }
      done = std::move(*v);
    } else {
      done = f.v->is_array() ? Value::array(std::move(f.items))
                             : Value::object_sorted(std::move(f.members));
      stack.pop_back();
      if (stack.empty()) return done;
    }
    Frame& parent = stack.back();
    if (parent.v->is_array())
      parent.items.push_back(std::move(done));
    else
      parent.members.push_back({parent.v->as_object()[parent.next - 1].key, std::move(done)});
  }
  return done;
}

}  // namespace dadavid::cypher
