// Two-hop path counting, serial and on the engine's workers.
#include "core/algo/path_count.h"

#include <unordered_map>
#include <vector>

#include "core/threads/worker_pool.h"

namespace dadavid::core {

namespace {

bool allowed(const NodeMask* mask, size_t row) {
  return !mask || (*mask)[row] == 1;
}

uint64_t saturating_sum(uint64_t a, uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace

uint64_t count_paths_in_rows(const PathCountSpec& spec, size_t start, size_t end) {
  const CsrSnapshot& snap = *spec.snapshot;
  const auto [mask_a, mask_x, mask_c] = spec.masks;
  uint64_t total = 0;
  for (size_t x = start; x < end; ++x) {
    if (!allowed(mask_x, x)) continue;
    uint64_t in = 0;
    for (uint64_t p = snap.in_offsets[x]; p < snap.in_offsets[x + 1]; ++p)
      if (spec.first_hop.passes(snap.in_types[p]) && allowed(mask_a, snap.in_sources[p])) ++in;
    if (in == 0) continue;
    uint64_t out = 0, loops = 0;
    for (uint64_t p = snap.out_offsets[x]; p < snap.out_offsets[x + 1]; ++p) {
      const uint32_t t = snap.out_targets[p];
      if (spec.second_hop.passes(snap.out_types[p]) && allowed(mask_c, t)) ++out;
      if (t == x && spec.first_hop.passes(snap.out_types[p]) &&
          spec.second_hop.passes(snap.out_types[p]))
        ++loops;
    }
    total = saturating_sum(total, in * out);
    // A self-loop cannot be both e1 and e2 of one path.
    if (allowed(mask_a, x) && allowed(mask_c, x)) total = total >= loops ? total - loops : 0;
  }
  return total;
}

CoreResult<uint64_t> count_paths_parallel(size_t workers, size_t chunk, size_t rows,
                                          const PathCountSpec& spec) {
  struct Share {
    size_t start, end;
    uint64_t result = 0;
    bool faulted = false;
  };
  std::vector<Share> shares(workers);
  for (size_t u = 0; u < workers; ++u) {
    size_t s, e;
    if (__builtin_mul_overflow(u, chunk, &s) || s > rows) s = rows;
    if (__builtin_add_overflow(s, chunk, &e) || e > rows) e = rows;
    shares[u] = {s, e};
  }
  // The workers were started with the engine (core/threads/worker_pool.h);
  // a share that finds none idle is counted on the calling thread.
  run_shares(static_cast<uint32_t>(workers), [&](uint32_t u) {
    Share& w = shares[u];
    try {
      w.result = count_paths_in_rows(spec, w.start, w.end);
    } catch (...) {
      w.faulted = true;
    }
  });
  uint64_t total = 0;
  bool faulted = false;
  for (const Share& w : shares) {
    faulted = faulted || w.faulted;
    total = saturating_sum(total, w.result);
  }
  if (faulted) return err(CoreError::corrupt("path-count worker panicked"));
  return total;
}

std::vector<TwoHopMiddle> two_hop_middles(const PathCountSpec& spec,
                                          std::span<const uint32_t> anchors) {
  const CsrSnapshot& snap = *spec.snapshot;
  const NodeMask* middle = spec.masks[1];
  // How a middle row was reached: by a relationship that cannot be its own
  // second hop (every second hop then counts), or only by one self-loop of
  // an anchor on itself, which the second hop may not use again.
  enum : uint8_t { kUnreached = 0, kFree = 1, kOneLoop = 2 };
  std::vector<uint8_t> reached(snap.node_count(), kUnreached);
  std::unordered_map<uint32_t, uint64_t> only_loop;  // the loop of each kOneLoop row
  std::vector<uint32_t> order;
  for (const uint32_t a : anchors) {
    for (uint64_t p = snap.out_offsets[a]; p < snap.out_offsets[a + 1]; ++p) {
      if (!spec.first_hop.passes(snap.out_types[p])) continue;
      const uint32_t x = snap.out_targets[p];
      if (middle && (*middle)[x] != 1) continue;
      uint8_t& state = reached[x];
      if (state == kFree) continue;
      if (state == kUnreached) order.push_back(x);
      if (x != a) {
        state = kFree;
      } else if (state == kUnreached) {
        state = kOneLoop;
        only_loop[x] = snap.out_edge_ids[p];
      } else if (only_loop[x] != snap.out_edge_ids[p]) {
        state = kFree;  // a second loop: either may be the first hop
      }
    }
  }
  std::vector<TwoHopMiddle> out;
  out.reserve(order.size());
  for (const uint32_t x : order) {
    const bool barred = reached[x] == kOneLoop;
    out.push_back({x, barred, barred ? only_loop[x] : 0});
  }
  return out;
}

std::vector<uint32_t> two_hop_ends(const PathCountSpec& spec,
                                   std::span<const TwoHopMiddle> middles) {
  const CsrSnapshot& snap = *spec.snapshot;
  const NodeMask* end = spec.masks[2];
  std::vector<uint8_t> seen(snap.node_count(), 0);
  std::vector<uint32_t> ends;
  for (const TwoHopMiddle& m : middles) {
    for (uint64_t p = snap.out_offsets[m.row]; p < snap.out_offsets[m.row + 1]; ++p) {
      if (!spec.second_hop.passes(snap.out_types[p])) continue;
      if (m.barred && snap.out_edge_ids[p] == m.loop) continue;
      const uint32_t c = snap.out_targets[p];
      if ((end && (*end)[c] != 1) || seen[c]) continue;
      seen[c] = 1;
      ends.push_back(c);
    }
  }
  return ends;
}

uint64_t count_two_hop_distinct_ends(const PathCountSpec& spec, std::span<const uint32_t> anchors) {
  return two_hop_ends(spec, two_hop_middles(spec, anchors)).size();
}

}  // namespace dadavid::core
