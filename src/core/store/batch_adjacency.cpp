// A batch's adjacency entries: kept once per edge, ordered per direction,
// put through one cursor per direction.
#include "core/store/batch_adjacency.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <string_view>
#include <tuple>

#include "base/bytes.h"
#include "core/csr/worker_threads.h"
#include "core/store/adj_entry.h"
#include "core/store/batch_puts.h"

namespace dadavid::core {
namespace {

// Entries from which the two directions are ordered on two threads.
constexpr size_t kOrderApart = 1 << 16;

// How far ahead records are fetched when they are read out of order.
constexpr size_t kAhead = 16;

}  // namespace

CoreResult<void> BatchAdjacency::add(NodeId src, NodeId dst, EdgeTypeId type, EdgeId edge) {
  if (size_ == 0) first_edge_ = edge;
  const uint64_t place = edge - first_edge_;  // wraps for an edge below the first
  if (place > UINT32_MAX)
    return err(CoreError::invalid_argument("a batch cannot hold 2^32 relationships or more"));
  if ((size_ & (kBlockSize - 1)) == 0)
    blocks_.push_back(std::make_unique_for_overwrite<Record[]>(kBlockSize));
  blocks_.back()[size_ & (kBlockSize - 1)] = {src, dst, type, static_cast<uint32_t>(place)};
  ++size_;
  src_lo_ = std::min(src_lo_, src);
  src_hi_ = std::max(src_hi_, src);
  dst_lo_ = std::min(dst_lo_, dst);
  dst_hi_ = std::max(dst_hi_, dst);
  return {};
}

template <bool kOut>
BatchAdjacency::Order BatchAdjacency::order() const {
  const size_t n = size_;
  Order order(n);
  if (n == 0) return order;
  auto node = [&](uint32_t k) { return kOut ? at(k).src : at(k).dst; };
  const NodeId lo = kOut ? src_lo_ : dst_lo_, hi = kOut ? src_hi_ : dst_hi_;
  // Where each node's group of places in `order` ends.
  std::vector<uint32_t> ends;
  if ((hi - lo) / 4 < n) {
    // A counting sort while the counts take no more room than the order:
    // the ids a counter hands out lie close together.
    std::vector<uint32_t> start(hi - lo + 2, 0);
    for (size_t k = 0; k < n; ++k) ++start[node(k) - lo + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    for (size_t k = 0; k < n; ++k) order[start[node(k) - lo]++] = static_cast<uint32_t>(k);
    // Each node's start has moved on to its group's end.
    start.pop_back();
    ends = std::move(start);
  } else {
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return node(a) < node(b); });
    for (size_t k = 1; k <= n; ++k)
      if (k == n || node(order[k]) != node(order[k - 1])) ends.push_back(static_cast<uint32_t>(k));
  }
  // LMDB keeps a node's duplicates in the order of their bytes: the
  // little-endian fields compare as their byte-swapped values.
  auto value_key = [&](uint32_t k) {
    const Record& r = at(k);
    return std::make_tuple(__builtin_bswap32(r.type), __builtin_bswap64(kOut ? r.dst : r.src),
                           __builtin_bswap64(first_edge_ + r.edge));
  };
  uint32_t begin = 0;
  for (size_t g = 0; g < ends.size(); ++g) {
    const uint32_t end = ends[g];
    // The next groups' records are fetched while this one sorts.
    if (g + kAhead < ends.size())
      for (uint32_t k = ends[g + kAhead - 1]; k < ends[g + kAhead]; ++k)
        __builtin_prefetch(&at(order[k]));
    if (end - begin > 1)
      std::sort(order.begin() + begin, order.begin() + end,
                [&](uint32_t a, uint32_t b) { return value_key(a) < value_key(b); });
    begin = end;
  }
  return order;
}

template <bool kOut>
CoreResult<void> BatchAdjacency::put_direction(const lmdb::Txn& txn, lmdb::Dbi db,
                                               const Order& order) const {
  if (order.empty()) return {};
  lmdb::Cursor cur = DADAVID_TRY(lmdb::Cursor::open(txn, db));
  // The greatest key and duplicate stored so far: the duplicates of a key
  // above it go to the end by MDB_APPEND, further duplicates of the last key
  // above its last one by MDB_APPENDDUP. Each key's duplicates are put in one
  // call.
  std::string_view last_key, last_value;
  bool have_last = DADAVID_TRY(cur.get(MDB_LAST, last_key, last_value));
  uint64_t greatest_node = 0;
  std::string greatest_value;
  if (have_last) {
    // A last key that is no node key (a damaged database) appends nothing:
    // every put finds its place.
    greatest_node = last_key.size() == 8 ? get_be64(ubytes(last_key)) : UINT64_MAX;
    greatest_value.assign(last_value);
  }
  std::vector<unsigned char> values;
  const size_t n = order.size();
  BatchStop stop;
  for (size_t i = 0; i < n;) {
    DADAVID_TRY(stop.step());
    const NodeId node = kOut ? at(order[i]).src : at(order[i]).dst;
    size_t j = i;
    values.clear();
    for (; j < n; ++j) {
      // The records lie all over the list: the ones a few places ahead
      // are fetched while these are put.
      if (j + kAhead < n) __builtin_prefetch(&at(order[j + kAhead]));
      const Record& r = at(order[j]);
      if ((kOut ? r.src : r.dst) != node) break;
      unsigned char vb[kAdjEntrySize];
      encode_adj_entry({r.type, kOut ? r.dst : r.src, first_edge_ + r.edge}, vb);
      values.insert(values.end(), vb, vb + kAdjEntrySize);
    }
    unsigned char kb[8];
    put_be64(kb, node);
    std::string_view key(reinterpret_cast<const char*>(kb), sizeof kb);
    std::string_view first(reinterpret_cast<const char*>(values.data()), kAdjEntrySize);
    unsigned flags = 0;
    if (!have_last || node > greatest_node)
      flags = MDB_APPEND | MDB_APPENDDUP;
    else if (node == greatest_node && first > greatest_value)
      flags = MDB_APPENDDUP;
    const size_t count = j - i;
    bool put = false;
    if (flags != 0) {
      auto appended = cur.put_multiple(key, values.data(), kAdjEntrySize, count, flags);
      if (!appended.ok() && !is_key_exists(appended.error()))
        return err(CoreError(appended.error()));
      put = appended.ok();
    }
    if (put) {
      greatest_node = node;
      greatest_value.assign(
          reinterpret_cast<const char*>(values.data()) + (count - 1) * kAdjEntrySize,
          kAdjEntrySize);
      have_last = true;
    } else {
      DADAVID_TRY(cur.put_multiple(key, values.data(), kAdjEntrySize, count, 0));
    }
    i = j;
  }
  return {};
}

CoreResult<void> BatchAdjacency::put_all(const lmdb::Txn& txn, lmdb::Dbi out_adj,
                                         lmdb::Dbi in_adj) {
  Order out, in;
  // Should a thread not start, neither order is made there, and both are
  // made here.
  if (size_ >= kOrderApart)
    (void)run_workers(
        2, [&](uint32_t k) { (k == 0 ? out : in) = k == 0 ? order<true>() : order<false>(); });
  if (out.size() != size_) out = order<true>();
  if (in.size() != size_) in = order<false>();
  DADAVID_TRY(BatchStop::now());
  DADAVID_TRY(put_direction<true>(txn, out_adj, out));
  DADAVID_TRY(put_direction<false>(txn, in_adj, in));
  *this = BatchAdjacency();
  return {};
}

}  // namespace dadavid::core
