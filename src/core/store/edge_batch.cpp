// The batch of edge inserts.
#include "core/store/edge_batch.h"

#include <algorithm>

#include "base/test_point.h"
#include "core/index/edge_index.h"
#include "core/index/index_defs.h"
#include "core/store/catalog.h"
#include "core/store/keys.h"
#include "core/store/records.h"

namespace dadavid::core {

EdgeBatch::EdgeBatch(const GraphStorage& s, lmdb::Txn& txn)
    : s_(&s), txn_(&txn), edge_ids_(kNextEdgeId), type_counts_(&type_count_key) {}

CoreResult<EdgeBatch> EdgeBatch::open(const GraphStorage& s, lmdb::Txn& txn) {
  EdgeBatch b(s, txn);
  b.nodes_ = DADAVID_TRY(lmdb::Cursor::open(txn, s.nodes));
  // Stored node ids lie below the counter. The counter and the count only
  // size the bits: should either not read, the hash set serves alone.
  auto next = read_u64_meta(s, txn, kNextNodeId, "counter must be 8 bytes");
  auto stored = txn.entry_count(s.nodes);
  if (next.ok() && stored.ok() && *next > 0 && DenseIdSet::fits(0, *next - 1, *stored))
    b.found_bits_ = DenseIdSet(0, *next - 1);
  b.edges_ = DADAVID_TRY(AppendCursor::open(txn, s.edges));
  b.type_idx_ = DADAVID_TRY(AppendCursor::open(txn, s.type_idx));
  return b;
}

namespace {

// The ids in ascending order without duplicates: through the bits of their
// range when they are dense enough, else by sorting.
void sort_unique(std::vector<NodeId>& ids) {
  if (ids.empty()) return;
  const auto [lo, hi] = std::minmax_element(ids.begin(), ids.end());
  if (DenseIdSet::fits(*lo, *hi, ids.size())) {
    DenseIdSet set(*lo, *hi);
    for (NodeId id : ids) set.insert(id);
    ids = set.ids();
    return;
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

}  // namespace

CoreResult<void> EdgeBatch::look_up_nodes(std::vector<NodeId> ids) {
  sort_unique(ids);
  BatchStop stop;
  for (NodeId id : ids) {
    DADAVID_TRY(stop.step());
    if (found(id)) continue;
    std::string key = node_key(id);
    std::string_view k = key, v;
    // In id order the cursor mostly stays on its leaf page.
    if (DADAVID_TRY(nodes_.get(MDB_SET, k, v)))
      add_found(id);
    else
      missing_.insert(id);
  }
  return {};
}

bool EdgeBatch::found(NodeId id) const {
  return found_bits_.contains(id) || (!found_others_.empty() && found_others_.contains(id));
}

void EdgeBatch::add_found(NodeId id) {
  if (found_bits_.in_range(id))
    found_bits_.insert(id);
  else
    found_others_.insert(id);
}

CoreResult<void> EdgeBatch::require_node(NodeId id) {
  if (found(id)) return {};
  if (missing_.contains(id)) return err(CoreError::node_not_found(id));
  // No node is removed during the batch, so one that was found stays.
  std::string key = node_key(id);
  std::string_view k = key, v;
  if (!DADAVID_TRY(nodes_.get(MDB_SET, k, v))) return err(CoreError::node_not_found(id));
  add_found(id);
  return {};
}

CoreResult<bool> EdgeBatch::type_has_definitions(EdgeTypeId type) {
  if (auto it = has_definitions_.find(type); it != has_definitions_.end()) return it->second;
  bool any = !DADAVID_TRY(edge_index_defs(*s_, *txn_, type)).empty();
  has_definitions_.emplace(type, any);
  return any;
}

// The steps of `insert_edge` in its order.
CoreResult<EdgeId> EdgeBatch::insert(NodeId src, NodeId dst, std::string_view type,
                                     const json::Value& props) {
  const GraphStorage& s = *s_;
  DADAVID_TRY(stop_.step());
  DADAVID_TRY(require_node(src));
  DADAVID_TRY(require_node(dst));
  if (!have_last_type_ || type != last_type_) {
    last_type_id_ = DADAVID_TRY(cache_.type_id(s, *txn_, type));
    last_type_.assign(type);
    have_last_type_ = true;
  }
  const EdgeTypeId type_id = last_type_id_;
  EdgeId edge = DADAVID_TRY(edge_ids_.allocate(s, *txn_));
  blob_.clear();
  DADAVID_TRY(append_props(props, blob_));
  // Constraints are checked before any key of the edge exists; a type
  // without definitions has nothing to check or index.
  if (DADAVID_TRY(type_has_definitions(type_id)))
    DADAVID_TRY(index_edge_props(s, *txn_, edge, type_id, type, blob_));

  record_.clear();
  DADAVID_TRY(append_edge_record(src, dst, type_id, blob_, record_));
  DADAVID_TRY(edges_.put(edge_key(edge), record_));
  DADAVID_TRY(type_idx_.put(type_idx_key(type_id, edge), {}));
  DADAVID_TRY(adjacency_.add(src, dst, type_id, edge));
  DADAVID_TRY(type_counts_.add(s, *txn_, type_id, +1));
  return edge;
}

CoreResult<void> EdgeBatch::finish() {
  test_point("batch.finish");
  DADAVID_TRY(BatchStop::now());
  DADAVID_TRY(adjacency_.put_all(*txn_, s_->out_adj, s_->in_adj));
  DADAVID_TRY(edge_ids_.flush(*s_, *txn_));
  return type_counts_.flush(*s_, *txn_);
}

}  // namespace dadavid::core
