// Node and edge creation and deletion, label changes.
#include "core/store/writes.h"

#include <algorithm>

#include "core/fts/fts_store.h"
#include "core/index/edge_index.h"
#include "core/index/node_indexing.h"
#include "core/store/adj_entry.h"
#include "core/store/catalog.h"
#include "core/store/insert_cache.h"
#include "core/store/keys.h"
#include "core/store/reads.h"
#include "core/store/records.h"

namespace dadavid::core {

namespace {

// Keeps a node's or edge's record, label or type key, counts, adjacency entries and index entries
// in step as nodes, edges and labels come and go. An edge has one adjacency entry under its source
// in `out_adj` and a mirror under its destination in `in_adj`; removal rebuilds those entries byte
// for byte to find them. All of it runs in the caller's write transaction and nothing here
// commits. An error can arrive after some keys are written, so the caller must abort on failure.
std::string_view adj_bytes(const std::array<unsigned char, 20>& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Writes labels and properties together, so a label change has to pass back the property blob it
// read, or the properties are lost.
CoreResult<void> put_node_record(const GraphStorage& s, lmdb::Txn& txn, NodeId id,
                                 const NodeRecord& rec) {
  std::string bytes = DADAVID_TRY(encode_node_record(rec));
  DADAVID_TRY(txn.put(s.nodes, node_key(id), bytes));
  return {};
}

// Deletes one incident edge met while removing `node`: its record with its
// index entries, its type key and count, and its mirror adjacency entry
// under the neighbour (in `mirror_db`).
CoreResult<void> drop_incident_edge(const GraphStorage& s, lmdb::Txn& txn, NodeId node,
                                    const AdjEntry& e, lmdb::Dbi mirror_db) {
  // Only the property index entries need the record. Type, edge id and neighbour come from the
  // adjacency entry, so the rest is still removed when the record is absent.
  auto rec = DADAVID_TRY(get_edge_record(s, txn, e.edge_id));
  if (rec) DADAVID_TRY(unindex_edge_props(s, txn, e.edge_id, *rec));
  DADAVID_TRY(txn.del(s.edges, edge_key(e.edge_id)));
  DADAVID_TRY(txn.del(s.type_idx, type_idx_key(e.edge_type, e.edge_id)));
  DADAVID_TRY(add_type_count(s, txn, e.edge_type, -1));
  // The mirror names the removed node as neighbour: for edge 9 of type 2 from node 5 to node 7,
  // removing 5 deletes {2, 5, 9} under key 7 in `in_adj`. Passing the value leaves the other
  // entries under 7 in place.
  auto mirror = adj_entry_bytes({e.edge_type, node, e.edge_id});
  DADAVID_TRY(txn.del(mirror_db, node_key(e.neighbour), adj_bytes(mirror)));
  return {};
}

}  // namespace

// Returns the blob with the value decoded from it, so that `insert_node` indexes what a later read
// of the record yields. The removals below also work from the decoded blob.
CoreResult<std::pair<std::string, json::Value>> encode_props_roundtrip(const json::Value& props) {
  std::string blob = DADAVID_TRY(encode_props(props));
  json::Value decoded = DADAVID_TRY(decode_props(blob));
  return std::pair{std::move(blob), std::move(decoded)};
}

// `node` becomes the key and `neighbour` goes into the entry, so the caller swaps the two for the
// incoming side. The edge id in the entry keeps parallel edges of one type between the same nodes
// apart.
CoreResult<void> put_adj_entry(const GraphStorage& s, lmdb::Txn& txn, NodeId node, NodeId neighbour,
                               EdgeTypeId type, EdgeId edge, AdjDirection direction) {
  auto bytes = adj_entry_bytes({type, neighbour, edge});
  lmdb::Dbi db = direction == AdjDirection::Outgoing ? s.out_adj : s.in_adj;
  DADAVID_TRY(txn.put(db, node_key(node), adj_bytes(bytes)));
  return {};
}

CoreResult<NodeId> insert_node(const GraphStorage& s, lmdb::Txn& txn,
                               const std::vector<std::string>& labels, const json::Value& props,
                               InsertCache* cache) {
  // Both steps come before any label or node id is created, so properties they reject leave the
  // transaction as it was.
  DADAVID_TRY(check_node_prop_keys(s, props));
  auto [blob, stored_map] = DADAVID_TRY(encode_props_roundtrip(props));

  // Duplicates collapse onto their first occurrence, which keeps its spelling.
  NodeRecord rec;
  // Runs parallel to `rec.labels`, pointing into the caller's `labels`. If "A", "B", "A" resolve
  // to ids 1, 2, 1, the record gets [1, 2] and `names` the first "A" and "B"; skipping a duplicate
  // in just one list would index a label under the wrong name.
  std::vector<const std::string*> names;
  for (const std::string& name : labels) {
    LabelId id = cache ? DADAVID_TRY(cache->label_id(s, txn, name))
                       : DADAVID_TRY(get_or_create_label_id(s, txn, name));
    if (std::find(rec.labels.begin(), rec.labels.end(), id) != rec.labels.end()) continue;
    rec.labels.push_back(id);
    names.push_back(&name);
  }
  NodeId node = DADAVID_TRY(allocate_id(s, txn, kNextNodeId));
  rec.props = std::move(blob);
  DADAVID_TRY(put_node_record(s, txn, node, rec));

  // Works on the collapsed list, so a label given twice is counted once. A node without labels
  // gets its record alone.
  for (size_t i = 0; i < rec.labels.size(); ++i) {
    LabelId label = rec.labels[i];
    DADAVID_TRY(txn.put(s.label_idx, label_idx_key(label, node), {}));
    DADAVID_TRY(add_label_count(s, txn, label, +1));
    DADAVID_TRY(index_node_under_label(s, txn, label, *names[i], node, stored_map, cache));
  }
  return node;
}

CoreResult<EdgeId> insert_edge(const GraphStorage& s, lmdb::Txn& txn, NodeId src, NodeId dst,
                               std::string_view type, const json::Value& props) {
  // Looking up both ends first keeps adjacency entries from pointing at a node that does not
  // exist. The lookup uses the write transaction, so nodes inserted earlier in it count.
  if (!DADAVID_TRY(txn.get(s.nodes, node_key(src)))) return err(CoreError::node_not_found(src));
  if (!DADAVID_TRY(txn.get(s.nodes, node_key(dst)))) return err(CoreError::node_not_found(dst));
  EdgeTypeId type_id = DADAVID_TRY(get_or_create_type_id(s, txn, type));
  EdgeId edge = DADAVID_TRY(allocate_id(s, txn, kNextEdgeId));
  std::string blob = DADAVID_TRY(encode_props(props));
  // Constraints are checked before any key of the edge exists.
  DADAVID_TRY(index_edge_props(s, txn, edge, type_id, type, blob));

  std::string bytes = DADAVID_TRY(encode_edge_record(EdgeRecord{src, dst, type_id, blob}));
  DADAVID_TRY(txn.put(s.edges, edge_key(edge), bytes));
  DADAVID_TRY(txn.put(s.type_idx, type_idx_key(type_id, edge), {}));
  // Edge 9 of type 2 from node 5 to node 7 becomes {2, 7, 9} under 5 in `out_adj` and {2, 5, 9}
  // under 7 in `in_adj`. A self-loop gets one entry in each.
  DADAVID_TRY(put_adj_entry(s, txn, src, dst, type_id, edge, AdjDirection::Outgoing));
  DADAVID_TRY(put_adj_entry(s, txn, dst, src, type_id, edge, AdjDirection::Incoming));
  DADAVID_TRY(add_type_count(s, txn, type_id, +1));
  return edge;
}

CoreResult<void> add_label_to_node(const GraphStorage& s, lmdb::Txn& txn, NodeId node,
                                   std::string_view label) {
  auto rec = DADAVID_TRY(get_node_record(s, txn, node));
  if (!rec) return err(CoreError::node_not_found(node));
  LabelId id = DADAVID_TRY(get_or_create_label_id(s, txn, label));
  // A label the node already has is a success without writes; going on would store the id twice
  // and raise the count for one node.
  if (std::find(rec->labels.begin(), rec->labels.end(), id) != rec->labels.end()) return {};
  json::Value props = DADAVID_TRY(decode_props(rec->props));
  rec->labels.push_back(id);
  DADAVID_TRY(put_node_record(s, txn, node, *rec));
  DADAVID_TRY(txn.put(s.label_idx, label_idx_key(id, node), {}));
  DADAVID_TRY(add_label_count(s, txn, id, +1));
  return index_node_under_label(s, txn, id, label, node, props);
}

CoreResult<void> remove_label_from_node(const GraphStorage& s, lmdb::Txn& txn, NodeId node,
                                        std::string_view label) {
  auto rec = DADAVID_TRY(get_node_record(s, txn, node));
  if (!rec) return {};
  // Looks the name up without creating it. An unknown label, like a missing node, is a successful
  // no-op, whereas `add_label_to_node` fails for a missing node.
  auto id = DADAVID_TRY(get_label_id(s, txn, label));
  if (!id) return {};
  auto it = std::find(rec->labels.begin(), rec->labels.end(), *id);
  if (it == rec->labels.end()) return {};
  // Decoded before the first write, so an unreadable blob fails with the record, label key and
  // count untouched.
  json::Value props = DADAVID_TRY(decode_props(rec->props));
  rec->labels.erase(it);
  DADAVID_TRY(put_node_record(s, txn, node, *rec));
  DADAVID_TRY(txn.del(s.label_idx, label_idx_key(*id, node)));
  DADAVID_TRY(add_label_count(s, txn, *id, -1));
  return remove_fts_document(s, txn, *id, node, props);
}

CoreResult<void> remove_node(const GraphStorage& s, lmdb::Txn& txn, NodeId node) {
  auto rec = DADAVID_TRY(get_node_record(s, txn, node));
  if (!rec) return {};
  json::Value props = DADAVID_TRY(decode_props(rec->props));
  for (LabelId label : rec->labels) {
    DADAVID_TRY(remove_fts_document(s, txn, label, node, props));
    DADAVID_TRY(txn.del(s.label_idx, label_idx_key(label, node)));
    DADAVID_TRY(add_label_count(s, txn, label, -1));
  }
  // Outgoing edges first; a self-loop's incoming entry under this node is
  // its mirror and goes with it, so the incoming pass no longer sees it.
  auto out = DADAVID_TRY(read_adj_entries(s, txn, node, AdjDirection::Outgoing));
  for (const AdjEntry& e : out) DADAVID_TRY(drop_incident_edge(s, txn, node, e, s.in_adj));
  // Must be read after the outgoing pass. With both lists read up front, a self-loop would be
  // dropped twice and its type count lowered by two.
  auto in = DADAVID_TRY(read_adj_entries(s, txn, node, AdjDirection::Incoming));
  for (const AdjEntry& e : in) DADAVID_TRY(drop_incident_edge(s, txn, node, e, s.out_adj));

  // The passes above delete entries under the neighbours' keys; the node's own entries go here,
  // all at once, since no value is given.
  std::string key = node_key(node);
  DADAVID_TRY(txn.del(s.out_adj, key));
  DADAVID_TRY(txn.del(s.in_adj, key));
  DADAVID_TRY(txn.del(s.vectors, key));
  DADAVID_TRY(txn.del(s.nodes, key));
  return {};
}

// Returns the (source, destination) pair because the record that held it is gone afterwards; an
// unknown edge gives an empty optional and changes nothing.
CoreResult<std::optional<std::pair<NodeId, NodeId>>> remove_edge(const GraphStorage& s,
                                                                 lmdb::Txn& txn, EdgeId edge) {
  using Pair = std::optional<std::pair<NodeId, NodeId>>;
  auto rec = DADAVID_TRY(get_edge_record(s, txn, edge));
  if (!rec) return Pair{};
  DADAVID_TRY(unindex_edge_props(s, txn, edge, *rec));
  DADAVID_TRY(txn.del(s.edges, edge_key(edge)));
  DADAVID_TRY(txn.del(s.type_idx, type_idx_key(rec->edge_type, edge)));
  DADAVID_TRY(add_type_count(s, txn, rec->edge_type, -1));
  // Type and endpoints come from the stored record, so both entries match what `insert_edge`
  // wrote.
  auto out = adj_entry_bytes({rec->edge_type, rec->dst, edge});
  DADAVID_TRY(txn.del(s.out_adj, node_key(rec->src), adj_bytes(out)));
  auto in = adj_entry_bytes({rec->edge_type, rec->src, edge});
  DADAVID_TRY(txn.del(s.in_adj, node_key(rec->dst), adj_bytes(in)));
  return Pair{std::pair{rec->src, rec->dst}};
}

}  // namespace dadavid::core
