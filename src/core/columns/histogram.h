// Per-property histograms over the node property columns, and the
// selectivity estimates and value bounds the planner and the vectorized
// executor derive from them.
//
// A histogram is built on first request from a column's non-null cells and
// cached beside the columns until their next update. Values of different
// kinds may share a column (a `MixedColumn`), so sorting uses a total order
// by kind first; `compare_json_scalars` is the partial order the estimates
// use, where values of different kinds are not comparable.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"

namespace dadavid::core {

struct HistogramBucket {
  json::Value lower;
  json::Value upper;
  uint64_t distinct = 0;
  uint64_t count = 0;
};

struct Histogram {
  json::Value min;
  json::Value max;
  std::vector<HistogramBucket> buckets;  // at most kHistogramBuckets, in value order
  uint64_t total = 0;
  std::vector<std::pair<json::Value, uint64_t>> most_common_values;  // largest count first
};

inline constexpr size_t kHistogramBuckets = 10;
inline constexpr size_t kMostCommonValues = 8;

enum class ScalarOrder { Less, Equal, Greater };

// Strings bytewise, booleans false < true, numbers numerically (exactly when
// both fit a signed 64-bit integer, else as doubles); nothing otherwise.
std::optional<ScalarOrder> compare_json_scalars(const json::Value& a, const json::Value& b);

// Sorts by a total order: kind first (booleans, numbers, strings, arrays,
// objects), then value; numbers by exact value with integers and floats
// interleaved, NaN last. Values `compare_json_scalars` ranks are sorted the
// same way it ranks them.
void sort_json_scalars(std::vector<json::Value>& values);
// By count, largest first; stable.
void sort_value_counts(std::vector<std::pair<json::Value, uint64_t>>& counts);

// The histogram of already sorted values; nothing when there are none.
std::optional<Histogram> build_histogram(const std::vector<json::Value>& sorted);

struct PropertyColumns;
// The cached histogram of a property, built on first request; nothing when
// the property has no column or no non-null values.
const std::optional<Histogram>& column_histogram(PropertyColumns& columns, std::string_view name);

double histogram_range_selectivity(const Histogram& h, const std::optional<json::Value>& lower,
                                   const std::optional<json::Value>& upper);
double histogram_eq_selectivity(const Histogram& h, const json::Value& v);

}  // namespace dadavid::core
