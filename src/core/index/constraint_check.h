// Enforcing a label's or relationship type's definitions on one item's
// property map, shared by node labels and relationship types: the required
// check, the unique check (by index probe, or by reading every item for a
// value without an encoding), then the item's index entry.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/index/encoding.h"
#include "core/index/index_defs.h"
#include "core/lmdb/txn.h"
#include "core/store/catalog.h"
#include "core/store/records.h"
#include "json/value.h"

namespace dadavid::core {

// An encodable value: another item's key under [owner][property][e]. A key
// that merely starts with the same bytes (a longer string with an embedded
// NUL) is not a conflict, hence the length test.
CoreResult<bool> other_item_has_encoded_value(const lmdb::Txn& txn, lmdb::Dbi index_db,
                                              uint32_t owner, uint32_t prop_key,
                                              const std::string& encoded, uint64_t item);

// A value without an encoding: read every other item of the owner and
// compare with strict deep equality. `load(id)` returns the item's optional
// record (anything with a `props` blob); absent records are skipped.
template <class Load>
CoreResult<bool> other_item_has_value(const std::vector<uint64_t>& ids, uint64_t item,
                                      std::string_view prop_name, const json::Value& v,
                                      Load&& load) {
  for (uint64_t other : ids) {
    if (other == item) continue;
    auto rec = DADAVID_TRY(load(other));
    if (!rec) continue;
    json::Value map = DADAVID_TRY(decode_props(rec->props));
    const json::Value* theirs = map.find(prop_name);
    if (theirs && *theirs == v) return true;
  }
  return false;
}

// Visits `defs` in order for the item `item` of `owner` (named `owner_name`
// in messages) with map `props`. `list_items()` lists the owner's items and
// `load(id)` reads one, for values without an encoding. The names of the
// properties that a definition covered are appended to `covered` when given.
// `known_names`, when given, holds each definition's property name as
// `find_name_by_id` found it earlier in this transaction.
// The first violation ends the walk; earlier entries stay in the transaction.
template <class ListItems, class Load>
CoreResult<void> enforce_definitions(
    const GraphStorage& s, lmdb::Txn& txn, lmdb::Dbi index_db, uint32_t owner,
    std::string_view owner_name, uint64_t item, const std::vector<IndexDef>& defs,
    const json::Value& props, ListItems&& list_items, Load&& load,
    std::vector<std::string>* covered = nullptr,
    const std::vector<std::optional<std::string>>* known_names = nullptr) {
  for (size_t i = 0; i < defs.size(); ++i) {
    const IndexDef& def = defs[i];
    std::optional<std::string> looked_up;
    if (!known_names)
      looked_up = DADAVID_TRY(find_name_by_id(s, txn, kPropKeyPrefix, def.prop_key_id));
    const std::optional<std::string>& name = known_names ? (*known_names)[i] : looked_up;
    if (!name) continue;
    if (covered) covered->push_back(*name);
    const json::Value* v = props.find(*name);
    bool missing = !v || v->is_null();
    if (def.kind == static_cast<uint8_t>(IndexKind::Required) && missing)
      return err(CoreError::required_violation(std::string(owner_name), *name));
    if (missing) continue;
    auto e = encode_index_value(*v);
    if (def.kind == static_cast<uint8_t>(IndexKind::Unique)) {
      bool conflict;
      if (e) {
        conflict = DADAVID_TRY(
            other_item_has_encoded_value(txn, index_db, owner, def.prop_key_id, *e, item));
      } else {
        auto ids = DADAVID_TRY(list_items());
        conflict = DADAVID_TRY(other_item_has_value(ids, item, *name, *v, load));
      }
      if (conflict)
        return err(
            CoreError::unique_violation(std::string(owner_name), *name, json_value_to_string(*v)));
    }
    if (e)
      DADAVID_TRY(txn.put(index_db, node_prop_index_key(owner, def.prop_key_id, *e, item), {}));
  }
  return {};
}

}  // namespace dadavid::core
