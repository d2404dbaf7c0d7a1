// Property index and constraint definitions in `meta`:
//   "idx_meta:node:l:" label id ":p:" property key id  -> 1 byte IndexKind
//   "idx_meta:edge:t:" type id ":p:" property key id   -> 1 byte IndexKind
// At most one definition per pair; another kind overwrites the stored byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/lmdb/txn.h"
#include "core/store/storage.h"
#include "json/value.h"

namespace dadavid::core {

enum class IndexKind : uint8_t { Plain = 0, Unique = 1, Required = 2 };

struct IndexDef {
  uint32_t prop_key_id = 0;
  uint8_t kind = 0;
};

std::string node_index_def_key(uint32_t label_id, uint32_t prop_key_id);
std::string edge_index_def_key(uint32_t type_id, uint32_t prop_key_id);

// In `meta` key order: by the decimal text of the property key id.
CoreResult<std::vector<IndexDef>> node_index_defs(const GraphStorage& s, const lmdb::Txn& txn,
                                                  uint32_t label_id);
CoreResult<std::vector<IndexDef>> edge_index_defs(const GraphStorage& s, const lmdb::Txn& txn,
                                                  uint32_t type_id);

// Deletes the index keys that the definitions gave `item` for the values in
// `props` (null included); absent keys are no error.
CoreResult<void> delete_defined_entries(const GraphStorage& s, lmdb::Txn& txn, lmdb::Dbi index_db,
                                        uint32_t owner, const std::vector<IndexDef>& defs,
                                        const json::Value& props, uint64_t item);

}  // namespace dadavid::core
