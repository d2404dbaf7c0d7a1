// Constraint checks and index entries of one node under one label.
#include "core/index/node_indexing.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/fts/fts_store.h"
#include "core/index/encoding.h"
#include "core/index/index_defs.h"
#include "core/index/unique_check.h"
#include "core/store/catalog.h"
#include "core/store/reads.h"

namespace dadavid::core {

CoreResult<void> index_node_under_label(const GraphStorage& s, lmdb::Txn& txn, LabelId label,
                                        std::string_view label_name, NodeId node,
                                        const json::Value& props) {
  bool has_props = props.is_object() && props.size() > 0;

  // Declared definitions first: their checks, then their entries.
  std::vector<std::string> covered;
  auto defs = DADAVID_TRY(node_index_defs(s, txn, label));
  for (const IndexDef& def : defs) {
    auto name = DADAVID_TRY(find_name_by_id(s, txn, kPropKeyPrefix, def.prop_key_id));
    if (!name) continue;
    const json::Value* v = has_props ? props.find(*name) : nullptr;
    covered.push_back(*name);
    bool missing = !v || v->is_null();
    if (def.kind == static_cast<uint8_t>(IndexKind::Required) && missing)
      return err(CoreError::required_violation(std::string(label_name), *name));
    if (missing) continue;
    auto e = encode_index_value(*v);
    if (def.kind == static_cast<uint8_t>(IndexKind::Unique)) {
      bool conflict;
      if (e) {
        conflict = DADAVID_TRY(
            other_item_has_encoded_value(txn, s.node_prop_idx, label, def.prop_key_id, *e, node));
      } else {
        auto ids = DADAVID_TRY(scan_label_idx(s, txn, label_name));
        conflict = DADAVID_TRY(other_item_has_value(
            ids, node, *name, *v, [&](NodeId id) { return get_node_record(s, txn, id); }));
      }
      if (conflict)
        return err(
            CoreError::unique_violation(std::string(label_name), *name, json_value_to_string(*v)));
    }
    if (e)
      DADAVID_TRY(
          txn.put(s.node_prop_idx, node_prop_index_key(label, def.prop_key_id, *e, node), {}));
  }

  // Every other encodable, non-null property is indexed without declaration.
  if (props.is_object()) {
    for (const json::Member& m : props.as_object()) {
      if (m.value.is_null()) continue;
      if (std::find(covered.begin(), covered.end(), m.key) != covered.end()) continue;
      auto e = encode_index_value(m.value);
      if (!e) continue;
      PropKeyId id = DADAVID_TRY(get_or_create_prop_key_id(s, txn, m.key));
      DADAVID_TRY(txn.put(s.node_prop_idx, node_prop_index_key(label, id, *e, node), {}));
    }
  }

  return index_fts_documents(s, txn, label, node, props);
}

}  // namespace dadavid::core
