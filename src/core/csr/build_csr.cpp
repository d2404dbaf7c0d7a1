// The LMDB side of the snapshot build: cursor walks over `nodes`, `out_adj`
// and `edges`, feeding the shared assembly of csr_builder.h.
#include "core/csr/build_csr.h"

#include <algorithm>

#include "base/bytes.h"
#include "core/csr/csr_builder.h"
#include "core/store/adj_entry.h"
#include "core/store/records.h"

namespace dadavid::core {

namespace {

// Keys of `nodes`, `out_adj` and `edges` are 8-byte big-endian ids.
CoreResult<uint64_t> id_of_key(std::string_view key) {
  if (key.size() < 8)
    return err(CoreError(lmdb::LmdbError::decoding("failed to fill whole buffer")));
  return get_be64(ubytes(key));
}

CoreResult<std::vector<NodeId>> read_node_ids(const GraphStorage& s, const lmdb::Txn& txn) {
  std::vector<NodeId> ids;
  lmdb::Cursor cur = DADAVID_TRY(lmdb::Cursor::open(txn, s.nodes));
  std::string_view k, v;
  for (bool more = DADAVID_TRY(cur.get(MDB_FIRST, k, v)); more;
       more = DADAVID_TRY(cur.get(MDB_NEXT, k, v)))
    ids.push_back(DADAVID_TRY(id_of_key(k)));
  return ids;
}

// The duplicates of one source, a page of them per cursor call (the
// database holds fixed-size duplicates), where stepping would take a call
// per entry. `first` is the source's first duplicate, where the cursor
// stands. Returns whether the source is a node.
CoreResult<bool> feed_source(lmdb::Cursor& cur, NodeId source, std::string_view first,
                             CsrBuilder& b) {
  // An entry of another size is reported by the builder, as it is.
  if (first.size() != kAdjEntrySize) return b.add_pair(source, first);
  std::string_view k, block = first;
  // A source with one entry leaves `block` as it is.
  DADAVID_TRY(cur.get(MDB_GET_MULTIPLE, k, block));
  do {
    for (size_t at = 0; at + kAdjEntrySize <= block.size(); at += kAdjEntrySize)
      // The entries of a source that is not a node are not looked at.
      if (!DADAVID_TRY(b.add_pair(source, block.substr(at, kAdjEntrySize)))) return false;
  } while (DADAVID_TRY(cur.get(MDB_NEXT_MULTIPLE, k, block)));
  return true;
}

CoreResult<void> feed_out_adj(const GraphStorage& s, const lmdb::Txn& txn, CsrBuilder& b) {
  lmdb::Cursor cur = DADAVID_TRY(lmdb::Cursor::open(txn, s.out_adj));
  std::string_view k, v;
  bool more = DADAVID_TRY(cur.get(MDB_FIRST, k, v));
  while (more) {
    const NodeId source = DADAVID_TRY(id_of_key(k));
    DADAVID_TRY(feed_source(cur, source, v, b));
    more = DADAVID_TRY(cur.get(MDB_NEXT_NODUP, k, v));
  }
  return {};
}

}  // namespace

double edge_weight_of(const json::Value& props) {
  if (!props.is_object()) return 1.0;
  for (std::string_view key : {"weight", "cost", "capacity", "cap"}) {
    const json::Value* v = props.find(key);
    if (!v) continue;
    return v->is_number() ? v->to_double() : 1.0;
  }
  return 1.0;
}

CoreResult<CsrSnapshot> build_csr(const GraphStorage& s, bool weighted) {
  lmdb::Txn txn = DADAVID_TRY(begin_own_read(s));  // ends with this scope, on every path
  return build_csr_in(s, txn, weighted);
}

CoreResult<CsrSnapshot> build_csr_in(const GraphStorage& s, const lmdb::Txn& txn, bool weighted) {
  std::vector<NodeId> ids = DADAVID_TRY(read_node_ids(s, txn));
  const uint64_t capacity = DADAVID_TRY(txn.entry_count(s.out_adj));
  CsrBuilder builder = DADAVID_TRY(CsrBuilder::start(std::move(ids), capacity));
  DADAVID_TRY(feed_out_adj(s, txn, builder));
  CsrSnapshot snap = std::move(builder).finish();
  snap.txn = txn.id();
  if (weighted)
    snap.out_weights = DADAVID_TRY(
        collect_edge_weights(txn, s.edges, snap.out_offsets, snap.out_edge_ids, snap.id_to_index));
  return snap;
}

CoreResult<std::vector<double>> collect_edge_weights(const lmdb::Txn& txn, lmdb::Dbi edges,
                                                     const std::vector<uint64_t>& out_offsets,
                                                     const std::vector<uint64_t>& out_edge_ids,
                                                     const NodeIndexMap& id_to_index) {
  std::vector<double> weights(out_edge_ids.size(), 1.0);
  lmdb::Cursor cur = DADAVID_TRY(lmdb::Cursor::open(txn, edges));
  std::string_view k, v;
  for (bool more = DADAVID_TRY(cur.get(MDB_FIRST, k, v)); more;
       more = DADAVID_TRY(cur.get(MDB_NEXT, k, v))) {
    const EdgeId edge = DADAVID_TRY(id_of_key(k));
    const EdgeRecord rec = DADAVID_TRY(decode_edge_record(v));
    const uint32_t src = id_to_index.lookup(rec.src);
    if (src == NodeIndexMap::kNoIndex) continue;
    // Each out range is ascending by edge id once the build has ordered it.
    auto first = out_edge_ids.begin() + out_offsets[src];
    auto last = out_edge_ids.begin() + out_offsets[src + 1];
    auto it = std::lower_bound(first, last, edge);
    if (it == last || *it != edge) continue;
    auto props = decode_props(rec.props);
    if (props.ok()) weights[it - out_edge_ids.begin()] = edge_weight_of(*props);
  }
  return weights;
}

}  // namespace dadavid::core
