// The grouped expansion counts.
#include "core/algo/expand_counts.h"

#include "core/algo/node_masks.h"
#include "core/snapshot/rebuild.h"
#include "core/store/catalog.h"
#include "core/store/reads.h"

namespace dadavid::core {

namespace {

// An unset `acc` means no restriction yet, so the first mask is taken over whole; each later one
// can only clear rows. `mask` must cover at least as many rows as `acc`.
void and_into(std::optional<NodeMask>& acc, NodeMask mask) {
  if (!acc) {
    acc = std::move(mask);
    return;
  }
  for (size_t i = 0; i < acc->size(); ++i) (*acc)[i] &= mask[i];
}

}  // namespace

// Returns one pair per entry of `ids`, in input order: the edges that pass the filters, and those
// of them whose far end has the property. Parallel edges count separately, and an id without a
// snapshot row keeps {0, 0}.
CoreResult<std::vector<std::pair<uint64_t, uint64_t>>> collapse_expand_counts(
    const GraphHandle& h, const std::vector<NodeId>& ids, const ExpandCountSpec& spec) {
  const SnapshotPtr snap = DADAVID_TRY(reading_snapshot(h));
  const size_t n = snap->node_count();
  std::vector<std::pair<uint64_t, uint64_t>> out(ids.size(), {0, 0});
  if (ids.empty() || n == 0) return out;

  TypeFilter filter;
  if (spec.type) {
    lmdb::Txn txn = DADAVID_TRY(begin_read(*h.storage));
    const auto type = DADAVID_TRY(get_type_id(*h.storage, txn, *spec.type));
    // A type name without an id matches no edge, so every pair stays zero.
    if (!type) return out;
    filter = {true, *type, {}};
  }
  const auto& offsets = spec.incoming ? snap->in_offsets : snap->out_offsets;
  const auto& far = spec.incoming ? snap->in_sources : snap->out_targets;
  const auto& types = spec.incoming ? snap->in_types : snap->out_types;
  std::vector<std::optional<uint32_t>> rows(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) rows[i] = snap->id_to_index.find(ids[i]);

  std::optional<NodeMask> far_mask;
  if (!spec.labels.empty()) {
    // Only the far ends of the inputs' edges are tested, so a few inputs
    // probe their far ends' labels instead of reading every labelled node
    // (which pays once they reach an eighth of the nodes, see
    // `label_mask_for_rows`).
    std::vector<uint32_t> far_rows;
    bool few = true;
    for (size_t i = 0; i < rows.size() && few; ++i) {
      if (!rows[i]) continue;
      for (uint64_t p = offsets[*rows[i]]; p < offsets[*rows[i] + 1]; ++p)
        if (filter.passes(types[p])) far_rows.push_back(far[p]);
      // Tested after each input's whole row, repeated far ends included. With n = 800, 99
      // collected rows go on (792 < 800) and 100 stop the loop. `far_rows` may then be incomplete,
      // which is harmless because the full label masks are used instead.
      few = far_rows.size() * 8 < n;
    }
    for (const std::string& label : spec.labels)
      and_into(far_mask, few ? DADAVID_TRY(label_mask_for_rows(*h.storage, *snap, label, far_rows))
                             : *DADAVID_TRY(label_node_mask(n, *h.storage, *snap, label)));
  }
  if (spec.far_ids) {
    NodeMask mask(n, 0);
    mark_ids(mask, *snap, *spec.far_ids);
    and_into(far_mask, std::move(mask));
  }

  auto for_each_edge = [&](uint32_t row, auto&& fn) {
    for (uint64_t p = offsets[row]; p < offsets[row + 1]; ++p) {
      if (!filter.passes(types[p])) continue;
      if (far_mask && (*far_mask)[far[p]] != 1) continue;
      fn(far[p]);
    }
  };

  // Marks the far ends that any input counted, so one presence lookup serves all inputs.
  NodeMask reached(spec.property_key ? n : 0, 0);
  for (size_t i = 0; i < ids.size(); ++i) {
    if (!rows[i]) continue;
    uint64_t count = 0;
    for_each_edge(*rows[i], [&](uint32_t f) {
      ++count;
      if (spec.property_key) reached[f] = 1;
    });
    // The second number stands as the answer unless a presence mask replaces it below.
    out[i] = {count, count};
  }
  if (!spec.property_key) return out;
  const auto presence = DADAVID_TRY(property_presence_mask(h, *snap, reached, *spec.property_key));
  if (!presence) return out;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (!rows[i]) continue;
    uint64_t with = 0;
    // Walks the same edges under the same filters, so the second number never exceeds the first:
    // edges to f, f and g with the property only on f give {3, 2}.
    for_each_edge(*rows[i], [&](uint32_t f) { with += (*presence)[f] == 1; });
    out[i].second = with;
  }
  return out;
}

}  // namespace dadavid::core
