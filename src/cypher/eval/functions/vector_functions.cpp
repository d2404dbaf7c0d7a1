// The vector and set similarity functions: vector_dist (the configured
// metric of the vector index), dadavid.distance.cosine and
// dadavid.distance.euclidean (over nodes' embeddings or numeric lists), and
// dadavid.similarity.jaccard and dadavid.similarity.overlap (over any lists,
// as sets of values).
//
// Shapes that do not fit (no vector, no list, lengths that differ in the
// namespaced distances, zero norms, non-finite results) give null; only a
// malformed argument and the vector subsystem's failures are errors.
//
// Not here: the index search that answers ORDER BY vector_dist(...) LIMIT k
// (the planner's vector top-k rewrite).
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "cypher/eval/functions/families.h"
#include "cypher/eval/functions/vector_calls.h"
#include "cypher/eval/messages.h"
#include "cypher/value/runtime_value.h"

namespace dadavid::cypher::fn {
namespace {

// The nearest 32-bit float, an infinity beyond the 32-bit range. Written out
// because converting an out-of-range double is undefined in C++: values
// from the largest float up to the rounding threshold 2^128 - 2^103 round
// down to it, larger ones overflow.
float to_float32(double d) {
  constexpr double kMax = std::numeric_limits<float>::max();
  constexpr double kOverflow = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
  double magnitude = std::fabs(d);
  if (magnitude <= kMax) return static_cast<float>(d);
  float out = magnitude >= kOverflow ? std::numeric_limits<float>::infinity()
                                     : std::numeric_limits<float>::max();
  return d < 0 ? -out : out;
}

using Vector = std::vector<float>;

// One evaluated argument as a vector: a list of numbers, or a node's stored
// embedding; none for null and for a node without an embedding.
// Errors: "vector_dist() vector elements must be numbers" (null, strings and
// the NaN marker included), "vector_dist() node has no id" (a node value
// whose id is no non-negative integer), "vector_dist() argument must be a
// node or a numeric vector" for anything else; the embedding read's texts.
// The texts name vector_dist() for the namespaced distances too.
Result<std::optional<Vector>, std::string> vector_argument(const CallArgs& args, const Value& v) {
  if (v.is_null()) return std::optional<Vector>{};
  if (v.is_array()) {
    Vector out;
    out.reserve(v.as_array().size());
    for (const Value& e : v.as_array()) {
      if (!e.is_number()) return err(std::string("vector_dist() vector elements must be numbers"));
      out.push_back(to_float32(e.to_double()));
    }
    return std::optional<Vector>(std::move(out));
  }
  if (type_marker(v) == kNodeMarker) {
    const Value* id_entry = map_get(v, "id");
    std::optional<uint64_t> id = id_entry ? read_u64(*id_entry) : std::nullopt;
    if (!id) return err(std::string("vector_dist() node has no id"));
    if (!args.env().graph) return err(std::string(msg::kNoGraph));
    return stored_embedding(*args.env().graph, *id);
  }
  return err(std::string("vector_dist() argument must be a node or a numeric vector"));
}

// Both arguments as vectors, first then second; none when either has none.
struct VectorPair {
  Vector a, b;
};
Result<std::optional<VectorPair>, std::string> vector_arguments(CallArgs& args) {
  Value first = DADAVID_TRY(args.eval(0));
  std::optional<Vector> a = DADAVID_TRY(vector_argument(args, first));
  Value second = DADAVID_TRY(args.eval(1));
  std::optional<Vector> b = DADAVID_TRY(vector_argument(args, second));
  if (!a || !b) return std::optional<VectorPair>{};
  return std::optional<VectorPair>(VectorPair{std::move(*a), std::move(*b)});
}

Value finite_or_null(double d) {
  return std::isfinite(d) ? Value(d) : Value();
}

// vector_dist(a, b): the distance under the database's vector metric
// (cosine by default; squared L2; 1 - dot), in 32-bit floats.
// Null: either argument without a vector; a non-finite distance.
// Errors: the conversion texts; "dimension mismatch: index expects " n ",
// got " m; storage and configuration failures with their texts.
EvalResult fn_vector_dist(CallArgs& args) {
  auto pair = DADAVID_TRY(vector_arguments(args));
  if (!pair) return Value();
  if (!args.env().graph) return err(std::string(msg::kNoGraph));
  float d = DADAVID_TRY(configured_distance(*args.env().graph, pair->a, pair->b));
  return finite_or_null(static_cast<double>(d));
}

// dadavid.distance.cosine(a, b): 1 - a.b / (|a| |b|) in 64-bit floats, not
// clamped (identical vectors may give a tiny non-zero value).
// Null: no vector; lengths that differ; two empty vectors; a zero norm; a
// non-finite result. Errors: the conversion texts.
EvalResult fn_cosine(CallArgs& args) {
  auto pair = DADAVID_TRY(vector_arguments(args));
  if (!pair || pair->a.size() != pair->b.size() || pair->a.empty()) return Value();
  double dot = 0, na = 0, nb = 0;
  for (size_t i = 0; i < pair->a.size(); ++i) {
    double x = pair->a[i], y = pair->b[i];
    dot += x * y;
    na += x * x;
    nb += y * y;
  }
  if (na == 0 || nb == 0) return Value();
  return finite_or_null(1.0 - dot / (std::sqrt(nb) * std::sqrt(na)));
}

// dadavid.distance.euclidean(a, b): the square root of the summed squared
// differences in 64-bit floats; two empty vectors give -0.0 (the sum starts
// from negative zero).
// Null: no vector; lengths that differ; a non-finite result.
// Errors: the conversion texts.
EvalResult fn_euclidean(CallArgs& args) {
  auto pair = DADAVID_TRY(vector_arguments(args));
  if (!pair || pair->a.size() != pair->b.size()) return Value();
  double sum = -0.0;
  for (size_t i = 0; i < pair->a.size(); ++i) {
    double diff = static_cast<double>(pair->a[i]) - static_cast<double>(pair->b[i]);
    sum += diff * diff;
  }
  return finite_or_null(std::sqrt(sum));
}

// A hash consistent with strict structural equality (`operator==`): integers
// by value whichever their form, floats by value with -0.0 as 0.0, kinds
// apart (1 and 1.0 differ), containers element by element.
size_t structural_hash(const Value& v) {
  auto mix = [](size_t h, size_t x) {
    return h ^ (x + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
  };
  switch (v.kind()) {
    case json::Kind::Null:
      return 0x51;
    case json::Kind::Bool:
      return v.as_bool() ? 0x52 : 0x53;
    case json::Kind::U64:
      return mix(0x54, std::hash<uint64_t>{}(v.as_u64()));
    case json::Kind::I64:
      return mix(0x54, std::hash<uint64_t>{}(static_cast<uint64_t>(v.as_i64())));
    case json::Kind::F64:
      return mix(0x55, std::hash<double>{}(v.as_f64() == 0 ? 0.0 : v.as_f64()));
    case json::Kind::String:
      return mix(0x56, std::hash<std::string_view>{}(v.as_string()));
    case json::Kind::Array: {
      size_t h = 0x57;
      for (const Value& e : v.as_array()) h = mix(h, structural_hash(e));
      return h;
    }
    case json::Kind::Object: {
      size_t h = 0x58;
      for (const json::Member& m : v.as_object())
        h = mix(mix(h, std::hash<std::string_view>{}(m.key)), structural_hash(m.value));
      return h;
    }
  }
  return 0;
}

// The distinct elements of a list in first-occurrence order, judged by
// strict structural equality, bucketed by hash so long lists stay linear.
class DistinctSet {
 public:
  explicit DistinctSet(const json::Items& items) {
    for (const Value& e : items)
      if (!contains(e)) add(e);
  }
  size_t size() const { return elements_.size(); }
  const std::vector<const Value*>& elements() const { return elements_; }
  bool contains(const Value& v) const {
    auto range = buckets_.equal_range(structural_hash(v));
    for (auto it = range.first; it != range.second; ++it)
      if (*it->second == v) return true;
    return false;
  }

 private:
  void add(const Value& v) {
    elements_.push_back(&v);
    buckets_.emplace(structural_hash(v), &v);
  }
  std::vector<const Value*> elements_;
  std::unordered_multimap<size_t, const Value*> buckets_;
};

// The frame of the two set similarities: both arguments evaluated, null
// unless both are lists, then `score(|A|, |B|, |A n B|)`.
template <class Score>
EvalResult set_similarity(CallArgs& args, Score&& score) {
  Value a = DADAVID_TRY(args.eval(0));
  Value b = DADAVID_TRY(args.eval(1));
  if (!a.is_array() || !b.is_array()) return Value();
  DistinctSet set_a(a.as_array()), set_b(b.as_array());
  size_t common = 0;
  for (const Value* e : set_a.elements()) common += set_b.contains(*e);
  return Value(score(set_a.size(), set_b.size(), common));
}

// dadavid.similarity.jaccard(a, b): |A n B| / |A u B| of the lists'
// distinct elements (1 and 1.0 are different elements); 0.0 when both are
// empty.
// Null: either argument not a list, null included.
EvalResult fn_jaccard(CallArgs& args) {
  return set_similarity(args, [](size_t na, size_t nb, size_t common) {
    size_t all = na + nb - common;
    return all == 0 ? 0.0 : static_cast<double>(common) / static_cast<double>(all);
  });
}

// dadavid.similarity.overlap(a, b): |A n B| / min(|A|, |B|); 0.0 when
// either is empty.
// Null: either argument not a list, null included.
EvalResult fn_overlap(CallArgs& args) {
  return set_similarity(args, [](size_t na, size_t nb, size_t common) {
    size_t smaller = std::min(na, nb);
    return smaller == 0 ? 0.0 : static_cast<double>(common) / static_cast<double>(smaller);
  });
}

constexpr Arity kTwoNamed = Arity::exactly_named(2, "() requires exactly 2 arguments");

constexpr FunctionEntry kVectorEntries[] = {
    {"dadavid.distance.cosine", kTwoNamed, fn_cosine},
    {"dadavid.distance.euclidean", kTwoNamed, fn_euclidean},
    {"dadavid.similarity.jaccard", kTwoNamed, fn_jaccard},
    {"dadavid.similarity.overlap", kTwoNamed, fn_overlap},
    {"vector_dist", Arity::exactly(2, "vector_dist() requires exactly 2 arguments"),
     fn_vector_dist},
};

}  // namespace

std::span<const FunctionEntry> vector_functions() {
  return kVectorEntries;
}

}  // namespace dadavid::cypher::fn
