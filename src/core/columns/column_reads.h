// Reading properties through the column caches: the refresh protocol that
// brings a cache's columns up to date before a reader runs, the direct-read
// policy that serves a few node reads from the records without building the
// columns, and the single reads and gathers built on them.
//
// A reader holds the columns' lock shared while it reads, so no refresh
// changes the set under it; a refresh holds it exclusively for its whole
// length. Writers never take that lock (see property_columns_cache.h).
//
// The columns hold committed states only. Inside a write statement that has
// written (store/read_snapshot.h) the single reads, the gathers and the
// text matches read the records through its transaction instead.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/columns/property_columns.h"
#include "core/columns/property_columns_cache.h"
#include "core/errors.h"
#include "core/graph_handle.h"
#include "core/store/storage.h"
#include "json/value.h"

namespace dadavid::core {

// A request of at most this many ids may be served from the records...
inline constexpr size_t kDirectReadMaxIds = 1024;
// ...while the cache's direct-read count, this request included, stays below
// this.
inline constexpr uint64_t kDirectReadLimit = 4096;

// With `cache`'s lock held exclusively: takes the pending changes and
// rebuilds or updates the columns to the newest committed state, read in a
// transaction of its own. On failure the cache is marked for a full
// rebuild and the error returned.
CoreResult<void> refresh_columns_locked(const GraphStorage& s, PropertyColumnsCache& cache);
// The same to the state that `txn` reads. False, with nothing changed, when
// the columns cannot get there: they are newer already, or a change newer
// than that state is pending.
CoreResult<bool> refresh_columns_to(const GraphStorage& s, PropertyColumnsCache& cache,
                                    const lmdb::Txn& txn);

// Pins for the length of a read-only query. While a scope is open on a
// thread, the first read of a cache's columns there pins a version, and the
// later reads of the scope read that version without taking the columns'
// lock: a shared lock per read costs more than the read itself once several
// threads read at once, since they all write the lock's one cache line.
// With a read snapshot installed on the thread (store/read_snapshot.h) the
// version pinned is the one of the snapshot's state, brought there from an
// older one when it can be; when none can (the columns are newer already,
// or newer changes are pending) the pin holds no version and the scope's
// reads go to the records through the snapshot. Without a snapshot the
// version pinned is the newest (refreshed first when changes are pending).
// Changes committed while the scope is open are seen from the next scope
// on; the query reads one state throughout. Scopes nest; the pins go with
// the outermost. A scope ends on the thread that opened it.
class ColumnPinScope {
 public:
  ColumnPinScope();
  ~ColumnPinScope();
  ColumnPinScope(const ColumnPinScope&) = delete;
  ColumnPinScope& operator=(const ColumnPinScope&) = delete;
};

// Whether a pin scope is open on this thread.
bool column_pin_scope_open();
// The version this thread pinned for `cache`, or null (no scope, no pin, or
// a pin without a version).
const PropertyColumns* pinned_columns(const PropertyColumnsCache& cache);
// With a scope open: the pinned version, pinning one (see the scope) when
// there is no pin yet. Null when the pin holds no version.
CoreResult<const PropertyColumns*> pin_current_columns(const GraphStorage& s,
                                                       PropertyColumnsCache& cache);
// The same for readers that need columns whatever it costs: a pin without a
// version gets a private one, built through the snapshot.
CoreResult<const PropertyColumns*> pin_columns_for_reader(const GraphStorage& s,
                                                          PropertyColumnsCache& cache);

// Runs `reader` (const PropertyColumns& -> CoreResult<T>) once the cache's
// columns are built and hold every change noted so far; inside a pin scope,
// on the version pinned.
template <class F>
auto with_current_columns(const GraphStorage& s, PropertyColumnsCache& cache, F&& reader)
    -> std::invoke_result_t<F, const PropertyColumns&> {
  if (column_pin_scope_open()) {
    const PropertyColumns* pinned = DADAVID_TRY(pin_columns_for_reader(s, cache));
    return reader(*pinned);
  }
  for (;;) {
    {
      std::shared_lock lock(cache.current_lock());
      if (cache.current() && !cache.has_pending()) return reader(*cache.current());
    }
    std::unique_lock lock(cache.current_lock());
    DADAVID_TRY(refresh_columns_locked(s, cache));
  }
}

// The same for readers that change the set's caches (PropertyColumns& ->
// CoreResult<T>): the reader runs under the exclusive lock of the refresh,
// on the current version (a pinned one is copied first, see
// `PropertyColumnsCache::current_mut`).
template <class F>
auto with_current_columns_exclusive(const GraphStorage& s, PropertyColumnsCache& cache, F&& reader)
    -> std::invoke_result_t<F, PropertyColumns&> {
  std::unique_lock lock(cache.current_lock());
  do {
    DADAVID_TRY(refresh_columns_locked(s, cache));
  } while (cache.has_pending());
  return reader(*cache.current_mut());
}

// Whether the cache holds a version of its columns (a pinned one counts).
bool columns_built(PropertyColumnsCache& cache);

// Runs `reader` (const PropertyColumns& -> T) as `with_current_columns`
// does, but only when that needs no full build: none, with nothing read,
// when the columns are unbuilt, or when a pin scope reads the records.
template <class F>
auto with_built_columns(const GraphStorage& s, PropertyColumnsCache& cache, F&& reader)
    -> CoreResult<std::optional<std::invoke_result_t<F, const PropertyColumns&>>> {
  using T = std::invoke_result_t<F, const PropertyColumns&>;
  if (!columns_built(cache)) return std::optional<T>();
  if (column_pin_scope_open()) {
    const PropertyColumns* pinned = DADAVID_TRY(pin_current_columns(s, cache));
    if (!pinned) return std::optional<T>();
    return std::optional<T>(reader(*pinned));
  }
  return with_current_columns(s, cache,
                              [&](const PropertyColumns& set) -> CoreResult<std::optional<T>> {
                                return std::optional<T>(reader(set));
                              });
}

// Whether a node request for `k` ids is served from the records: only while
// the columns are unbuilt, counting the request (1 for an empty one) toward
// the limit whether or not it is then served directly.
bool claim_direct_read(PropertyColumnsCache& node_cache, size_t k, bool is_gather);

// No value: no such node. Null: no such property (or a stored null).
CoreResult<std::optional<json::Value>> get_node_property(const GraphStorage& s,
                                                         PropertyColumnsCache& node_cache,
                                                         uint64_t id, std::string_view name);
CoreResult<std::optional<json::Value>> get_edge_property(const GraphStorage& s,
                                                         PropertyColumnsCache& edge_cache,
                                                         uint64_t id, std::string_view name);

// One value per id, null where the property is missing; a missing node fails
// with NodeNotFound for the first such id.
CoreResult<std::vector<json::Value>> gather_node_property(const GraphStorage& s,
                                                          PropertyColumnsCache& node_cache,
                                                          const std::vector<uint64_t>& ids,
                                                          std::string_view name);

// The columns a gather of `ids` would read when they are served from the
// records (the direct-read policy, a pin scope reading the records, or a
// write statement that has written): a
// set built from those nodes' records alone, filtered to `name`, in which
// missing nodes have no row. None when the gather reads the cache's
// columns. Counts the request toward the direct-read limit.
CoreResult<std::optional<PropertyColumns>> records_for_gather(const GraphStorage& s,
                                                              PropertyColumnsCache& node_cache,
                                                              const std::vector<uint64_t>& ids,
                                                              std::string_view name);

// Runs `reader` (const PropertyColumns& -> CoreResult<T>) on the columns a
// gather of property `name` of `ids` reads: a set built from their records
// (see above), or the cache's columns, current or pinned.
template <class F>
auto with_gather_columns(const GraphStorage& s, PropertyColumnsCache& node_cache,
                         const std::vector<uint64_t>& ids, std::string_view name, F&& reader)
    -> std::invoke_result_t<F, const PropertyColumns&> {
  std::optional<PropertyColumns> from_records =
      DADAVID_TRY(records_for_gather(s, node_cache, ids, name));
  if (from_records) return reader(static_cast<const PropertyColumns&>(*from_records));
  return with_current_columns(s, node_cache, reader);
}

// Dictionary-encoded gather: `values[codes[i]]` is the value of `ids[i]`.
struct DictGather {
  std::vector<uint32_t> codes;
  std::vector<json::Value> values;
};

CoreResult<DictGather> gather_node_property_dict(const GraphStorage& s,
                                                 PropertyColumnsCache& node_cache,
                                                 const std::vector<uint64_t>& ids,
                                                 std::string_view name);
CoreResult<DictGather> gather_dict_from_columns(const PropertyColumns& set,
                                                const std::vector<uint64_t>& ids,
                                                std::string_view name);

// The same reads on a handle's node cache.
CoreResult<std::optional<json::Value>> get_node_property(const GraphHandle& h, uint64_t id,
                                                         std::string_view name);
CoreResult<std::vector<json::Value>> gather_node_property(const GraphHandle& h,
                                                          const std::vector<uint64_t>& ids,
                                                          std::string_view name);
CoreResult<DictGather> gather_node_property_dict(const GraphHandle& h,
                                                 const std::vector<uint64_t>& ids,
                                                 std::string_view name);

}  // namespace dadavid::core
