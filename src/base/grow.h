// Room for more elements in a container that grows over many steps (the
// chunks of a load, the batches of an index). Reserving exactly the new
// size at every step copies the whole container every time, which makes a
// load quadratic in its size; growing at least by doubling keeps every
// append amortised constant, as push_back alone does.
#pragma once

#include <algorithm>
#include <cstddef>

namespace dadavid {

// A vector-like container (size, capacity, reserve) with room for `more`
// elements beyond its size.
template <class V>
void reserve_more(V& v, size_t more) {
  const size_t want = v.size() + more;
  if (want > v.capacity()) v.reserve(std::max(want, 2 * v.capacity()));
}

// A hash container (size, bucket_count, max_load_factor, reserve) with room
// for `more` elements beyond its size without a rehash. Reserving only
// when the buckets would not do is what keeps this linear: an unordered
// container's reserve may rehash, and so shrink, even when it has room.
template <class H>
void reserve_more_hashed(H& h, size_t more) {
  const size_t want = h.size() + more;
  if (static_cast<double>(want) <= h.max_load_factor() * static_cast<double>(h.bucket_count()))
    return;
  h.reserve(std::max(want, 2 * h.size()));
}

}  // namespace dadavid
