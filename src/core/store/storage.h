// `GraphStorage`: the LMDB environment of one database directory and its
// twelve named databases, and the open that creates them.
//
// The byte layout of every database is documented once, in layout.md beside
// this file; the record codec and key builders implement it.
#pragma once

#include <memory>
#include <string>

#include "core/errors.h"
#include "core/lmdb/env.h"
#include "core/lmdb/txn.h"

namespace dadavid::core {

struct GraphStorage {
  std::shared_ptr<lmdb::Env> env;
  lmdb::Dbi nodes, edges, out_adj, in_adj, label_idx, type_idx, node_prop_idx, edge_prop_idx,
      fts_postings, fts_docs, vectors, meta;
};

struct OpenOptions {
  // The map size in GiB; 0 asks LMDB to keep an existing environment's size.
  uint64_t map_size_gb = 1;
};

// Creates `path` (with missing parents) when needed, opens the environment,
// opens the twelve databases and removes a stale "csr_snapshot.bin". When
// they all exist the open takes no write transaction, so it never waits
// for a writer of another process; otherwise it creates the missing ones in
// one write transaction.
CoreResult<std::shared_ptr<GraphStorage>> open_storage(const std::string& path,
                                                       const OpenOptions& opts = {});

// The views installed on this thread for `env` (read_snapshot.h):
// - the transaction every read borrows, of either kind, or null;
const lmdb::Txn* thread_read_view(const lmdb::Env& env);
// - the read transaction of a `ReadSnapshotScope`, the committed state the
//   shared views must match, or null (none, or a write statement's view);
const lmdb::Txn* thread_read_snapshot(const lmdb::Env& env);
// - the write transaction of a `WriteViewScope`, or null;
const lmdb::Txn* thread_write_view(const lmdb::Env& env);
// - whether that write transaction has written: no shared view (adjacency
//   snapshot, matrices, property columns, statistics) then holds what the
//   thread reads, and their readers read the store through it.
bool thread_reads_own_writes(const lmdb::Env& env);

// Transactions on the storage's environment. A read goes through the
// thread's installed view when there is one, so that every step of a query
// reads one committed state, and every clause of a write statement what
// the clauses before it wrote.
inline lmdb::LmdbResult<lmdb::Txn> begin_read(const GraphStorage& s) {
  if (const lmdb::Txn* view = thread_read_view(*s.env)) return lmdb::Txn::borrow(*view);
  return lmdb::Txn::begin_read(s.env);
}
// A read transaction of its own, never the thread's snapshot: for builds
// whose result is shared beyond the running query (the adjacency snapshot,
// statistics, the vector index), which must reflect the newest state.
inline lmdb::LmdbResult<lmdb::Txn> begin_own_read(const GraphStorage& s) {
  return lmdb::Txn::begin_read(s.env);
}
inline lmdb::LmdbResult<lmdb::Txn> begin_write(const GraphStorage& s) {
  return lmdb::Txn::begin_write(s.env);
}

}  // namespace dadavid::core
