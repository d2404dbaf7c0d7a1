// The 20-byte value stored as a sorted duplicate in `out_adj` and `in_adj`,
// one per edge end, under the node's 8-byte big-endian key:
//
//   bytes 0-3    edge_type   EdgeTypeId, little-endian
//   bytes 4-11   neighbour   NodeId, little-endian (the target in `out_adj`,
//                            the source in `in_adj`)
//   bytes 12-19  edge_id     EdgeId, little-endian
//
// LMDB sorts duplicates bytewise, so with little-endian fields the entries of
// one node come ordered by the low byte of the type first: type 256 sorts
// before type 1. Readers that need type order sort for themselves.
//
// Not here: writing entries into the databases (that needs a transaction).
#pragma once

#include <array>

#include "base/bytes.h"
#include "core/store/ids.h"

namespace dadavid::core {

inline constexpr size_t kAdjEntrySize = 20;

struct AdjEntry {
  EdgeTypeId edge_type;
  NodeId neighbour;
  EdgeId edge_id;

  friend bool operator==(const AdjEntry&, const AdjEntry&) = default;
};

// Selects the adjacency database: `Outgoing` is `out_adj`, `Incoming` is `in_adj`.
enum class AdjDirection { Outgoing, Incoming };

inline void encode_adj_entry(const AdjEntry& e, unsigned char out[kAdjEntrySize]) {
  put_le32(out, e.edge_type);
  put_le64(out + 4, e.neighbour);
  put_le64(out + 12, e.edge_id);
}

inline std::array<unsigned char, kAdjEntrySize> adj_entry_bytes(const AdjEntry& e) {
  std::array<unsigned char, kAdjEntrySize> b;
  encode_adj_entry(e, b.data());
  return b;
}

// `p` must point at kAdjEntrySize readable bytes; callers check the stored
// value's length first.
inline AdjEntry decode_adj_entry(const unsigned char* p) {
  return AdjEntry{get_le32(p), get_le64(p + 4), get_le64(p + 12)};
}

}  // namespace dadavid::core
