// The rows of a COPY file stored as nodes or as relationships, inside the
// statement's open write transaction, in file order: each row exactly as
// one creation of the store would write it, through the store's batch
// inserts (which resolve each name once and put keys in key order). The
// first failing row ends the load with its error; the caller aborts.
#pragma once

#include <cstdint>
#include <string>

#include "core/errors.h"
#include "core/store/graph_write_txn.h"
#include "cypher/exec/copy/copy_from.h"
#include "cypher/exec/copy/copy_input.h"

namespace dadavid::cypher {

// Node rows: `_id` (a non-negative integer) is remembered in `ids`, `_labels`
// or else `_label` gives the labels (the target without either), every
// other key is a property. Returns the count created.
core::CoreResult<uint64_t> copy_node_rows(core::GraphWriteTxn& w, CopyInput& in,
                                          const std::string& target, CopyIdMap& ids);

// Relationship rows: `_from` and `_to` (non-negative integers, translated by
// `ids` when it has entries), `_type` or else `_etype` (the target unless a
// string), every other key a property. With `mapped_endpoints_only`, an
// endpoint that `ids` does not hold fails, naming it. Returns the count
// created.
core::CoreResult<uint64_t> copy_edge_rows(core::GraphWriteTxn& w, CopyInput& in,
                                          const std::string& target, const CopyIdMap& ids,
                                          bool mapped_endpoints_only = false);

}  // namespace dadavid::cypher
