// `GraphWriteTxn`: the write context of one statement. It holds the open
// write transaction, the `WriteDelta` the statement's writes fill, the handle
// and the count of changed items, from the begin of the transaction to its
// commit or abort.
//
// The store's in-transaction writes that take it (creation, property
// replacement) record their own changes; callers that change labels or
// delete raise the count and fill the delta themselves. It never commits,
// publishes or locks: the statement's write scope does.
#pragma once

#include <cstdint>

#include "core/graph_handle.h"
#include "core/lmdb/txn.h"
#include "core/store/storage.h"
#include "core/store/write_delta.h"

namespace dadavid::core {

struct GraphWriteTxn {
  lmdb::Txn txn;
  WriteDelta delta;
  const GraphHandle* handle = nullptr;
  uint64_t change_count = 0;

  const GraphStorage& storage() const { return *handle->storage; }
};

}  // namespace dadavid::core
