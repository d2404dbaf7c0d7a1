// Listing the index definitions of one label or relationship type.
#include "core/index/index_defs.h"

#include "core/index/encoding.h"
#include "core/store/catalog.h"

namespace dadavid::core {

namespace {

// Builds the `meta` keys of index definitions, lists the definitions of one label or type, and
// deletes the index entries they gave an item. The single-key builders extend the same prefixes
// that the listings scan, so a definition stored under such a key is found again. Node and edge
// variants differ only in the prefix and share the rest.
std::string node_defs_prefix(uint32_t label_id) {
  return "idx_meta:node:l:" + std::to_string(label_id) + ":p:";
}
// The ":p:" closes the id: the prefix for type 1 does not match the keys of type 12.
std::string edge_defs_prefix(uint32_t type_id) {
  return "idx_meta:edge:t:" + std::to_string(type_id) + ":p:";
}

CoreResult<std::vector<IndexDef>> list_defs(const GraphStorage& s, const lmdb::Txn& txn,
                                            const std::string& prefix) {
  std::vector<IndexDef> defs;
  auto cur = DADAVID_TRY(lmdb::PrefixCursor::open(txn, s.meta, prefix));
  std::string_view k, v;
  while (DADAVID_TRY(cur.next(k, v))) {
    // What follows the prefix must be a plain decimal id, as "12" in "idx_meta:edge:t:4:p:12";
    // anything else fails the whole listing.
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

CoreResult<void> delete_defined_entries(const GraphStorage& s, lmdb::Txn& txn, lmdb::Dbi index_db,
                                        uint32_t owner, const std::vector<IndexDef>& defs,
                                        const json::Value& props, uint64_t item) {
  for (const IndexDef& def : defs) {
    // Definitions hold property ids while `props` is keyed by name, so each id is translated
    // first.
    auto name = DADAVID_TRY(find_name_by_id(s, txn, kPropKeyPrefix, def.prop_key_id));
    if (!name) continue;
    const json::Value* v = props.find(*name);
    if (!v) continue;
    // A value without an encoding has no key to delete. The node key builder serves edges too,
    // since both layouts are the same.
    if (auto e = encode_index_value(*v))
      DADAVID_TRY(txn.del(index_db, node_prop_index_key(owner, def.prop_key_id, *e, item)));
  }
  return {};
}

}  // namespace dadavid::core
