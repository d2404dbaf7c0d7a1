// Memoised catalog and definition lookups of one batch of node inserts.
#include "core/store/insert_cache.h"

#include "core/store/catalog.h"

namespace dadavid::core {

namespace {

CoreResult<LabelIndexing> look_up_label(const GraphStorage& s, const lmdb::Txn& txn,
                                        LabelId label) {
  LabelIndexing li;
  li.defs = DADAVID_TRY(node_index_defs(s, txn, label));
  for (const IndexDef& def : li.defs)
    li.def_names.push_back(DADAVID_TRY(find_name_by_id(s, txn, kPropKeyPrefix, def.prop_key_id)));
  li.fts = DADAVID_TRY(fts_properties_of_label(s, txn, label));
  return li;
}

// Get-or-create through `memo`. The plain lookup first tells whether the
// name is new, which the caller counts; it reads what get-or-create would
// read, so the writes and failures are those of get-or-create alone.
template <class Get, class GetOrCreate>
CoreResult<uint32_t> memoised(std::unordered_map<std::string, uint32_t>& memo,
                              const std::string& name, uint64_t& names_created, Get&& get,
                              GetOrCreate&& get_or_create) {
  if (auto it = memo.find(name); it != memo.end()) return it->second;
  auto existing = DADAVID_TRY(get());
  uint32_t id = existing ? *existing : DADAVID_TRY(get_or_create());
  if (!existing) ++names_created;
  memo.emplace(name, id);
  return id;
}

}  // namespace

CoreResult<LabelId> InsertCache::label_id(const GraphStorage& s, lmdb::Txn& txn,
                                          const std::string& name) {
  return memoised(
      labels_, name, names_created_, [&] { return get_label_id(s, txn, name); },
      [&] { return get_or_create_label_id(s, txn, name); });
}

CoreResult<PropKeyId> InsertCache::prop_key_id(const GraphStorage& s, lmdb::Txn& txn,
                                               const std::string& name) {
  return memoised(
      prop_keys_, name, names_created_, [&] { return get_prop_key_id(s, txn, name); },
      [&] { return get_or_create_prop_key_id(s, txn, name); });
}

CoreResult<EdgeTypeId> InsertCache::type_id(const GraphStorage& s, lmdb::Txn& txn,
                                            std::string_view name) {
  // Relationship types take no part in the per-label entries, so a new one
  // is not counted as a new name.
  if (auto it = types_.find(std::string(name)); it != types_.end()) return it->second;
  EdgeTypeId id = DADAVID_TRY(get_or_create_type_id(s, txn, name));
  types_.emplace(std::string(name), id);
  return id;
}

const LabelIndexing* InsertCache::label_indexing(const GraphStorage& s, const lmdb::Txn& txn,
                                                 LabelId label) {
  auto it = per_label_.find(label);
  if (it != per_label_.end() && it->second.names_created_at == names_created_)
    return &it->second.indexing;
  auto looked_up = look_up_label(s, txn, label);
  if (!looked_up.ok()) return nullptr;
  Entry& e = per_label_[label];
  e.indexing = std::move(*looked_up);
  e.names_created_at = names_created_;
  return &e.indexing;
}

}  // namespace dadavid::core
