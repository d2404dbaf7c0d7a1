// The adjacency entries of a batch of edge inserts (edge_batch.h), kept
// until the batch's end and then put in key and duplicate order, each
// direction through one cursor with a node's duplicates in one call: the
// order LMDB handles fastest (batch_puts.h).
//
// A load holds every edge of its transaction here until its end, so the
// list is what a large load's memory is made of: one record per edge
// (source, target, type and its place in the batch: 24 bytes) serves both
// directions, where one 20-byte value and its key per direction took 64,
// and records go into blocks, so the list never moves as it grows. Each
// direction is put in order of its own: its records counted out by node
// (sorted instead when the nodes lie too far apart), then each node's few
// records by their stored bytes. What is stored is what one put per entry
// would store.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/errors.h"
#include "core/lmdb/txn.h"
#include "core/store/ids.h"

namespace dadavid::core {

class BatchAdjacency {
 public:
  // The entries of edge `edge` from `src` to `dst`. The edges of a batch
  // come in ascending id order and number fewer than 2^32.
  CoreResult<void> add(NodeId src, NodeId dst, EdgeTypeId type, EdgeId edge);
  size_t size() const noexcept { return size_; }

  // The places of the records (in the order they were added) in the order
  // a direction's entries are put: by node, then by the bytes of the
  // stored value, which is the order LMDB keeps them in.
  using Order = std::vector<uint32_t>;
  Order order_out() const { return order<true>(); }
  Order order_in() const { return order<false>(); }

  // Puts every entry into `out_adj` (under the source) and `in_adj` (under
  // the target) and empties the list. The two directions are ordered on
  // two threads when there are many entries.
  CoreResult<void> put_all(const lmdb::Txn& txn, lmdb::Dbi out_adj, lmdb::Dbi in_adj);

 private:
  struct Record {
    NodeId src, dst;
    EdgeTypeId type;
    uint32_t edge;  // less the batch's first edge id
  };
  // 2^21 records, 48 MiB: above the largest size the allocator serves from
  // its heap, so that each block is mapped on its own and goes back to the
  // system when the batch ends, instead of staying in the heap among the
  // pages the transaction allocated after it. Its pages are taken as they
  // are filled.
  static constexpr unsigned kBlockBits = 21;
  static constexpr size_t kBlockSize = size_t{1} << kBlockBits;

  const Record& at(size_t i) const { return blocks_[i >> kBlockBits][i & (kBlockSize - 1)]; }
  template <bool kOut>
  Order order() const;
  template <bool kOut>
  CoreResult<void> put_direction(const lmdb::Txn& txn, lmdb::Dbi db, const Order& order) const;

  std::vector<std::unique_ptr<Record[]>> blocks_;
  size_t size_ = 0;
  EdgeId first_edge_ = 0;
  NodeId src_lo_ = UINT64_MAX, src_hi_ = 0, dst_lo_ = UINT64_MAX, dst_hi_ = 0;
};

}  // namespace dadavid::core
