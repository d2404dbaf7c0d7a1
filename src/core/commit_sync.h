// Keeping a handle's in-memory views in step with commits of other
// processes. LMDB numbers commits; a handle's views account for a prefix of
// them (snapshot/commit_clock.h). Before views are trusted for a state, the
// commits up to it are accounted for: this handle's own are published by
// their writers, and any other commit makes every view that cannot be
// patched stale: the property columns rebuild in full, the adjacency
// snapshot and matrices rebuild, statistics and hop probes no longer
// match the write generation, the vector index is dropped and rebuilt on
// its next use.
//
// Checked at the start of every call (`account_commits(h)`), when a write
// transaction begins (`OwnWrite`) and when a query snapshot is taken. The
// check is one read of the meta pages and one atomic load while nothing
// new was committed.
#pragma once

#include <cstdint>

#include "core/graph_handle.h"
#include "core/lmdb/txn.h"

namespace dadavid::core {

// Accounts for every commit up to `txn_id`.
void account_commits(const GraphHandle& h, uint64_t txn_id);
// Up to the environment's last commit.
void account_commits(const GraphHandle& h);

// The id of the environment's last commit, once a read transaction begun
// now sees it: what a handle may account for before it builds views.
uint64_t visible_last_txn(const GraphStorage& s);

// This handle's write transaction, from its begin until its publication is
// done. Construction, right after the begin and before the body reads
// anything, accounts for every earlier commit; `committed` is called once
// the commit succeeded and its changes are published, and makes the views
// account for it. A transaction that wrote nothing committed nothing: LMDB
// gives its id to the next commit, which may be another process's, so the
// views do not claim it.
class OwnWrite {
 public:
  OwnWrite(const GraphHandle& h, const lmdb::Txn& txn);
  ~OwnWrite();
  OwnWrite(const OwnWrite&) = delete;
  OwnWrite& operator=(const OwnWrite&) = delete;
  // `txn` is the committed transaction this was made for.
  void committed(const lmdb::Txn& txn);

 private:
  const GraphHandle& h_;
  uint64_t txn_;
  bool committed_ = false;
};

// The id of this handle's write transaction being published, 0 when none:
// the transaction that published changes belong to.
uint64_t own_write_txn(const GraphHandle& h);

// Called by the publication of this handle's write when it changes what a
// view holds; views read before it no longer serve the states after it.
void note_own_change(const GraphHandle& h);

}  // namespace dadavid::core
