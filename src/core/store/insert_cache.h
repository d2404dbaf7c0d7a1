// Catalog and definition lookups memoised for one batch of inserts.
//
// A batch runs many node (or edge) inserts in one write transaction in which
// nothing else writes: no catalog entry changes except the names the batch
// itself creates, and no index or full-text definition changes at all. So a
// name's id, once got or created, stays the answer for the rest of the
// transaction, and so do a label's definitions with their property names.
// The cache lives for one batch call and dies with its transaction, so ids
// of an aborted batch cannot outlive it.
//
// Whenever the batch adds a name to the catalog, the per-label entries are
// looked up again: a new name could, in a damaged catalog, change what a
// reverse lookup finds. Not for use across transactions or with other writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/errors.h"
#include "core/fts/fts_store.h"
#include "core/index/index_defs.h"
#include "core/lmdb/txn.h"
#include "core/store/ids.h"
#include "core/store/storage.h"

namespace dadavid::core {

// What indexing a node under one label looks up about the label.
struct LabelIndexing {
  std::vector<IndexDef> defs;
  // The catalog name of each definition's property, by position in `defs`.
  std::vector<std::optional<std::string>> def_names;
  std::vector<FtsProperty> fts;
};

class InsertCache {
 public:
  CoreResult<LabelId> label_id(const GraphStorage& s, lmdb::Txn& txn, const std::string& name);
  CoreResult<PropKeyId> prop_key_id(const GraphStorage& s, lmdb::Txn& txn, const std::string& name);
  CoreResult<EdgeTypeId> type_id(const GraphStorage& s, lmdb::Txn& txn, std::string_view name);

  // The label's entry, or nullptr when one of its lookups failed: the caller
  // then takes the uncached path, which meets that failure (or not) exactly
  // where it always would. The pointer is valid until the next call.
  const LabelIndexing* label_indexing(const GraphStorage& s, const lmdb::Txn& txn, LabelId label);

 private:
  struct Entry {
    LabelIndexing indexing;
    uint64_t names_created_at = 0;
  };

  std::unordered_map<std::string, LabelId> labels_;
  std::unordered_map<std::string, PropKeyId> prop_keys_;
  std::unordered_map<std::string, EdgeTypeId> types_;
  std::unordered_map<LabelId, Entry> per_label_;
  uint64_t names_created_ = 0;
};

}  // namespace dadavid::core
