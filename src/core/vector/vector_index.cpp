// Lifecycle of the vector index state: lazy load, configuration changes,
// rebuilds, inserts, replacements and removals.
#include "core/vector/vector_index.h"

#include "base/cancel.h"

#include <cstring>
#include <mutex>
#include <optional>

#include "base/cancel.h"
#include "core/graphblas/thread_count.h"
#include "core/store/keys.h"
#include "core/store/reads.h"
#include "core/store/vectors.h"
#include "core/store/write_frame.h"

namespace dadavid::core {

namespace {

// Keeps an in-memory nearest-neighbour index in step with the embedding bytes in the store. A
// build scans the records into one key array and one flat float array and hands both to the native
// index as a batch; later changes go through upsert and remove under the state's own lock.
// Functions that change records or configuration take the handle's writer lock first and the
// extensions mutex or state lock inside it, never those two together. New options never edit a
// registered state: a new one is swapped into the slot, and holders of the old shared pointer keep
// that one alive.
constexpr const char* kVectorStateKind = "vector_index";
// Both growth paths start here and double, so they ask for the same room: 65 embeddings lead to
// 128 in a bulk build and one by one.
constexpr size_t kInitialCapacity = 64;

// Float32 shares the final return with any value outside the enum, so every path has a result.
vec::Element element_of(VectorQuantization q) {
  switch (q) {
    case VectorQuantization::Float16:
      return vec::Element::F16;
    case VectorQuantization::Int8:
      return vec::Element::I8;
    case VectorQuantization::Float32:
      break;
  }
  return vec::Element::F32;
}

vec::Space space_of(VectorMetric m) {
  switch (m) {
    case VectorMetric::L2:
      return vec::Space::L2;
    case VectorMetric::Dot:
      return vec::Space::InnerProduct;
    case VectorMetric::Cosine:
      break;
  }
  return vec::Space::Cosine;
}

VectorResult<void> native_result(Result<void, std::string> r) {
  if (!r.ok()) return err(VectorError::native(r.error()));
  return {};
}

VectorError empty_embedding() {
  return VectorError::native("embedding must not be empty");
}

VectorResult<void> check_not_empty(std::span<const float> values) {
  if (values.empty()) return err(empty_embedding());
  return {};
}

// A native index for `dims` under the state's options, with room for
// `capacity` entries.
VectorResult<std::unique_ptr<vec::HnswIndex>> make_native(const VectorIndexState& state,
                                                          size_t dims, size_t capacity) {
  vec::HnswOptions o;
  o.dims = dims;
  o.element = element_of(state.options.quantization);
  o.space = space_of(state.options.metric);
  auto index = std::make_unique<vec::HnswIndex>(o);
  // Room is reserved before the index is handed out because callers add to it at once, without a
  // capacity check.
  DADAVID_TRY(native_result(index->reserve(capacity)));
  return index;
}

// The number of float32 components in a stored embedding's bytes.
VectorResult<size_t> embedding_length(std::string_view bytes) {
  // 12 bytes give 3 components and 10 bytes are refused. Zero bytes pass as length 0, so a caller
  // that needs components must check for that itself.
  if (bytes.size() % 4 != 0)
    return err(VectorError::native("stored embedding byte length must be divisible by 4, got " +
                                   std::to_string(bytes.size())));
  return bytes.size() / 4;
}

// Every stored embedding into a private state, on `threads` threads. They
// are read in one transaction straight into one array and checked in node
// order first, so a failure is the one inserting them one after another
// would meet, and the capacity is the one that insertion would have grown
// to.
VectorResult<void> build_native(VectorIndexState& state, const GraphStorage& s, uint32_t threads) {
  // `keys[i]` owns the `dims` floats of `rows` that start at `i * dims`, so the two must grow
  // together.
  std::vector<uint64_t> keys;
  std::vector<float> rows;
  size_t dims = 0;
  // The visitor can only answer with a bool, so it leaves its error here and returns false to stop
  // the scan.
  std::optional<VectorError> refused;
  size_t read = 0;
  auto take = [&](NodeId node, std::string_view bytes) {
    if (++read % 1024 == 0 && cancel_requested()) {
      refused = VectorError(CoreError::invalid_argument(std::string(kCancelledMessage)));
      return false;
    }
    auto length = embedding_length(bytes);
    // Each check runs only if the earlier ones passed, so the first fault is the one reported. The
    // first record sets `dims`; lengths 3, 3, 4 then fail at the third with expected 3, got 4.
    if (length.ok() && length.value() == 0) length = err(empty_embedding());
    if (length.ok() && !keys.empty() && length.value() != dims)
      length = err(VectorError::dimension_mismatch(dims, length.value()));
    if (!length.ok()) {
      refused = length.error();
      return false;
    }
    dims = length.value();
    keys.push_back(node);
    const size_t at = rows.size();
    // Little-endian on disk, as on every machine this builds for.
    rows.resize(at + dims);
    // The stored bytes need not be aligned for float, so they are copied rather than read through
    // a cast pointer.
    std::memcpy(rows.data() + at, bytes.data(), bytes.size());
    return true;
  };
  auto scanned = visit_vectors(s, take);
  if (!scanned.ok()) return err(VectorError(scanned.error()));
  if (refused) return err(std::move(*refused));
  // With nothing stored the dimension is unknown, so `native` stays unset until the first upsert
  // creates it.
  if (keys.empty()) return {};
  // 200 keys take the capacity through 64 and 128 to 256.
  size_t capacity = kInitialCapacity;
  while (capacity < keys.size()) capacity *= 2;
  auto index = DADAVID_TRY(make_native(state, dims, capacity));
  DADAVID_TRY(native_result(index->add_batch(keys, rows, threads)));
  // Set only after the whole batch went in, so a failed build never leaves a partly filled index
  // in the state.
  state.native = NativeVectorIndex{std::move(index), dims};
  return {};
}

}  // namespace

VectorResult<std::optional<VectorIndexOptions>> read_vector_config(const GraphStorage& s) {
  lmdb::Txn txn = DADAVID_TRY(begin_own_read(s));
  auto v = DADAVID_TRY(txn.get(s.meta, kVectorConfigKey));
  // No record is reported as none rather than as default options; the choice of a default is left
  // to the caller.
  if (!v) return std::optional<VectorIndexOptions>{};
  return std::optional<VectorIndexOptions>{DADAVID_TRY(decode_vector_config(*v))};
}

VectorResult<std::vector<float>> decode_embedding(std::string_view bytes) {
  std::vector<float> out(DADAVID_TRY(embedding_length(bytes)));
  // Little-endian on disk, as on every machine this builds for.
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

std::string encode_embedding(std::span<const float> values) {
  std::string bytes(values.size() * 4, '\0');
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

// The returned pointer keeps the state alive after the mutex is released, even if another state is
// registered meanwhile. The cast holds only while everything stored under this key is a
// `VectorIndexState`.
VectorStatePtr find_vector_index(Extensions& ext) {
  std::lock_guard lock(ext.mutex);
  auto it = ext.states.find(kVectorStateKind);
  if (it == ext.states.end()) return nullptr;
  return std::static_pointer_cast<VectorIndexState>(it->second);
}

void register_vector_index(Extensions& ext, VectorStatePtr state) {
  // Locals are destroyed in reverse order, so this must be declared before the guard; the other
  // way round, the old index could be torn down with the mutex held.
  std::shared_ptr<void> old;  // released after the mutex
  std::lock_guard lock(ext.mutex);
  std::shared_ptr<void>& slot = ext.states[kVectorStateKind];
  old = std::move(slot);
  slot = std::move(state);
}

uint32_t vector_build_threads(const GraphHandle& h) {
  return resolve_thread_count(static_cast<int32_t>(h.thread_count->load()));
}

VectorResult<VectorStatePtr> rebuild_native_index(const GraphStorage& s,
                                                  const VectorIndexOptions& opts,
                                                  uint32_t threads) {
  auto state = std::make_shared<VectorIndexState>();
  state->options = opts;
  // No state lock is needed here, as nobody else can see the state until it is registered.
  DADAVID_TRY(build_native(*state, s, threads));
  return state;
}

VectorResult<VectorStatePtr> load_vector_index(const GraphStorage& s, Extensions& ext,
                                               uint32_t threads) {
  if (VectorStatePtr found = find_vector_index(ext)) return found;
  auto stored = DADAVID_TRY(read_vector_config(s));
  VectorStatePtr built =
      DADAVID_TRY(rebuild_native_index(s, stored.value_or(VectorIndexOptions{}), threads));
  // The build ran without the mutex, so two threads may both have built. The slot is looked at
  // again, and the later one drops its own index and returns the registered one.
  std::lock_guard lock(ext.mutex);
  std::shared_ptr<void>& slot = ext.states[kVectorStateKind];
  if (slot) return std::static_pointer_cast<VectorIndexState>(slot);  // another thread won
  slot = built;
  return built;
}

VectorResult<void> upsert_embedding(VectorIndexState& state, uint64_t node,
                                    std::span<const float> values) {
  DADAVID_TRY(check_not_empty(values));
  std::unique_lock lock(state.lock);
  if (!state.native) {
    auto index = DADAVID_TRY(make_native(state, values.size(), kInitialCapacity));
    // Added before `native` is set, so a failed first insert does not fix the dimension.
    DADAVID_TRY(native_result(index->add(node, values)));
    state.native = NativeVectorIndex{std::move(index), values.size()};
    return {};
  }
  NativeVectorIndex& n = *state.native;
  // Checked before the removal below, so a replacement of the wrong length leaves the old entry in
  // place.
  if (values.size() != n.dimensions)
    return err(VectorError::dimension_mismatch(n.dimensions, values.size()));
  if (n.index->contains(node)) n.index->remove(node);
  // A full index of 64 asks for 128. The lower bound matters at capacity 0, which doubling alone
  // would leave at 0.
  if (n.index->size() >= n.index->capacity())
    DADAVID_TRY(
        native_result(n.index->reserve(std::max(2 * n.index->capacity(), kInitialCapacity))));
  return native_result(n.index->add(node, values));
}

VectorResult<void> remove_embedding(VectorIndexState& state, uint64_t node) {
  std::unique_lock lock(state.lock);
  // Removing the last entry keeps `native` and its dimension, so the next embedding must still
  // match it. Without an index this succeeds and does nothing.
  if (state.native) state.native->index->remove(node);
  return {};
}

VectorResult<void> configure_vector_options(const GraphHandle& h, const VectorIndexOptions& opts) {
  const GraphStorage& s = *h.storage;
  // One step under the writer lock: no embedding can be stored between the
  // check and the write.
  std::lock_guard writer(*h.write_lock);
  auto stored = DADAVID_TRY(read_vector_config(s));
  const VectorIndexOptions current = stored.value_or(VectorIndexOptions{});
  // With no stored record, asking for the default options also ends here and writes nothing.
  if (current == opts) return {};
  bool any_stored = false;
  DADAVID_TRY(visit_vectors(s, [&](NodeId, std::string_view) {
    any_stored = true;
    // One record is enough to decide, so the scan stops at the first.
    return false;
  }));
  if (any_stored) return err(VectorError::already_configured(current, opts));
  // Written before the swap, so a failed write leaves the registered state as it was. The fresh
  // state has no dimension yet and takes it from the next embedding.
  DADAVID_TRY(put_vector_config(h, encode_vector_config(opts)));
  auto fresh = std::make_shared<VectorIndexState>();
  fresh->options = opts;
  register_vector_index(*h.extensions, std::move(fresh));
  return {};
}

VectorResult<void> reindex_vector_index(const GraphHandle& h, const VectorIndexOptions& opts) {
  std::lock_guard writer(*h.write_lock);
  // The new index is complete before the configuration is written, and that is written before the
  // swap; a failure at either step leaves the current state registered.
  VectorStatePtr rebuilt =
      DADAVID_TRY(rebuild_native_index(*h.storage, opts, vector_build_threads(h)));
  DADAVID_TRY(put_vector_config(h, encode_vector_config(opts)));
  register_vector_index(*h.extensions, std::move(rebuilt));
  return {};
}

VectorResult<void> store_embedding(const GraphHandle& h, uint64_t node,
                                   std::span<const float> values) {
  DADAVID_TRY(check_not_empty(values));
  DADAVID_TRY(check_finite(values, "embedding"));
  const std::string bytes = encode_embedding(values);
  std::lock_guard writer(*h.write_lock);
  VectorStatePtr state =
      DADAVID_TRY(load_vector_index(*h.storage, *h.extensions, vector_build_threads(h)));
  // Must be read before the new bytes are written, since the undo below needs the old ones.
  auto before = DADAVID_TRY(get_embedding(h, node));
  // The index goes first because it knows the dimension: a mismatch is refused here, before any
  // record changes.
  DADAVID_TRY(upsert_embedding(*state, node, values));
  const GraphStorage& s = *h.storage;
  auto stored = run_write(h, [&](lmdb::Txn& txn) -> CoreResult<void> {
    return txn.put(s.vectors, node_key(node), bytes);
  });
  if (stored.ok()) return {};
  // Put the index back as the records still have it, so that a failed
  // store leaves nothing the next rebuild would not also find.
  if (before)
    (void)upsert_embedding(*state, node, *before);
  else
    (void)remove_embedding(*state, node);
  // The caller gets the error of the write, whatever the undo returned.
  return err(VectorError(stored.error()));
}

VectorResult<void> delete_embedding(const GraphHandle& h, uint64_t node) {
  const GraphStorage& s = *h.storage;
  std::lock_guard writer(*h.write_lock);
  auto deleted = run_write(h, [&](lmdb::Txn& txn) -> CoreResult<void> {
    DADAVID_TRY(txn.del(s.vectors, node_key(node)));
    return {};
  });
  if (!deleted.ok()) return err(VectorError(deleted.error()));
  // Only looks for a state and never builds one: without one there is no entry to remove.
  if (VectorStatePtr state = find_vector_index(*h.extensions))
    DADAVID_TRY(remove_embedding(*state, node));
  return {};
}

VectorResult<std::optional<std::vector<float>>> get_embedding(const GraphHandle& h, uint64_t node) {
  auto r = DADAVID_TRY(GraphReadTxn::begin(h));
  auto bytes = DADAVID_TRY(get_vector_bytes(r, node));
  if (!bytes) return std::optional<std::vector<float>>{};
  return std::optional<std::vector<float>>{DADAVID_TRY(decode_embedding(*bytes))};
}

}  // namespace dadavid::core
