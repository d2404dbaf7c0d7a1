// The two ways a unique constraint looks for another item with the same
// value, shared by node labels and relationship types.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/lmdb/txn.h"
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

}  // namespace dadavid::core
