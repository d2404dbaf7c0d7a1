// The functions of nodes, relationships and paths: id, labels, type,
// properties, keys, startNode, endNode, nodes, relationships (rels), length,
// and __path__, which builds the value of a named path.
//
// Every read sees the running statement's own writes first (the write
// overlay), then the entity caches of a read-only query, then storage, all
// through eval_context.h. A storage or decoding failure is the call's error,
// never a null or an empty answer.
//
// id, keys, properties, startNode and endNode look at a bare variable bound
// to a node or relationship id first and read only what they need, instead
// of building the whole entity value; the answers are the ones the value
// would give.
#include <string>

#include "core/index/lookups.h"
#include "core/store/reads.h"
#include "cypher/eval/eval_context.h"
#include "cypher/eval/functions/families.h"
#include "cypher/eval/messages.h"
#include "cypher/value/runtime_value.h"

namespace dadavid::cypher::fn {
namespace {

// The id of a node or relationship bound in a slot, else none.
struct SlotEntity {
  bool is_node = false;
  uint64_t id = 0;
};
std::optional<SlotEntity> slot_entity(const CallArgs& args) {
  const Slot* slot = args.variable_slot(0);
  if (!slot) return std::nullopt;
  if (slot->kind() == SlotKind::NodeId) return SlotEntity{true, slot->node_id()};
  if (slot->kind() == SlotKind::EdgeId) return SlotEntity{false, slot->edge_id()};
  return std::nullopt;
}

// An entry of a marked map read as a signed 64-bit integer and taken as the
// unsigned id it stands for (ids of 2^63 and above are written wrapped).
std::optional<uint64_t> signed_id_entry(const Value& v, std::string_view key) {
  const Value* entry = map_get(v, key);
  std::optional<int64_t> id = entry ? read_i64(*entry) : std::nullopt;
  if (!id) return std::nullopt;
  return static_cast<uint64_t>(*id);
}

// The current property map of a node or relationship; none when it does not
// exist.
EntityRead entity_properties(const CallArgs& args, const SlotEntity& e) {
  DADAVID_TRY(check_not_deleted(e.is_node, e.id));
  const core::GraphStorage* s = DADAVID_TRY(args.storage());
  return e.is_node ? load_node_properties(*s, e.id) : load_edge_properties(*s, e.id);
}

// id(x): the id of a node or relationship as a non-negative integer.
// Null: anything else (paths, numbers, maps, a marked map whose id is not a
// non-negative integer) gives null. Never fails after its arity check but
// through its argument; a bound id is answered without any read.
EvalResult fn_id(CallArgs& args) {
  if (auto e = slot_entity(args)) return Value(e->id);
  Value x = DADAVID_TRY(args.eval(0));
  EntityRef ref = entity_id_of(x);
  if (ref.kind == EntityKind::Neither) return Value();
  return Value(ref.id);
}

// labels(n): the node's label names in the order they were added.
// Null: null gives null.
// Errors: "TypeError: labels() requires a node argument"; "labels():
// malformed node value" when its id is no integer; "node not found: " and
// the id; storage failures with their texts.
EvalResult fn_labels(CallArgs& args) {
  Value x = DADAVID_TRY(args.eval(0));
  if (x.is_null()) return Value();
  if (type_marker(x) != kNodeMarker)
    return err(std::string("TypeError: labels() requires a node argument"));
  std::optional<uint64_t> id = signed_id_entry(x, "id");
  if (!id) return err(std::string("labels(): malformed node value"));
  DADAVID_TRY(check_not_deleted(true, *id));
  std::vector<std::string> names;
  if (auto pending = pending_node_lookup(*id)) {
    names = std::move(pending->labels);
  } else {
    // Whether the node exists, through the entity caches: in a read-only
    // query its record is decoded once for all reads.
    const core::GraphStorage* s = DADAVID_TRY(args.storage());
    if (!DADAVID_TRY(load_node_properties(*s, *id))) return err(msg::node_not_found(*id));
    names = DADAVID_TRY(current_node_labels(*s, *id));
  }
  json::Items items;
  items.reserve(names.size());
  for (std::string& n : names) items.emplace_back(n);
  return Value::array(std::move(items));
}

// type(r): the relationship's type name.
// Null: null gives null; a type id the catalog has no name for gives null.
// Errors: "TypeError: type() requires a relationship argument"; "type():
// malformed relationship value"; "edge not found: " and the id; storage and
// catalog failures with their texts.
EvalResult fn_type(CallArgs& args) {
  Value x = DADAVID_TRY(args.eval(0));
  if (x.is_null()) return Value();
  if (type_marker(x) != kEdgeMarker)
    return err(std::string("TypeError: type() requires a relationship argument"));
  std::optional<uint64_t> id = signed_id_entry(x, "id");
  if (!id) return err(std::string("type(): malformed relationship value"));
  if (auto pending = pending_edge_lookup(*id)) return Value(pending->type_name);
  const core::GraphStorage* s = DADAVID_TRY(args.storage());
  auto record = edge_record_of(*s, *id);
  if (!record.ok()) return err(record.error().message());
  if (!*record) return err(msg::edge_not_found(*id));
  auto name = core::type_name_by_id(*s, (*record)->edge_type);
  if (!name.ok()) return err(name.error().message());
  if (!*name) return Value();
  return Value(**name);
}

// properties(x): the property map of a node or relationship (an empty map
// when a value carries none), or a map itself (temporal values and marker
// maps included).
// Null: null gives null.
// Errors: "TypeError: properties() requires a node, relationship, or map"
// for paths and every non-map; storage failures with their texts.
EvalResult fn_properties(CallArgs& args) {
  if (auto e = slot_entity(args)) {
    auto props = DADAVID_TRY(entity_properties(args, *e));
    if (props) return std::move(*props);
    // No such entity: evaluating the variable reports it.
  }
  Value x = DADAVID_TRY(args.eval(0));
  if (x.is_null()) return Value();
  if (!x.is_object() || type_marker(x) == kPathMarker)
    return err(std::string("TypeError: properties() requires a node, relationship, or map"));
  std::string_view marker = type_marker(x);
  if (marker == kNodeMarker || marker == kEdgeMarker) {
    const Value* props = map_get(x, "properties");
    return props ? *props : Value::empty_object();
  }
  return x;
}

Value key_list(const Value& map) {
  json::Items keys;
  if (map.is_object()) {
    keys.reserve(map.as_object().size());
    // Members are kept in key byte order already.
    for (const json::Member& m : map.as_object()) keys.emplace_back(m.key);
  }
  return Value::array(std::move(keys));
}

// keys(x): the property names of a node or relationship, or the keys of a
// map ("__type__" and the other marker keys included), sorted by bytes.
// Null: null gives null; any other kind gives [] (no error).
// Errors: storage failures with their texts.
EvalResult fn_keys(CallArgs& args) {
  if (auto e = slot_entity(args)) {
    auto props = DADAVID_TRY(entity_properties(args, *e));
    if (props) return key_list(*props);
  }
  Value x = DADAVID_TRY(args.eval(0));
  if (x.is_null()) return Value();
  std::string_view marker = type_marker(x);
  if (marker == kNodeMarker || marker == kEdgeMarker) {
    const Value* props = map_get(x, "properties");
    return key_list(props ? *props : Value());
  }
  return key_list(x);
}

// The node at one end of a relationship, built from its current properties.
EvalResult end_node(CallArgs& args, uint64_t node) {
  const core::GraphStorage* s = DADAVID_TRY(args.storage());
  auto props = DADAVID_TRY(load_node_properties(*s, node));
  if (!props) return err(msg::node_not_found(node));
  return node_value(node, std::move(*props));
}

// The start (or end) node id of a relationship bound by id; none when it is
// not one.
Result<std::optional<uint64_t>, std::string> bound_edge_end(const CallArgs& args, bool start) {
  auto e = slot_entity(args);
  if (!e || e->is_node) return std::optional<uint64_t>{};
  if (auto pending = pending_edge_lookup(e->id))
    return std::optional<uint64_t>(start ? pending->start : pending->end);
  const core::GraphStorage* s = DADAVID_TRY(args.storage());
  auto record = edge_record_of(*s, e->id);
  if (!record.ok()) return err(record.error().message());
  if (!*record) return err(msg::edge_not_found(e->id));
  return std::optional<uint64_t>(start ? (*record)->src : (*record)->dst);
}

// startNode(r), endNode(r): the node value of the relationship's start
// (end) node, with its current properties.
// Null: null gives null.
// Errors: "TypeError: " + lowered name + "() requires a relationship
// argument"; "node not found: " and the id; storage failures.
EvalResult relationship_end(CallArgs& args, bool start) {
  std::string_view key = start ? "startNode" : "endNode";
  if (auto bound = DADAVID_TRY(bound_edge_end(args, start))) return end_node(args, *bound);
  Value x = DADAVID_TRY(args.eval(0));
  if (x.is_null()) return Value();
  std::optional<uint64_t> node;
  if (type_marker(x) == kEdgeMarker) node = signed_id_entry(x, key);
  if (!node)
    return err(msg::cat("TypeError: ", args.name(), "() requires a relationship argument"));
  return end_node(args, *node);
}
EvalResult fn_startnode(CallArgs& args) {
  return relationship_end(args, true);
}
EvalResult fn_endnode(CallArgs& args) {
  return relationship_end(args, false);
}

// The entry of a path value, or none when x is no path or lacks it.
const Value* path_entry(const Value& x, std::string_view key) {
  if (type_marker(x) != kPathMarker) return nullptr;
  return map_get(x, key);
}

// nodes(p): the path's node list.
// Null: null gives null.
// Errors: "TypeError: nodes() requires a path argument".
EvalResult fn_nodes(CallArgs& args) {
  Value x = DADAVID_TRY(args.eval(0));
  if (x.is_null()) return Value();
  const Value* nodes = path_entry(x, "nodes");
  if (!nodes) return err(std::string("TypeError: nodes() requires a path argument"));
  return *nodes;
}

// relationships(p), rels(p): the path's relationship list.
// Null: null gives null.
// Errors: "TypeError: " + lowered name + "() requires a path argument".
EvalResult fn_relationships(CallArgs& args) {
  Value x = DADAVID_TRY(args.eval(0));
  if (x.is_null()) return Value();
  const Value* rels = path_entry(x, "relationships");
  if (!rels) return err(msg::cat("TypeError: ", args.name(), "() requires a path argument"));
  return *rels;
}

// length(p): the number of relationships of a path (0 for a single node).
// Null: null gives null.
// Errors: "TypeError: length() requires a path argument" (strings and
// lists included).
EvalResult fn_length(CallArgs& args) {
  Value x = DADAVID_TRY(args.eval(0));
  if (x.is_null()) return Value();
  const Value* rels = path_entry(x, "relationships");
  if (!rels || !rels->is_array())
    return err(std::string("TypeError: length() requires a path argument"));
  return Value(static_cast<uint64_t>(rels->as_array().size()));
}

// __path__(n0, r1, n1, ...): the path of alternating node and relationship
// values, node first, unchecked (a null stays in place).
// Null: no arguments, or only nulls (an optional match that bound nothing),
// give null.
EvalResult fn_path(CallArgs& args) {
  json::Items nodes, rels;
  nodes.reserve(args.size() / 2 + 1);
  rels.reserve(args.size() / 2);
  bool all_null = true;
  for (size_t i = 0; i < args.size(); ++i) {
    Value v = DADAVID_TRY(args.eval(i));
    all_null &= v.is_null();
    (i % 2 == 0 ? nodes : rels).push_back(std::move(v));
  }
  if (all_null) return Value();
  return path_value(Value::array(std::move(nodes)), Value::array(std::move(rels)));
}

constexpr std::string_view kGraphExactlyOne = "() requires exactly 1 argument";

constexpr FunctionEntry kGraphEntries[] = {
    {"__path__", Arity::any(), fn_path},
    {"endnode", Arity::exactly_named(1, kGraphExactlyOne), fn_endnode},
    {"id", Arity::exactly(1, "id() requires exactly 1 argument"), fn_id},
    {"keys", Arity::exactly(1, "keys() requires exactly 1 argument"), fn_keys},
    {"labels", Arity::exactly(1, "labels() requires exactly 1 argument"), fn_labels},
    {"length", Arity::exactly(1, "length() requires exactly 1 argument"), fn_length},
    {"nodes", Arity::exactly(1, "nodes() requires exactly 1 argument"), fn_nodes},
    {"properties", Arity::exactly(1, "properties() requires exactly 1 argument"), fn_properties},
    {"relationships", Arity::exactly_named(1, kGraphExactlyOne), fn_relationships},
    {"rels", Arity::exactly_named(1, kGraphExactlyOne), fn_relationships},
    {"startnode", Arity::exactly_named(1, kGraphExactlyOne), fn_startnode},
    {"type", Arity::exactly(1, "type() requires exactly 1 argument"), fn_type},
};

}  // namespace

std::span<const FunctionEntry> graph_functions() {
  return kGraphEntries;
}

}  // namespace dadavid::cypher::fn
