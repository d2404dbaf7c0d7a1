// Listing the index definitions of one label or relationship type.
#include "core/index/index_defs.h"

#include "core/store/catalog.h"

namespace dadavid::core {

namespace {

std::string node_defs_prefix(uint32_t label_id) {
  return "idx_meta:node:l:" + std::to_string(label_id) + ":p:";
}
std::string edge_defs_prefix(uint32_t type_id) {
  return "idx_meta:edge:t:" + std::to_string(type_id) + ":p:";
}

CoreResult<std::vector<IndexDef>> list_defs(const GraphStorage& s, const lmdb::Txn& txn,
                                            const std::string& prefix) {
  std::vector<IndexDef> defs;
  lmdb::Cursor cur = DADAVID_TRY(lmdb::Cursor::open(txn, s.meta));
  std::string_view k = prefix, v;
  for (bool more = DADAVID_TRY(cur.get(MDB_SET_RANGE, k, v)); more;
       more = DADAVID_TRY(cur.get(MDB_NEXT, k, v))) {
    if (k.substr(0, prefix.size()) != prefix) break;
    auto id = parse_u32_decimal(k.substr(prefix.size()));
    if (!id) return err(CoreError::corrupt("prop key id in meta must be integer"));
    defs.push_back({*id, v.empty() ? uint8_t{0} : static_cast<uint8_t>(v[0])});
  }
  return defs;
}

}  // namespace

std::string node_index_def_key(uint32_t label_id, uint32_t prop_key_id) {
  return node_defs_prefix(label_id) + std::to_string(prop_key_id);
}
std::string edge_index_def_key(uint32_t type_id, uint32_t prop_key_id) {
  return edge_defs_prefix(type_id) + std::to_string(prop_key_id);
}

CoreResult<std::vector<IndexDef>> node_index_defs(const GraphStorage& s, const lmdb::Txn& txn,
                                                  uint32_t label_id) {
  return list_defs(s, txn, node_defs_prefix(label_id));
}
CoreResult<std::vector<IndexDef>> edge_index_defs(const GraphStorage& s, const lmdb::Txn& txn,
                                                  uint32_t type_id) {
  return list_defs(s, txn, edge_defs_prefix(type_id));
}

}  // namespace dadavid::core
