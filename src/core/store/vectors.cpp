// Vector configuration writes and embedding scans.
#include "core/store/vectors.h"

#include "base/bytes.h"
#include "core/store/write_frame.h"

namespace dadavid::core {

// Writes the vector index configuration through `run_write`, and reads the stored embeddings back
// with a cursor walk that `scan_vectors` builds on. The walk opens its own read transaction, so it
// sees committed embeddings only, even on a thread whose write transaction is still open.
CoreResult<void> put_vector_config(const GraphHandle& h, std::string_view config) {
  return run_write(h, [&](lmdb::Txn& txn) -> CoreResult<void> {
    DADAVID_TRY(txn.put(h.storage->meta, kVectorConfigKey, config));
    return {};
  });
}

CoreResult<void> visit_vectors(const GraphStorage& s,
                               const std::function<bool(NodeId, std::string_view)>& visit) {
  lmdb::Txn txn = DADAVID_TRY(begin_own_read(s));
  lmdb::Cursor cur = DADAVID_TRY(lmdb::Cursor::open(txn, s.vectors));
  std::string_view k, v;
  for (bool more = DADAVID_TRY(cur.get(MDB_FIRST, k, v)); more;
       more = DADAVID_TRY(cur.get(MDB_NEXT, k, v))) {
    // `get_be64` needs eight bytes, so a shorter key fails the scan.
    if (k.size() < 8)
      return err(CoreError(lmdb::LmdbError::decoding("failed to fill whole buffer")));
    if (!visit(get_be64(ubytes(k)), v)) break;
  }
  return {};
}

CoreResult<std::vector<std::pair<NodeId, std::string>>> scan_vectors(const GraphStorage& s) {
  std::vector<std::pair<NodeId, std::string>> out;
  DADAVID_TRY(visit_vectors(s, [&](NodeId node, std::string_view bytes) {
    // The bytes are copied because `v` is valid only until the callback returns.
    out.emplace_back(node, std::string(bytes));
    return true;
  }));
  return out;
}

}  // namespace dadavid::core
