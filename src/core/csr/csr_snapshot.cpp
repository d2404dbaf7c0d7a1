// Size accounting of a snapshot.
#include "core/csr/csr_snapshot.h"

namespace dadavid::core {

namespace {

// Adds up the heap storage behind a snapshot's lists by capacity rather than by length, so room
// that was reserved but never filled counts too; the struct's own bytes do not.
template <class T>
size_t bytes_of(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}

}  // namespace

size_t CsrSnapshot::memory_bytes() const {
  size_t total = bytes_of(out_offsets) + bytes_of(out_targets) + bytes_of(out_types) +
                 bytes_of(out_edge_ids) + bytes_of(in_offsets) + bytes_of(in_sources) +
                 bytes_of(in_types) + bytes_of(in_edge_ids) + bytes_of(node_ids) +
                 id_to_index.memory_bytes();
  // An unweighted snapshot has no such list and adds nothing for it.
  if (out_weights) total += bytes_of(*out_weights);
  return total;
}

}  // namespace dadavid::core
