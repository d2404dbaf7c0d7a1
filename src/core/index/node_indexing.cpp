// Constraint checks and index entries of one node under one label.
#include "core/index/node_indexing.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "core/fts/fts_store.h"
#include "core/index/constraint_check.h"
#include "core/index/encoding.h"
#include "core/index/index_defs.h"
#include "core/store/batch_puts.h"
#include "core/store/catalog.h"
#include "core/store/insert_cache.h"
#include "core/store/reads.h"

namespace dadavid::core {

CoreResult<void> index_node_under_label(const GraphStorage& s, lmdb::Txn& txn, LabelId label,
                                        std::string_view label_name, NodeId node,
                                        const json::Value& props, InsertCache* cache,
                                        SortedKeys* deferred) {
  // Declared definitions first: their checks, then their entries.
  std::vector<std::string> covered;
  const LabelIndexing* known = cache ? cache->label_indexing(s, txn, label) : nullptr;
  std::vector<IndexDef> looked_up;
  if (!known) looked_up = DADAVID_TRY(node_index_defs(s, txn, label));
  DADAVID_TRY(enforce_definitions(
      s, txn, s.node_prop_idx, label, label_name, node, known ? known->defs : looked_up, props,
      [&] { return scan_label_idx(s, txn, label_name); },
      [&](NodeId id) { return get_node_record(s, txn, id); }, &covered,
      known ? &known->def_names : nullptr));

  // Every other encodable, non-null property is indexed without declaration.
  // No check reads these entries (the unique checks read only declared
  // properties' entries), so a batch may put them later.
  if (props.is_object()) {
    std::string key;
    for (const json::Member& m : props.as_object()) {
      if (m.value.is_null()) continue;
      if (std::find(covered.begin(), covered.end(), m.key) != covered.end()) continue;
      std::string& out = deferred ? deferred->bytes() : key;
      const size_t start = out.size();
      out.append(8, '\0');  // the label and property key ids, once known
      if (!append_index_value(m.value, out)) {
        out.resize(start);
        continue;
      }
      PropKeyId id = cache ? DADAVID_TRY(cache->prop_key_id(s, txn, m.key))
                           : DADAVID_TRY(get_or_create_prop_key_id(s, txn, m.key));
      auto* ids = reinterpret_cast<unsigned char*>(out.data() + start);
      put_be32(ids, label);
      put_be32(ids + 4, id);
      append_be64(out, node);
      if (deferred) {
        deferred->end_key(start);
      } else {
        DADAVID_TRY(txn.put(s.node_prop_idx, key, {}));
        key.clear();
      }
    }
  }

  // Looked up again: the loop above may have added names to the catalog.
  known = cache ? cache->label_indexing(s, txn, label) : nullptr;
  return index_fts_documents(s, txn, label, node, props, known ? &known->fts : nullptr);
}

}  // namespace dadavid::core
