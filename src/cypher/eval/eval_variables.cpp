// Variables, property access and label tests.
//
// A slot holds a value, a node id, a relationship id or a list of
// relationship ids. Property access on an id reads the one property through
// the property columns (which choose between a column and the record); only
// a whole entity, or access through an entity value, reads the property map.
// Access through an entity value reads the entity's current properties by
// id, not the copy the value carries.
#include <string>

#include "core/columns/column_reads.h"
#include "core/graph_handle.h"
#include "cypher/eval/eval_context.h"
#include "cypher/eval/eval_impl.h"
#include "cypher/eval/messages.h"
#include "cypher/eval/row_access.h"
#include "cypher/value/compare.h"
#include "cypher/value/runtime_value.h"

namespace dadavid::cypher::detail {
namespace {

constexpr std::string_view kPathPrefix = "_path_";

Value entry_or_null(const Value& map, std::string_view key) {
  const Value* v = map_get(map, key);
  return v ? *v : Value();
}

Result<const core::GraphHandle*, std::string> graph_of(const EvalEnv& env) {
  if (!env.graph) return err(std::string(msg::kNoGraph));
  return env.graph;
}

EvalResult node_property(const EvalEnv& env, uint64_t id, std::string_view key) {
  DADAVID_TRY(check_not_deleted(true, id));
  if (const Value* pending = core::pending_node_properties_ref(id))
    return entry_or_null(*pending, key);
  const core::GraphHandle* g = DADAVID_TRY(graph_of(env));
  auto v = core::get_node_property(*g, id, key);
  if (!v.ok()) return err(v.error().message());
  if (!*v) return err(msg::node_not_found(id));
  return std::move(**v);
}

EvalResult edge_property(const EvalEnv& env, uint64_t id, std::string_view key) {
  DADAVID_TRY(check_not_deleted(false, id));
  if (const Value* pending = core::pending_edge_properties_ref(id))
    return entry_or_null(*pending, key);
  const core::GraphHandle* g = DADAVID_TRY(graph_of(env));
  auto v = core::get_edge_property(*g->storage, *g->edge_columns, id, key);
  if (!v.ok()) return err(v.error().message());
  if (!*v) return err(msg::edge_not_found(id));
  return std::move(**v);
}

EvalResult whole_node(const EvalEnv& env, uint64_t id) {
  const core::GraphHandle* g = DADAVID_TRY(graph_of(env));
  return make_node_value(*g->storage, id);
}

EvalResult whole_edge(const EvalEnv& env, uint64_t id) {
  const core::GraphHandle* g = DADAVID_TRY(graph_of(env));
  return make_edge_value(*g->storage, id);
}

// v.key where v holds an entity value: the entity's current map by id.
EvalResult entity_value_property(const EvalEnv& env, const Value& v, bool is_node,
                                 std::string_view key) {
  const Value* id_entry = map_get(v, "id");
  std::optional<int64_t> id = id_entry ? read_i64(*id_entry) : std::nullopt;
  if (!id) return Value();
  // Ids of 2^63 and above are written wrapped to negative integers; the
  // conversion back gives the stored id.
  uint64_t uid = static_cast<uint64_t>(*id);
  DADAVID_TRY(check_not_deleted(is_node, uid));
  // The common case in a query is a map already decoded: read it in place.
  if (const Value* at_hand = is_node ? node_properties_at_hand(uid) : edge_properties_at_hand(uid))
    return entry_or_null(*at_hand, key);
  const core::GraphHandle* g = DADAVID_TRY(graph_of(env));
  auto props =
      is_node ? load_node_properties(*g->storage, uid) : load_edge_properties(*g->storage, uid);
  if (!props.ok()) return err(std::move(props).error());
  if (!*props) return err(is_node ? msg::node_not_found(uid) : msg::edge_not_found(uid));
  return entry_or_null(**props, key);
}

EvalResult value_property(const EvalEnv& env, const Value& v, std::string_view key) {
  if (v.is_null()) return Value();
  if (!v.is_object()) return err(msg::property_on_non_map(key, v));
  std::string_view marker = type_marker(v);
  if (marker == kNodeMarker) return entity_value_property(env, v, true, key);
  if (marker == kEdgeMarker) return entity_value_property(env, v, false, key);
  return entry_or_null(v, key);
}

EvalResult edge_list_value(const EvalEnv& env, const EdgeIdList& ids) {
  json::Items items;
  items.reserve(ids.size());
  for (uint64_t id : ids) items.push_back(DADAVID_TRY(whole_edge(env, id)));
  return Value::array(std::move(items));
}

}  // namespace

template <class RowT>
EvalResult eval_prop(const EvalEnv& env, const RowT& row, const Expr& e) {
  const Expr::Prop& p = *e.get_if<Expr::Prop>();
  const Slot* slot = RowAccess<RowT>::lookup(row, p.variable, e.eval_memo());
  if (!slot) {
    // A path variable that was never bound (an optional part that matched
    // nothing) reads as null.
    if (std::string_view(p.variable).starts_with(kPathPrefix)) return Value();
    return err(msg::unbound_variable(p.variable));
  }
  const bool whole = p.key.empty();
  switch (slot->kind()) {
    case SlotKind::Value:
      if (whole) return slot->value();
      return value_property(env, slot->value(), p.key);
    case SlotKind::NodeId:
      return whole ? whole_node(env, slot->node_id()) : node_property(env, slot->node_id(), p.key);
    case SlotKind::EdgeId:
      return whole ? whole_edge(env, slot->edge_id()) : edge_property(env, slot->edge_id(), p.key);
    case SlotKind::EdgeIdList:
      if (!whole) return err(msg::property_on_relationship_list(p.key));
      return edge_list_value(env, slot->edge_ids());
    case SlotKind::Unbound:
      break;
  }
  return err(msg::unbound_variable(p.variable));
}

// Null for an unbound or null variable, false for anything but a node. A
// failed label read is an error: reading it as false would drop rows
// silently.
template <class RowT>
EvalResult eval_has_label(const EvalEnv& env, const RowT& row, const Expr& e) {
  const Expr::HasLabel& h = *e.get_if<Expr::HasLabel>();
  const Slot* slot = RowAccess<RowT>::lookup(row, h.variable, e.eval_memo());
  if (!slot) return Value();
  uint64_t id = 0;
  if (slot->kind() == SlotKind::NodeId) {
    id = slot->node_id();
  } else if (slot->kind() == SlotKind::Value) {
    if (slot->value().is_null()) return Value();
    EntityRef ref = entity_id_of(slot->value());
    if (ref.kind != EntityKind::Node) return Value(false);
    id = ref.id;
  } else {
    return Value(false);
  }
  DADAVID_TRY(check_not_deleted(true, id));
  if (auto pending = pending_node_lookup(id))
    return Value(labels_contain(pending->labels, h.label));
  const core::GraphHandle* g = DADAVID_TRY(graph_of(env));
  auto labels = current_node_labels(*g->storage, id);
  if (!labels.ok()) return err(std::move(labels).error());
  return Value(labels_contain(*labels, h.label));
}

DADAVID_EVAL_INSTANTIATE(eval_prop, Expr)
DADAVID_EVAL_INSTANTIATE(eval_has_label, Expr)

}  // namespace dadavid::cypher::detail
