// CREATE of a pattern: resolve or create each node, then create each
// relationship between its two resolved ends.
#include "cypher/exec/write/create.h"
#include "cypher/exec/row/core_text.h"

#include <algorithm>

#include "core/overlay/write_overlay.h"
#include "core/store/create_in_txn.h"
#include "cypher/eval/eval_context.h"
#include "cypher/eval/eval_expr.h"
#include "cypher/exec/write/bound_entity.h"
#include "cypher/value/property_values.h"
#include "cypher/value/runtime_value.h"

namespace dadavid::cypher {
namespace {

// Writes patterns from left to right inside one transaction, carrying two sets of bindings:
// `work`, which later expressions and nodes of the pattern look names up in, and `made`, which
// holds just what this pattern bound. Each created node or relationship is also recorded in the
// overlay, after its id is known. A pattern's `made` is merged into the caller's bindings before
// the next pattern starts, so later patterns can reuse its nodes. A path variable gets a value
// built from the ids collected along the way.
constexpr std::string_view kDefaultRelType = "EDGE";

// Labels as the record keeps them: duplicates collapse to the first.
std::vector<std::string> distinct_labels(const std::vector<std::string>& labels) {
  std::vector<std::string> out;
  for (const std::string& l : labels)
    if (std::find(out.begin(), out.end(), l) == out.end()) out.push_back(l);
  return out;
}

void bind(Bindings& work, Bindings& made, const std::optional<std::string>& variable, Slot slot) {
  if (!variable) return;
  // The slot is copied here and moved on the next line; the other order would copy a moved-from
  // slot.
  work.insert_or_assign(*variable, slot);
  made.insert_or_assign(*variable, std::move(slot));
}

// The node rule: a variable bound to a node reuses it; otherwise the node is
// created and recorded in the overlay. Either way the variable is bound.
Result<uint64_t, std::string> resolve_node(core::GraphWriteTxn& w, const NodePattern& n,
                                           Bindings& work, Bindings& made, const Value& params) {
  uint64_t id = 0;
  // A reused node keeps its own labels and properties; those written in the pattern are neither
  // evaluated nor applied.
  if (auto bound = bound_node_id(work, n.variable)) {
    id = *bound;
  } else {
    Value props = DADAVID_TRY(eval_create_properties(*w.handle, n.properties, work, params));
    id = DADAVID_TRY(core_text(core::create_node_in_txn(w, n.labels, props)));
    // Comes after the creation because it needs the new id, and because it moves `props` away.
    core::cache_node_labels(id, distinct_labels(n.labels), std::move(props));
  }
  bind(work, made, n.variable, Slot::node(id));
  return id;
}

}  // namespace

Result<Value, std::string> eval_create_properties(const core::GraphHandle& graph,
                                                  const std::optional<PropertyMap>& map,
                                                  const Bindings& bindings, const Value& params) {
  json::Members members;
  if (map) {
    EvalEnv env{&graph, params};
    members.reserve(map->size());
    for (const PropertyEntry& e : *map) {
      Value v = DADAVID_TRY(eval_expr_bindings(env, bindings, *e.value));
      // A value that fails the check ends the call before the entity is created, as both callers
      // here evaluate properties first.
      if (auto fault = check_property_value(e.key, v)) return err(std::move(*fault));
      // Null entries are left out, so {a: 1, b: null} gives an object with `a` alone.
      if (!v.is_null()) members.push_back({e.key, std::move(v)});
    }
  }
  return Value::object(std::move(members));
}

Result<Bindings, std::string> create_pattern(core::GraphWriteTxn& w, const Pattern& pattern,
                                             const Bindings& current, const Value& params) {
  // `current` is copied, so a pattern that fails halfway leaves the caller's bindings as they
  // were.
  Bindings work = current;
  Bindings made;
  uint64_t previous = DADAVID_TRY(resolve_node(w, pattern.node, work, made, params));
  std::vector<uint64_t> nodes{previous}, edges;
  for (const RelationshipStep& step : pattern.rels) {
    // The far node is resolved before the relationship's properties are evaluated, so they can
    // refer to variables of both ends.
    uint64_t node = DADAVID_TRY(resolve_node(w, step.node, work, made, params));
    const RelationshipPattern& rel = step.relationship;
    std::string type = rel.rel_type ? *rel.rel_type : std::string(kDefaultRelType);
    Value props = DADAVID_TRY(eval_create_properties(*w.handle, rel.properties, work, params));
    // Only the stored direction is swapped: for (a)<-[r]-(b), `previous` is a and `node` is b,
    // giving src b and dst a. The walk still goes on from b.
    uint64_t src = rel.is_incoming ? node : previous;
    uint64_t dst = rel.is_incoming ? previous : node;
    uint64_t edge = DADAVID_TRY(core_text(core::create_edge_in_txn(w, src, dst, type, props)));
    core::cache_edge_type(edge, src, dst, std::move(type), std::move(props));
    bind(work, made, rel.variable, Slot::edge(edge));
    previous = node;
    nodes.push_back(node);
    edges.push_back(edge);
  }
  // Built last, once each node and relationship exists in storage, and bound in `made` alone,
  // since nothing later in this pattern looks it up.
  if (pattern.path_variable) {
    Value path = DADAVID_TRY(written_path_value(w.storage(), nodes, edges));
    made.insert_or_assign(*pattern.path_variable, Slot(std::move(path)));
  }
  return made;
}

// Expects ids in path order, as create_pattern collects them: `edges[i]` joins `nodes[i]` and
// `nodes[i + 1]`, so there is one more node than relationships.
Result<Value, std::string> written_path_value(const core::GraphStorage& s,
                                              const std::vector<uint64_t>& nodes,
                                              const std::vector<uint64_t>& edges) {
  json::Items node_values, edge_values;
  node_values.reserve(nodes.size());
  edge_values.reserve(edges.size());
  for (uint64_t id : nodes) node_values.push_back(DADAVID_TRY(make_node_value(s, id)));
  for (uint64_t id : edges) edge_values.push_back(DADAVID_TRY(make_edge_value(s, id)));
  return path_value(Value::array(std::move(node_values)), Value::array(std::move(edge_values)));
}

Result<Value, std::string> reread_path_value(const core::GraphStorage& s, const Value& path) {
  std::vector<uint64_t> ids[2];
  const char* parts[2] = {"nodes", "relationships"};
  for (int i = 0; i < 2; ++i) {
    const Value* list = path.find(parts[i]);
    // A value without both lists is handed back unchanged rather than reported as an error.
    if (!list || !list->is_array()) return path;
    for (const Value& v : list->as_array()) ids[i].push_back(entity_id_of(v).id);
  }
  return written_path_value(s, ids[0], ids[1]);
}

void extend_bindings(Bindings& target, Bindings source) {
  // On a name present in both, the source's slot replaces the target's.
  for (auto& [name, slot] : source) target.insert_or_assign(name, std::move(slot));
}

Result<void, std::string> create_patterns(core::GraphWriteTxn& w,
                                          const std::vector<Pattern>& patterns, Bindings& bindings,
                                          const Value& params) {
  for (const Pattern& p : patterns) {
    auto made = create_pattern(w, p, bindings, params);
    // Names bound by the patterns before the failing one stay in `bindings`.
    if (!made.ok()) return err(std::move(made).error());
    extend_bindings(bindings, std::move(made).value());
  }
  return {};
}

}  // namespace dadavid::cypher
