// Read, change keys, write back, refresh the overlay.
#include "cypher/exec/write/entity_props.h"
#include "cypher/exec/row/core_text.h"

#include "core/overlay/write_overlay.h"
#include "core/store/props_update.h"
#include "core/store/reads.h"
#include "core/store/records.h"

namespace dadavid::cypher {
namespace {

// Shared by both record types, since all it needs is a `props` member. A storage error is reported
// first, then a missing record as `missing` followed by the id, and last any decoding failure.
template <class Rec>
Result<Value, std::string> record_props(core::CoreResult<std::optional<Rec>> rec,
                                        std::string_view missing, uint64_t id) {
  auto found = DADAVID_TRY(core_text(std::move(rec)));
  if (!found) return err(std::string(missing) + std::to_string(id));
  return props_from_blob(found->props);
}

}  // namespace

Result<Value, std::string> props_from_blob(std::string_view blob) {
  if (blob.empty()) return Value::empty_object();
  auto decoded = core::decode_props(blob);
  if (!decoded.ok()) return err(core::CoreError(decoded.error()).message());
  if (!decoded->is_object()) return Value::empty_object();
  return std::move(decoded).value();
}

Result<Value, std::string> stored_props(core::GraphWriteTxn& w, const EntityRef& target) {
  if (target.kind == EntityKind::Node)
    return record_props(core::get_node_record(w.storage(), w.txn, target.id),
                        "node not found: ", target.id);
  return record_props(core::get_edge_record(w.storage(), w.txn, target.id),
                      "edge not found: ", target.id);
}

void assign_property(Value& props, std::string_view key, const Value& value) {
  // Null stands for an absent property, so it is never put into the map as a value.
  if (value.is_null()) {
    props.erase(key);
  } else {
    props.set(key, value);
  }
}

// Takes the whole map, not a difference: the caller must pass the keys that stay as well as the
// changed one.
void show_props(core::GraphWriteTxn& w, const EntityRef& target, Value props) {
  if (target.kind == EntityKind::Node) {
    core::refresh_node_overlay(w, target.id, std::move(props));
  } else {
    core::refresh_edge_overlay(w, target.id, std::move(props));
  }
}

Result<void, std::string> write_props(core::GraphWriteTxn& w, const EntityRef& target,
                                      Value props) {
  // The store comes first because it can refuse the map, for instance over a constraint. The early
  // return then keeps the refused map out of the overlay, where later expressions would read it.
  // The map is moved away below, so the store also has to be given it before that.
  DADAVID_TRY(core_text(target.kind == EntityKind::Node
                            ? core::set_node_props(w, target.id, props)
                            : core::set_edge_props(w, target.id, props)));
  show_props(w, target, std::move(props));
  return {};
}

// With {a: 1, b: 2} stored, key a and a null value, the map {b: 2} is written back. The map is
// read afresh on each call, so successive calls on one entity build on each other instead of
// restoring older values.
Result<void, std::string> change_property(core::GraphWriteTxn& w, const EntityRef& target,
                                          std::string_view key, const Value& value) {
  Value props = DADAVID_TRY(stored_props(w, target));
  assign_property(props, key, value);
  return write_props(w, target, std::move(props));
}

}  // namespace dadavid::cypher
