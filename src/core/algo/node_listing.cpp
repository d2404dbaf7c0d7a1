// Node and neighbour listing over the stored databases.
#include "core/algo/node_listing.h"

#include "base/bytes.h"
#include "core/store/reads.h"

namespace dadavid::core {

// Reads node ids from the keys of the node database and a node's edges from its adjacency entries.
// Listing ids without a transaction opens a read transaction and hands it to the variant that
// walks the cursor, so both give the same order. Any failed read ends the listing with an error,
// not a partial result.
CoreResult<std::vector<NodeId>> all_node_ids(const GraphStorage& s) {
  lmdb::Txn txn = DADAVID_TRY(begin_read(s));
  return collect_node_ids(s, txn);
}

CoreResult<std::vector<NodeId>> collect_node_ids(const GraphStorage& s, const lmdb::Txn& txn) {
  std::vector<NodeId> ids;
  lmdb::Cursor cur = DADAVID_TRY(lmdb::Cursor::open(txn, s.nodes));
  std::string_view k, v;
  for (bool more = DADAVID_TRY(cur.get(MDB_FIRST, k, v)); more;
       more = DADAVID_TRY(cur.get(MDB_NEXT, k, v))) {
    // The size is checked before decoding because get_be64 needs eight bytes; one malformed key
    // fails the whole listing.
    if (k.size() != 8) return err(CoreError(lmdb::LmdbError::decoding("node key is not 8 bytes")));
    ids.push_back(get_be64(ubytes(k)));
  }
  // Keys come in ascending order already; big-endian keys sort as numbers.
  return ids;
}

CoreResult<std::vector<NeighbourEntry>> neighbour_ids(const GraphStorage& s, const lmdb::Txn& txn,
                                                      NodeId node) {
  std::vector<NeighbourEntry> out;
  for (AdjDirection dir : {AdjDirection::Outgoing, AdjDirection::Incoming}) {
    const auto entries = DADAVID_TRY(read_adj_entries(s, txn, node, dir));
    for (const AdjEntry& e : entries)
      out.push_back({e.neighbour, e.edge_id, e.edge_type, dir == AdjDirection::Outgoing});
  }
  return out;
}

}  // namespace dadavid::core
