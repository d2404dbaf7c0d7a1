// Property map replacement for nodes and edges.
#include "core/store/props_update.h"

#include "core/fts/fts_store.h"
#include "core/index/edge_index.h"
#include "core/index/node_indexing.h"
#include "core/store/catalog.h"
#include "core/store/keys.h"
#include "core/store/reads.h"
#include "core/store/records.h"
#include "core/store/writes.h"

namespace dadavid::core {

// The node is looked up before anything is written, so a missing node fails with the transaction
// untouched. A failure inside the label loop can leave earlier labels already updated in `txn`;
// the caller must then abort rather than commit.
CoreResult<void> replace_node_props(const GraphStorage& s, lmdb::Txn& txn, NodeId node,
                                    const json::Value& props) {
  auto rec = DADAVID_TRY(get_node_record(s, txn, node));
  if (!rec) return err(CoreError::node_not_found(node));
  DADAVID_TRY(check_node_prop_keys(s, props));
  // The blob goes into the record and the map to the indexes. Both come from one encoding, so what
  // is indexed matches what a later read decodes.
  auto [blob, new_map] = DADAVID_TRY(encode_props_roundtrip(props));
  json::Value old_map = DADAVID_TRY(decode_props(rec->props));

  // Label by label: the old entries go, the constraints are checked against
  // the new map, the new entries come.
  for (LabelId label : rec->labels) {
    auto name = DADAVID_TRY(find_name_by_id(s, txn, kLabelPrefix, label));
    // A label id without a catalog name does not stop the update: label 7 is passed on as "7". An
    // edge type without a name fails as corrupt instead.
    std::string label_name = name ? std::move(*name) : std::to_string(label);
    DADAVID_TRY(remove_fts_document(s, txn, label, node, old_map));
    DADAVID_TRY(index_node_under_label(s, txn, label, label_name, node, new_map));
  }
  // Only the property blob changes; the labels read above are encoded again as they were.
  rec->props = std::move(blob);
  std::string bytes = DADAVID_TRY(encode_node_record(*rec));
  DADAVID_TRY(txn.put(s.nodes, node_key(node), bytes));
  return {};
}

CoreResult<void> replace_edge_props(const GraphStorage& s, lmdb::Txn& txn, EdgeId edge,
                                    const json::Value& props) {
  auto rec = DADAVID_TRY(get_edge_record(s, txn, edge));
  if (!rec) return err(CoreError::edge_not_found(edge));
  auto type_name = DADAVID_TRY(find_name_by_id(s, txn, kTypePrefix, rec->edge_type));
  if (!type_name) return err(CoreError::corrupt("edge type name missing"));
  // Must run while `rec` still holds the old blob, since the entries to remove are found from the
  // record. Encoding the new map can still fail after this, with the old entries already gone from
  // `txn`.
  DADAVID_TRY(unindex_edge_props(s, txn, edge, *rec));
  std::string blob = DADAVID_TRY(encode_props(props));
  // The index step reads the blob, so it is moved into the record only afterwards.
  DADAVID_TRY(index_edge_props(s, txn, edge, rec->edge_type, *type_name, blob));
  rec->props = std::move(blob);
  std::string bytes = DADAVID_TRY(encode_edge_record(*rec));
  DADAVID_TRY(txn.put(s.edges, edge_key(edge), bytes));
  return {};
}

json::Value get_node_props_json(GraphWriteTxn& w, NodeId node) {
  auto props = read_node_props(w.storage(), w.txn, node);
  if (!props.ok() || !*props) return json::Value();
  return std::move(**props);
}

CoreResult<void> set_node_props(GraphWriteTxn& w, NodeId node, const json::Value& props) {
  DADAVID_TRY(replace_node_props(w.storage(), w.txn, node, props));
  // Reached only when the replacement succeeded, so a failed one records nothing. Every success
  // counts, even with an equal map: setting one node twice adds 2 and lists its id twice.
  w.change_count += 1;
  w.delta.changed_nodes.push_back(node);
  return {};
}

CoreResult<void> set_edge_props(GraphWriteTxn& w, EdgeId edge, const json::Value& props) {
  DADAVID_TRY(replace_edge_props(w.storage(), w.txn, edge, props));
  w.change_count += 1;
  w.delta.changed_edges.push_back(edge);
  return {};
}

}  // namespace dadavid::core
