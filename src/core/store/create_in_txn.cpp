// Creation in a statement's transaction: the store's inserts, which keep
// every structure consistent and check the property keys and constraints,
// followed by the bookkeeping of the write context.
#include "core/store/create_in_txn.h"

#include "core/store/writes.h"

namespace dadavid::core {

CoreResult<NodeId> create_node_in_txn(GraphWriteTxn& w, const std::vector<std::string>& labels,
                                      const json::Value& props) {
  NodeId node = DADAVID_TRY(insert_node(w.storage(), w.txn, labels, props));
  w.change_count += 1;
  w.delta.new_nodes.push_back(node);
  return node;
}

CoreResult<EdgeId> create_edge_in_txn(GraphWriteTxn& w, NodeId src, NodeId dst,
                                      std::string_view type, const json::Value& props) {
  EdgeId edge = DADAVID_TRY(insert_edge(w.storage(), w.txn, src, dst, type, props));
  w.change_count += 1;
  w.delta.added_edges.emplace_back(src, dst);
  w.delta.new_edges.push_back(edge);
  return edge;
}

}  // namespace dadavid::core
