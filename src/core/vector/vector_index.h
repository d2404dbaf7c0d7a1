// The in-memory vector index of an open handle and the stored embeddings it
// is built from. One `VectorIndexState` per handle, kept in its extensions
// and built from the `vectors` records by the first caller that needs it;
// it is never persisted.
//
// Writers of embeddings hold the handle's writer lock across the index
// update and the stored write (and rebuilds across the scan and the swap),
// so the index and the records never disagree about a committed write.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string_view>
#include <vector>

#include "core/graph_handle.h"
#include "core/vector/hnsw_index.h"
#include "core/vector/vector_types.h"

namespace dadavid::core {

struct NativeVectorIndex {
  std::unique_ptr<vec::HnswIndex> index;
  uint64_t dimensions = 0;  // fixed by the first embedding, for the state's life
};

struct VectorIndexState {
  VectorIndexOptions options;
  std::optional<NativeVectorIndex> native;
  // Inserts and removals write; native searches read.
  mutable std::shared_mutex lock;
};

using VectorStatePtr = std::shared_ptr<VectorIndexState>;

VectorResult<std::optional<VectorIndexOptions>> read_vector_config(const GraphStorage& s);
VectorResult<std::vector<float>> decode_embedding(std::string_view bytes);
std::string encode_embedding(std::span<const float> values);

// The registered state, if any; never builds one.
VectorStatePtr find_vector_index(Extensions& ext);
void register_vector_index(Extensions& ext, VectorStatePtr state);
// The registered state, built from the stored embeddings on `threads`
// threads when there is none.
VectorResult<VectorStatePtr> load_vector_index(const GraphStorage& s, Extensions& ext,
                                               uint32_t threads);
// A new private state holding every stored embedding under `opts`, its
// index built on `threads` threads.
VectorResult<VectorStatePtr> rebuild_native_index(const GraphStorage& s,
                                                  const VectorIndexOptions& opts, uint32_t threads);
// How many threads build the handle's index: its GraphBLAS thread count.
uint32_t vector_build_threads(const GraphHandle& h);

// The index side only: storage is not touched.
VectorResult<void> upsert_embedding(VectorIndexState& state, uint64_t node,
                                    std::span<const float> values);
VectorResult<void> remove_embedding(VectorIndexState& state, uint64_t node);

// Changes the options while no embedding is stored; the same options are a
// no-op.
VectorResult<void> configure_vector_options(const GraphHandle& h, const VectorIndexOptions& opts);
// Rebuilds from every stored embedding under `opts` and makes them the
// configuration.
VectorResult<void> reindex_vector_index(const GraphHandle& h, const VectorIndexOptions& opts);

// `upsert_vector`: indexes the embedding, then stores it, under the writer
// lock. An empty vector is refused before anything is loaded.
VectorResult<void> store_embedding(const GraphHandle& h, uint64_t node,
                                   std::span<const float> values);
// `remove_vector`: deletes the stored embedding, then the index entry.
VectorResult<void> delete_embedding(const GraphHandle& h, uint64_t node);

// The node's stored embedding; none when it has none.
VectorResult<std::optional<std::vector<float>>> get_embedding(const GraphHandle& h, uint64_t node);

}  // namespace dadavid::core
