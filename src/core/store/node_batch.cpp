// The batch of node inserts.
#include "core/store/node_batch.h"

#include "base/test_point.h"
#include "core/index/node_indexing.h"
#include "core/store/catalog.h"
#include "core/store/keys.h"
#include "core/store/records.h"
#include "core/store/writes.h"

namespace dadavid::core {

NodeBatch::NodeBatch(const GraphStorage& s, lmdb::Txn& txn)
    : s_(&s), txn_(&txn), node_ids_(kNextNodeId), label_counts_(&label_count_key) {}

CoreResult<NodeBatch> NodeBatch::open(const GraphStorage& s, lmdb::Txn& txn) {
  NodeBatch b(s, txn);
  b.nodes_ = DADAVID_TRY(AppendCursor::open(txn, s.nodes));
  b.label_idx_ = DADAVID_TRY(AppendCursor::open(txn, s.label_idx));
  return b;
}

// The steps of `insert_node` in its order. The map is indexed as given: the
// blob decodes to an equal map (values are normalised as the decoder makes
// them: integers by sign, objects sorted), so decoding it would change
// nothing.
CoreResult<NodeId> NodeBatch::insert(const std::vector<std::string>& labels,
                                     const json::Value& props) {
  const GraphStorage& s = *s_;
  DADAVID_TRY(stop_.step());
  DADAVID_TRY(check_node_prop_keys(s, props));
  blob_.clear();
  DADAVID_TRY(append_props(props, blob_));
  DADAVID_TRY(resolve_node_labels(s, *txn_, labels, &cache_, labels_, names_));
  NodeId node = DADAVID_TRY(node_ids_.allocate(s, *txn_));
  record_.clear();
  DADAVID_TRY(append_node_record(labels_, blob_, record_));
  DADAVID_TRY(nodes_.put(node_key(node), record_));
  for (size_t i = 0; i < labels_.size(); ++i) {
    LabelId label = labels_[i];
    DADAVID_TRY(label_idx_.put(label_idx_key(label, node), {}));
    DADAVID_TRY(label_counts_.add(s, *txn_, label, +1));
    DADAVID_TRY(
        index_node_under_label(s, *txn_, label, *names_[i], node, props, &cache_, &prop_index_));
  }
  return node;
}

CoreResult<void> NodeBatch::finish() {
  test_point("batch.finish");
  DADAVID_TRY(BatchStop::now());
  DADAVID_TRY(prop_index_.put_all(*txn_, s_->node_prop_idx));
  DADAVID_TRY(node_ids_.flush(*s_, *txn_));
  return label_counts_.flush(*s_, *txn_);
}

}  // namespace dadavid::core
