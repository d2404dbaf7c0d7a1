// Building a `CsrSnapshot` from the stored graph in one read transaction:
// the keys of `nodes`, the pairs of `out_adj` and, for a weighted build, the
// records of `edges`. `in_adj` and the node records are never read; the in
// direction is derived from `out_adj` alone.
//
// The build runs on the calling thread and sees one consistent state while
// writers keep committing. Which thread builds, and how the result is
// published, is the snapshot state's business (snapshot/).
#pragma once

#include <vector>

#include "core/csr/csr_snapshot.h"
#include "core/errors.h"
#include "core/lmdb/txn.h"
#include "core/store/storage.h"
#include "json/value.h"

namespace dadavid::core {

// `weighted` also attaches one weight per out entry (`out_weights`), the
// form that feeds the weighted matrix tier.
CoreResult<CsrSnapshot> build_csr(const GraphStorage& s, bool weighted);
// The same through the caller's read transaction.
CoreResult<CsrSnapshot> build_csr_in(const GraphStorage& s, const lmdb::Txn& txn, bool weighted);

// The weight pass of a weighted build: m weights at the out positions, each
// taken from the edge's first present key among "weight", "cost",
// "capacity", "cap" when that value is a number, else 1.0. Every record of
// `edges` is decoded; one that does not decode fails the pass, while
// undecodable property bytes only cost that edge its weight.
// An edge's weight from its property map: the first present key among
// "weight", "cost", "capacity", "cap" decides; a number gives its value,
// anything else 1.0. No key, or a map that is not an object: 1.0.
double edge_weight_of(const json::Value& props);

CoreResult<std::vector<double>> collect_edge_weights(const lmdb::Txn& txn, lmdb::Dbi edges,
                                                     const std::vector<uint64_t>& out_offsets,
                                                     const std::vector<uint64_t>& out_edge_ids,
                                                     const NodeIndexMap& id_to_index);

}  // namespace dadavid::core
