// Full builds and chunked updates of the column sets.
#include "core/columns/column_build.h"

#include <algorithm>

#include "base/bytes.h"
#include "core/store/reads.h"
#include "core/store/records.h"

namespace dadavid::core {

namespace {

using Loaded = std::vector<std::optional<json::Value>>;
using Loader = CoreResult<Loaded> (*)(const GraphStorage&, const std::vector<uint64_t>&);

// Takes the same arguments as `read_node_props`, so `load_batch` can use either. An edge without a
// record gives no value, while a record that fails to decode is an error.
CoreResult<std::optional<json::Value>> read_edge_props(const GraphStorage& s, const lmdb::Txn& txn,
                                                       uint64_t id) {
  auto rec = DADAVID_TRY(get_edge_record(s, txn, id));
  if (!rec) return std::optional<json::Value>{};
  return std::optional<json::Value>{DADAVID_TRY(decode_props(rec->props))};
}

// One transaction serves the whole batch, so its entries all come from the same state. Entry i
// belongs to `ids[i]`, a repeated id is read again, and the first failing read discards the batch.
template <class ReadOne>
CoreResult<Loaded> load_batch(const GraphStorage& s, const std::vector<uint64_t>& ids,
                              ReadOne&& read_one) {
  lmdb::Txn txn = DADAVID_TRY(begin_read(s));
  Loaded out;
  out.reserve(ids.size());
  for (uint64_t id : ids) out.push_back(DADAVID_TRY(read_one(s, txn, id)));
  return out;
}

// Not atomic: when a later chunk fails to load, the earlier chunks stay applied. A caller must
// then treat the set as partly updated, as the refresh does by marking its cache for a full
// rebuild.
CoreResult<void> apply_updates(PropertyColumns& set, const GraphStorage& s,
                               const std::vector<uint64_t>& ids, Loader load) {
  if (ids.empty()) return {};
  clear_histogram_cache(set);
  // With 10000 ids the chunks hold 4096, 4096 and 1808, so at most 4096 decoded property maps are
  // in memory at once.
  for (size_t start = 0; start < ids.size(); start += kUpdateChunk) {
    size_t end = std::min(ids.size(), start + kUpdateChunk);
    std::vector<uint64_t> chunk(ids.begin() + static_cast<ptrdiff_t>(start),
                                ids.begin() + static_cast<ptrdiff_t>(end));
    Loaded loaded = DADAVID_TRY(load(s, chunk));
    for (size_t i = 0; i < chunk.size(); ++i) {
      if (!loaded[i]) continue;  // deleted since: its row stays until the next full build
      uint32_t row = ensure_row(set, chunk[i]);
      apply_row_props(set, row, *loaded[i]);
    }
  }
  return {};
}

}  // namespace

CoreResult<Loaded> load_node_props_batch(const GraphStorage& s, const std::vector<uint64_t>& ids) {
  return load_batch(s, ids, read_node_props);
}

CoreResult<Loaded> load_edge_props_batch(const GraphStorage& s, const std::vector<uint64_t>& ids) {
  return load_batch(s, ids, read_edge_props);
}

CoreResult<PropertyColumns> build_node_property_columns(const GraphStorage& s) {
  auto scanned = DADAVID_TRY(scan_node_props(s));
  std::vector<PropsRecord> records;
  records.reserve(scanned.size());
  for (auto& [id, props] : scanned) records.push_back({id, std::move(props)});
  return build_property_columns(std::move(records));
}

CoreResult<PropertyColumns> build_edge_property_columns(const GraphStorage& s) {
  // The records outlive the inner block, which closes the cursor and then its transaction before
  // the columns are built. `k` and `v` point into LMDB's memory, so each record is decoded before
  // the cursor moves on.
  std::vector<PropsRecord> records;
  {
    lmdb::Txn txn = DADAVID_TRY(begin_read(s));
    lmdb::Cursor cur = DADAVID_TRY(lmdb::Cursor::open(txn, s.edges));
    std::string_view k, v;
    for (bool more = DADAVID_TRY(cur.get(MDB_FIRST, k, v)); more;
         more = DADAVID_TRY(cur.get(MDB_NEXT, k, v))) {
      // The id is read from the first eight key bytes; a shorter key fails the whole build instead
      // of being skipped.
      if (k.size() < 8)
        return err(CoreError(lmdb::LmdbError::decoding("failed to fill whole buffer")));
      EdgeRecord rec = DADAVID_TRY(decode_edge_record(v));
      records.push_back({get_be64(ubytes(k)), DADAVID_TRY(decode_props(rec.props))});
    }
  }
  return build_property_columns(std::move(records));
}

CoreResult<void> apply_column_updates(PropertyColumns& set, const GraphStorage& s,
                                      const std::vector<uint64_t>& ids) {
  return apply_updates(set, s, ids, load_node_props_batch);
}

// `set` must hold the edge columns: ids are plain numbers, so a node set would take edge
// properties under equal ids without an error.
CoreResult<void> apply_edge_column_updates(PropertyColumns& set, const GraphStorage& s,
                                           const std::vector<uint64_t>& ids) {
  return apply_updates(set, s, ids, load_edge_props_batch);
}

}  // namespace dadavid::core
