// Making a node findable through one of its labels: the label's unique and
// required constraints are checked against the node's map, every encodable
// non-null property gets a `node_prop_idx` entry (declared or not), and the
// node's documents join the label's full-text indexes.
//
// The exact inverse is `remove_fts_document`; callers replacing a map call
// it first with the old map. Runs in the caller's write transaction.
#pragma once

#include <string_view>

#include "core/errors.h"
#include "core/lmdb/txn.h"
#include "core/store/ids.h"
#include "core/store/storage.h"
#include "json/value.h"

namespace dadavid::core {

class InsertCache;
class SortedKeys;

// `cache`, when given, serves the catalog and definition lookups of a batch
// of node inserts (see insert_cache.h); without it every lookup is read.
// `deferred`, when given, receives the entries of undeclared properties,
// for the batch to put in key order at its end; without it they are put at
// once.
CoreResult<void> index_node_under_label(const GraphStorage& s, lmdb::Txn& txn, LabelId label,
                                        std::string_view label_name, NodeId node,
                                        const json::Value& props, InsertCache* cache = nullptr,
                                        SortedKeys* deferred = nullptr);

}  // namespace dadavid::core
