// SET items: labels and single properties.
#include <algorithm>
#include <span>

#include "core/overlay/write_overlay.h"
#include "core/store/props_update.h"
#include "core/store/reads.h"
#include "core/store/writes.h"
#include "cypher/eval/eval_expr.h"
#include "cypher/eval/messages.h"
#include "cypher/exec/row/core_text.h"
#include "cypher/exec/write/bound_entity.h"
#include "cypher/exec/write/entity_props.h"
#include "cypher/exec/write/set_remove.h"
#include "cypher/value/property_values.h"

namespace dadavid::cypher {
namespace {

// Adds the labels of one SET item to a node. A null target and a relationship are both skipped
// without an error, while an unbound name, a relationship list or a scalar has already failed in
// check_set_target.
Result<void, std::string> set_labels(core::GraphWriteTxn& w, const Bindings& bindings,
                                     const SetItem::Labels& item) {
  auto target = DADAVID_TRY(check_set_target(bindings, item.variable));
  if (!target || target->kind != EntityKind::Node) return {};
  for (const std::string& label : item.labels) {
    // The store is written before the overlay, so a label the store refuses is never recorded. A
    // failure stops here, with the earlier labels of the item already added in the transaction.
    DADAVID_TRY(core_text(core::add_label_to_node(w.storage(), w.txn, target->id, label)));
    w.change_count += 1;
    record_label_change(w, target->id, label, true);
  }
  return {};
}

// A run of property items on one variable, applied to one entity: each
// value is evaluated first (SET n.x = n.x + 1 reads the map before the item
// changes it) and sees what the earlier items of the run did, through the
// overlay; the whole map is written once, at the end of the run, instead of
// once per item.
Result<void, std::string> set_property_run(core::GraphWriteTxn& w, const Bindings& bindings,
                                           std::span<const SetItem> run, const Value& params) {
  EvalEnv env{w.handle, params};
  std::optional<EntityRef> target;
  std::optional<Value> props;
  for (size_t i = 0; i < run.size(); ++i) {
    const auto& item = std::get<SetItem::Property>(run[i].item);
    Value v = DADAVID_TRY(eval_expr_bindings(env, bindings, *item.expr));
    // The run shares one variable, so its target is resolved once. This comes after the first
    // value is evaluated, so an evaluator failure is reported ahead of a bad target.
    if (i == 0) target = DADAVID_TRY(check_set_target(bindings, item.variable));
    // The value is checked before the null-target test, so a value that cannot be a property fails
    // even when the target is null.
    if (auto fault = check_property_value(item.property, v)) return err(std::move(*fault));
    if (!target) continue;  // a null target: every item does nothing
    // The map is read on the first item that has a target. It stays empty for a null target, which
    // is how the end of the run knows there is nothing to write.
    if (!props) props = DADAVID_TRY(stored_props(w, *target));
    assign_property(*props, item.property, v);
    // Only a following item needs the interim map: a run of three shows it twice, then writes
    // once.
    if (i + 1 < run.size()) show_props(w, *target, *props);
  }
  if (!props) return {};
  return write_props(w, *target, std::move(*props));
}

// Null for a labels item, so callers use the result both as a test and to reach the variable.
const SetItem::Property* property_item(const SetItem& item) {
  return std::get_if<SetItem::Property>(&item.item);
}

}  // namespace

Result<std::optional<EntityRef>, std::string> check_set_target(const Bindings& bindings,
                                                               const std::string& name) {
  using Target = std::optional<EntityRef>;
  auto it = bindings.find(name);
  if (it == bindings.end()) return err(msg::unbound_variable(name));
  const Slot& slot = it->second;
  if (slot.kind() == SlotKind::EdgeIdList)
    return err("SET/REMOVE on a list of relationships '" + name + "' is not supported");
  // Null has to be caught before the entity test below, which would report it as a scalar.
  if (slot.kind() == SlotKind::Value && slot.value().is_null()) return Target{};
  EntityRef e = slot_entity(slot);
  if (e.kind == EntityKind::Neither)
    return err("SET on scalar variable '" + name + "' is not supported");
  return Target{e};
}

Result<void, std::string> apply_set_items(core::GraphWriteTxn& w, const Bindings& bindings,
                                          const std::vector<SetItem>& items, const Value& params) {
  for (size_t i = 0; i < items.size();) {
    const SetItem::Property* first = property_item(items[i]);
    if (!first) {
      DADAVID_TRY(set_labels(w, bindings, std::get<SetItem::Labels>(items[i].item)));
      ++i;
      continue;
    }
    // Only neighbours on the same variable join a run, which keeps the written order. For n.a = 1,
    // n.b = 2, n:L, n.c = 3 the runs are items 0 to 1 and item 3, with the label applied between
    // them.
    size_t end = i + 1;
    while (end < items.size() && property_item(items[end]) &&
           property_item(items[end])->variable == first->variable)
      ++end;
    DADAVID_TRY(set_property_run(w, bindings, std::span(items).subspan(i, end - i), params));
    i = end;
  }
  return {};
}

void record_label_change(core::GraphWriteTxn& w, uint64_t node, const std::string& label,
                         bool added) {
  std::vector<std::string> labels;
  Value props;
  // The cached entry holds labels and properties together, so the properties are carried over
  // unchanged, including any an earlier item has put in the overlay.
  if (auto pending = core::pending_node_lookup(node)) {
    labels = std::move(pending->labels);
    props = std::move(pending->properties);
  } else {
    if (auto stored = core::get_node_labels_in(w.storage(), w.txn, node); stored.ok())
      labels = std::move(stored).value();
    props = core::get_node_props_json(w, node);
  }
  auto at = std::find(labels.begin(), labels.end(), label);
  // The caller has already changed the store, so labels read from the transaction can include the
  // new one; the search keeps it from being listed twice.
  if (added && at == labels.end()) labels.push_back(label);
  if (!added) labels.erase(std::remove(labels.begin(), labels.end(), label), labels.end());
  core::cache_node_labels(node, std::move(labels), std::move(props));
}

}  // namespace dadavid::cypher
