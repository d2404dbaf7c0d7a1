// Result values of slots and of whole result rows.
#include "cypher/eval/display.h"
#include "cypher/eval/eval_context.h"
#include "cypher/eval/messages.h"
#include "cypher/exec/row/core_text.h"
#include "cypher/exec/row/projection.h"
#include "cypher/exec/row/row_names.h"
#include "cypher/plan/initial/projection_plan.h"
#include "cypher/value/keys.h"

namespace dadavid::cypher {
Result<Value, std::string> slot_to_value(const EvalEnv& env, const Slot* slot) {
  if (!slot || !slot->bound()) return Value();
  switch (slot->kind()) {
    case SlotKind::NodeId: {
      const core::GraphStorage* s = DADAVID_TRY(storage_of(env));
      auto props = DADAVID_TRY(load_node_properties(*s, slot->node_id()));
      if (!props) return err(msg::node_not_found(slot->node_id()));
      return std::move(*props);
    }
    case SlotKind::EdgeId: {
      const core::GraphStorage* s = DADAVID_TRY(storage_of(env));
      auto props = DADAVID_TRY(load_edge_properties(*s, slot->edge_id()));
      if (!props) return err(msg::edge_not_found(slot->edge_id()));
      return std::move(*props);
    }
    case SlotKind::EdgeIdList: {
      const core::GraphStorage* s = DADAVID_TRY(storage_of(env));
      json::Items rels;
      rels.reserve(slot->edge_ids().size());
      for (uint64_t id : slot->edge_ids()) rels.push_back(DADAVID_TRY(make_edge_value(*s, id)));
      return Value::array(std::move(rels));
    }
    case SlotKind::Value: {
      const Value& v = slot->value();
      // Scalars have no node inside them to show.
      if (!v.is_array() && !v.is_object()) return v;
      const core::GraphStorage* s = DADAVID_TRY(storage_of(env));
      return display_value(*s, v);
    }
    case SlotKind::Unbound:
      break;
  }
  return Value();
}

namespace {

// Whether the value a slot shows may hide its identity.
bool shows_more_than_itself(const Slot* slot) {
  if (!slot || !slot->bound()) return false;
  if (slot->kind() != SlotKind::Value) return true;
  return slot->value().is_array() || slot->value().is_object();
}

// A column's part of a row's identity key: the slot's key, with the slots
// that show as null or as an empty list keyed as those values are.
void append_identity_key(std::string& out, const Slot* slot) {
  if (!slot || !slot->bound()) return append_number_key(out, Value());
  if (slot->kind() == SlotKind::EdgeIdList && slot->edge_ids().empty())
    return append_number_key(out, Value::array({}));
  append_slot_key(out, slot);
}

}  // namespace

Result<std::vector<std::vector<Value>>, std::string> project_row_values(
    const EvalEnv& env, const std::vector<ReturnItem>& items, RowBatch rows,
    std::vector<std::string>* identity_keys) {
  // The names the plan stored the columns under: two items whose texts
  // coincide (1 and 1.0 both print as "1") are kept apart there.
  const std::vector<std::string> names = return_column_keys(items);
  std::vector<NameSlot> columns;
  columns.reserve(names.size());
  for (const std::string& n : names) columns.emplace_back(n);

  if (identity_keys) {
    identity_keys->clear();
    bool needed = false;
    for (const Row& row : rows) {
      for (NameSlot& column : columns) needed = needed || shows_more_than_itself(column.get(row));
      if (needed) break;
    }
    if (needed) {
      identity_keys->reserve(rows.size());
      for (const Row& row : rows) {
        std::string& key = identity_keys->emplace_back();
        for (NameSlot& column : columns) {
          key.push_back('\x01');
          append_identity_key(key, column.get(row));
        }
      }
    }
  }

  std::vector<std::vector<Value>> out;
  out.reserve(rows.size());
  for (const Row& row : rows) {
    std::vector<Value> values;
    values.reserve(columns.size());
    for (NameSlot& column : columns)
      values.push_back(DADAVID_TRY(slot_to_value(env, column.get(row))));
    out.push_back(std::move(values));
  }
  return out;
}

}  // namespace dadavid::cypher
