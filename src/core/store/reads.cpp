// Read accessors over the caller's or their own read transaction.
#include "core/store/reads.h"

#include "base/bytes.h"
#include "core/store/catalog.h"
#include "core/store/keys.h"

namespace dadavid::core {

namespace {

// Runs `fn` inside a fresh read transaction, ended on every path.
template <class F>
auto with_read(const GraphStorage& s, F&& fn) -> decltype(fn(std::declval<const Txn&>())) {
  // The transaction is a local and ends once `fn`'s result has been built. `fn` must therefore
  // return data of its own: a view into LMDB memory would dangle in the caller.
  Txn txn = DADAVID_TRY(begin_read(s));
  return fn(txn);
}

}  // namespace

CoreResult<GraphReadTxn> GraphReadTxn::begin(const GraphHandle& h) {
  GraphReadTxn r;
  r.txn = DADAVID_TRY(core::begin_read(*h.storage));
  // Only the address is kept, and `storage()` goes through it, so the handle must outlive the
  // returned object.
  r.handle = &h;
  return r;
}

CoreResult<std::optional<NodeRecord>> get_node_record(const GraphStorage& s, const Txn& txn,
                                                      NodeId id) {
  auto v = DADAVID_TRY(txn.get(s.nodes, node_key(id)));
  if (!v) return std::optional<NodeRecord>{};
  // `*v` points into LMDB's memory; decoding copies labels and properties into the record, which
  // can then outlive the transaction.
  return std::optional<NodeRecord>{DADAVID_TRY(decode_node_record(*v))};
}

CoreResult<std::optional<EdgeRecord>> get_edge_record(const GraphStorage& s, const Txn& txn,
                                                      EdgeId id) {
  auto v = DADAVID_TRY(txn.get(s.edges, edge_key(id)));
  if (!v) return std::optional<EdgeRecord>{};
  return std::optional<EdgeRecord>{DADAVID_TRY(decode_edge_record(*v))};
}

CoreResult<std::optional<NodeRecord>> load_node_record(const GraphStorage& s, NodeId id) {
  // Without an installed view, two such calls may read different commits. Reads that must agree
  // belong in one transaction, through the `get_` form.
  return with_read(s, [&](const Txn& txn) { return get_node_record(s, txn, id); });
}

CoreResult<std::optional<EdgeRecord>> load_edge_record(const GraphStorage& s, EdgeId id) {
  return with_read(s, [&](const Txn& txn) { return get_edge_record(s, txn, id); });
}

CoreResult<std::optional<NodeRecord>> get_node_record_in(const GraphReadTxn& r, NodeId id) {
  return get_node_record(r.storage(), r.txn, id);
}

CoreResult<std::optional<std::string>> get_vector_bytes(const GraphReadTxn& r, NodeId id) {
  auto v = DADAVID_TRY(r.txn.get(r.storage().vectors, node_key(id)));
  if (!v) return std::optional<std::string>{};
  // Copied out, because the bytes LMDB returns are valid only while the transaction lasts. An
  // empty optional says that no vector is stored under the id, not whether the node exists.
  return std::optional<std::string>{std::string(*v)};
}

CoreResult<std::optional<json::Value>> read_node_props(const GraphStorage& s, const Txn& txn,
                                                       NodeId id) {
  auto rec = DADAVID_TRY(get_node_record(s, txn, id));
  if (!rec) return std::optional<json::Value>{};
  // Two decodings are involved: the record first, then the property blob held inside it. A failure
  // in either is returned as an error, unlike an absent node.
  return std::optional<json::Value>{DADAVID_TRY(decode_props(rec->props))};
}

CoreResult<std::vector<std::pair<NodeId, json::Value>>> scan_node_props(const GraphStorage& s) {
  using Out = std::vector<std::pair<NodeId, json::Value>>;
  // Decodes every node into memory, so the cost grows with the whole store. One unreadable key or
  // record fails the entire scan, and the pairs gathered so far are dropped.
  return with_read(s, [&](const Txn& txn) -> CoreResult<Out> {
    Out out;
    lmdb::Cursor cur = DADAVID_TRY(lmdb::Cursor::open(txn, s.nodes));
    std::string_view k, v;
    for (bool more = DADAVID_TRY(cur.get(MDB_FIRST, k, v)); more;
         more = DADAVID_TRY(cur.get(MDB_NEXT, k, v))) {
      // `get_be64` reads eight bytes through a bare pointer, so a shorter key must be refused
      // before it is called.
      if (k.size() < 8)
        return err(CoreError(lmdb::LmdbError::decoding("failed to fill whole buffer")));
      NodeRecord rec = DADAVID_TRY(decode_node_record(v));
      out.emplace_back(get_be64(ubytes(k)), DADAVID_TRY(decode_props(rec.props)));
    }
    return out;
  });
}

CoreResult<std::vector<std::string>> get_node_labels_in(const GraphStorage& s, const Txn& txn,
                                                        NodeId id) {
  std::vector<std::string> names;
  auto rec = DADAVID_TRY(get_node_record(s, txn, id));
  if (!rec) return names;
  for (LabelId label : rec->labels) {
    auto name = DADAVID_TRY(find_name_by_id(s, txn, kLabelPrefix, label));
    // A label id without a name is left out, so the result can be shorter than the record's label
    // list. The names that remain keep the record's order.
    if (name) names.push_back(std::move(*name));
  }
  return names;
}

CoreResult<std::vector<std::string>> node_label_names(const GraphStorage& s, NodeId id) {
  return with_read(s, [&](const Txn& txn) { return get_node_labels_in(s, txn, id); });
}

CoreResult<std::vector<uint64_t>> scan_id_index(const Txn& txn, lmdb::Dbi db, uint32_t owner,
                                                std::string_view corrupt_text,
                                                bool values_must_be_empty) {
  std::vector<uint64_t> ids;
  // The cursor is bounded by the four owner bytes, so it stops where the next label or type
  // begins.
  auto cur = DADAVID_TRY(lmdb::PrefixCursor::open(txn, db, label_prefix(owner)));
  std::string_view k, v;
  while (DADAVID_TRY(cur.next(k, v))) {
    // Checked before the key length, so an entry with both faults reports the value.
    if (values_must_be_empty && !v.empty())
      return err(CoreError(lmdb::LmdbError::decoding(
          "the slice of bytes is non-empty and therefore is not a unit `()` type")));
    if (k.size() != 12) return err(CoreError::corrupt(std::string(corrupt_text)));
    // The id follows the four owner bytes. For owner 3 and id 258 the key is 00 00 00 03, then 00
    // 00 00 00 00 00 01 02; reading from offset 4 gives 258.
    ids.push_back(get_be64(ubytes(k) + 4));
  }
  return ids;
}

CoreResult<std::vector<NodeId>> scan_label_idx(const GraphStorage& s, const Txn& txn,
                                               std::string_view label) {
  auto label_id = DADAVID_TRY(get_label_id(s, txn, label));
  if (!label_id) return std::vector<NodeId>{};
  // The key alone carries the label and the node, so a value that is not empty is treated as a
  // decoding error.
  return scan_id_index(txn, s.label_idx, *label_id, "label_idx key has wrong length",
                       /*values_must_be_empty=*/true);
}

CoreResult<std::vector<NodeId>> nodes_with_label(const GraphStorage& s, std::string_view label) {
  return with_read(s, [&](const Txn& txn) { return scan_label_idx(s, txn, label); });
}

CoreResult<std::vector<NodeId>> filter_nodes_by_label(const GraphStorage& s,
                                                      const std::vector<NodeId>& ids,
                                                      std::string_view label) {
  return with_read(s, [&](const Txn& txn) -> CoreResult<std::vector<NodeId>> {
    std::vector<NodeId> kept;
    auto label_id = DADAVID_TRY(get_label_id(s, txn, label));
    if (!label_id) return kept;
    // One point lookup per id, so the cost follows the length of `ids`, not the number of nodes
    // with the label. Order and repeats are kept: {5, 2, 5} with only node 5 labelled gives {5,
    // 5}.
    for (NodeId id : ids) {
      auto hit = DADAVID_TRY(txn.get(s.label_idx, label_idx_key(*label_id, id)));
      if (hit) kept.push_back(id);
    }
    return kept;
  });
}

CoreResult<uint64_t> label_node_count(const GraphStorage& s, std::string_view label) {
  return with_read(s, [&](const Txn& txn) -> CoreResult<uint64_t> {
    auto label_id = DADAVID_TRY(get_label_id(s, txn, label));
    if (!label_id) return uint64_t{0};
    // Reads the stored counter instead of walking `label_idx`, so the result is right only while
    // writers keep that counter in step with the index.
    return read_label_count(s, txn, *label_id);
  });
}

CoreResult<std::vector<AdjEntry>> read_adj_entries(const GraphStorage& s, const Txn& txn, NodeId id,
                                                   AdjDirection dir) {
  std::vector<AdjEntry> out;
  lmdb::Cursor cur =
      DADAVID_TRY(lmdb::Cursor::open(txn, dir == AdjDirection::Outgoing ? s.out_adj : s.in_adj));
  std::string key = node_key(id);
  // `k` is a view of `key`, which must stay alive for the lookup below.
  std::string_view k = key, v;
  // A node's entries are duplicate values under its one key. `MDB_SET` places the cursor on that
  // key, which the duplicate steps below rely on; without the key the node has no edges in this
  // direction and the list is empty.
  if (!DADAVID_TRY(cur.get(MDB_SET, k, v))) return out;
  for (bool more = DADAVID_TRY(cur.get(MDB_FIRST_DUP, k, v)); more;
       more = DADAVID_TRY(cur.get(MDB_NEXT_DUP, k, v))) {
    // `decode_adj_entry` receives only a pointer and cannot check the length itself.
    if (v.size() != 20) return err(CoreError::corrupt("AdjEntry value is not exactly 20 bytes"));
    out.push_back(decode_adj_entry(ubytes(v)));
  }
  return out;
}

CoreResult<std::vector<AdjEntry>> outgoing_adj_entries(const GraphStorage& s, NodeId id) {
  return with_read(
      s, [&](const Txn& txn) { return read_adj_entries(s, txn, id, AdjDirection::Outgoing); });
}

CoreResult<std::vector<AdjEntry>> incoming_adj_entries(const GraphStorage& s, NodeId id) {
  return with_read(
      s, [&](const Txn& txn) { return read_adj_entries(s, txn, id, AdjDirection::Incoming); });
}

}  // namespace dadavid::core
