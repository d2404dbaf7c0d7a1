// REMOVE items: one label or one property of the entity a name is bound to.
#include "core/store/writes.h"
#include "cypher/exec/row/core_text.h"
#include "cypher/exec/write/bound_entity.h"
#include "cypher/exec/write/entity_props.h"
#include "cypher/exec/write/set_remove.h"

namespace dadavid::cypher {
namespace {

// The entity `name` is bound to; none for an absent name, null, a value
// that is no entity and a relationship list, which REMOVE leaves alone.
EntityRef remove_target(const Bindings& bindings, const std::string& name) {
  auto it = bindings.find(name);
  if (it == bindings.end()) return {};
  return slot_entity(it->second);
}

}  // namespace

Result<void, std::string> apply_remove_items(core::GraphWriteTxn& w, const RemoveItem& item,
                                             const Bindings& bindings) {
  if (const auto* label = std::get_if<RemoveItem::Label>(&item.item)) {
    EntityRef target = remove_target(bindings, label->variable);
    if (target.kind != EntityKind::Node) return {};
    DADAVID_TRY(
        core_text(core::remove_label_from_node(w.storage(), w.txn, target.id, label->label)));
    w.change_count += 1;
    record_label_change(w, target.id, label->label, false);
    return {};
  }
  const auto& prop = std::get<RemoveItem::Property>(item.item);
  EntityRef target = remove_target(bindings, prop.variable);
  if (target.kind == EntityKind::Neither) return {};
  return change_property(w, target, prop.property, Value());
}

}  // namespace dadavid::cypher
