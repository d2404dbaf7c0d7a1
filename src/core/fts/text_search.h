// Ranked keyword search over the full-text indexes: BM25 per index through a
// document-at-a-time WAND loop over the query terms' posting lists, scores
// summed per node across the chosen indexes, best first.
//
// Only reads, through many short read transactions and without any lock of
// the handle: a write committed meanwhile can be seen by some reads and not
// by others (statistics older than postings, say); nothing corrects that.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/errors.h"
#include "core/store/ids.h"
#include "core/store/storage.h"

namespace dadavid::core {

// BM25 in single precision, every operation in the order written, so that
// scores are reproducible bit for bit.
struct Bm25 {
  float k1 = 1.2f;
  float b = 0.75f;

  float idf(float n, float df) const;
  float score(float tf, float dl, float avgdl, float idf, float query_weight) const;
  // Bound on one term's contribution per unit of query weight.
  float upper_bound(float idf, uint32_t max_tf) const;
};

struct TextSearchRequest {
  std::optional<std::string> label;
  std::optional<std::string> property;
  uint64_t limit = 10;
};

struct TextHit {
  std::string label;  // the index that gave the node its best single score
  std::string property;
  NodeId node = 0;
  float score = 0;  // summed over the searched indexes
};

struct TextError {
  enum class Kind : uint8_t {
    Core,
    IndexNotFound,
    NoIndexForLabel,
    NoIndexForProperty,
    NoIndexes,
    EmptyQuery
  };
  Kind kind = Kind::Core;
  CoreError core;
  std::string label;
  std::string property;

  TextError() = default;
  // Lower layers convert implicitly, so DADAVID_TRY propagates them.
  TextError(CoreError e) : kind(Kind::Core), core(std::move(e)) {}
  TextError(const lmdb::LmdbError& e) : TextError(CoreError(e)) {}
  static TextError of(Kind kind, std::string label = {}, std::string property = {});

  std::string message() const;
};

// At most `limit` hits in descending score; hits of equal score in no set
// order.
Result<std::vector<TextHit>, TextError> search_text(const GraphStorage& s, std::string_view query,
                                                    const TextSearchRequest& request);

}  // namespace dadavid::core
