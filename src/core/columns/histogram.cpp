// Scalar orders, histogram construction and the selectivity estimates.
#include "core/columns/histogram.h"

#include <algorithm>
#include <cmath>

#include "core/columns/property_columns.h"
#include "json/writer.h"

namespace dadavid::core {

namespace {

using json::Kind;
using json::Value;
using Int128 = __int128;

// Turns one property column into an equi-depth summary and estimates from it what share of the
// values a range or an equality matches. Cells are collected without nulls and NaN, sorted by a
// total order, cut into buckets by position, and the result is kept in the column set under the
// property name, even when there is nothing to summarise. Two orders work side by side: the total
// one lets mixed kinds be sorted, while the partial one, used for estimates, refuses to rank
// values of different kinds.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

template <class T>
int three_way(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

Int128 integer_value(const Value& v) {
  // Widening to 128 bits lets a negative signed value and an unsigned one above the signed range
  // be compared without wrapping.
  return v.is_u64() ? static_cast<Int128>(v.as_u64()) : static_cast<Int128>(v.as_i64());
}

// Exact comparison of an integer with a finite or infinite double.
int compare_int_double(Int128 x, double d) {
  // These two checks also keep the casts below in range, since converting an out-of-range double
  // to an integer is undefined. NaN would pass both, so the caller has to rule it out first.
  if (d >= kTwo64) return -1;
  if (d < -kTwo63) return 1;
  double t = std::trunc(d);
  Int128 ti = t >= 0 ? static_cast<Int128>(static_cast<uint64_t>(t))
                     : static_cast<Int128>(static_cast<int64_t>(t));
  if (x != ti) return x < ti ? -1 : 1;
  // The whole parts are equal here, so the fraction decides: 3 against 3.5 gives t = 3 and returns
  // -1, while -3 against -3.5 gives t = -3 and returns 1.
  return d > t ? -1 : (d < t ? 1 : 0);
}

// Exact numeric order with NaN after every other number; among equal values
// integers come before floats, so equal values of one form stay adjacent.
int compare_numbers_total(const Value& a, const Value& b) {
  bool af = a.is_f64(), bf = b.is_f64();
  bool an = af && std::isnan(a.as_f64()), bn = bf && std::isnan(b.as_f64());
  // NaN is unordered under `<`, which would break the strict weak ordering std::sort requires, so
  // it gets a fixed place and ties with itself.
  if (an || bn) return an == bn ? 0 : (an ? 1 : -1);
  int c;
  if (!af && !bf) {
    c = three_way(integer_value(a), integer_value(b));
  } else if (af && bf) {
    c = three_way(a.as_f64(), b.as_f64());
  } else if (af) {
    // The helper takes the integer first, so the operands are swapped and the sign is turned back.
    c = -compare_int_double(integer_value(b), a.as_f64());
  } else {
    c = compare_int_double(integer_value(a), b.as_f64());
  }
  if (c != 0) return c;
  return three_way(af, bf);
}

int kind_rank(const Value& v) {
  switch (v.kind()) {
    case Kind::Bool:
      return 0;
    case Kind::U64:
    case Kind::I64:
    case Kind::F64:
      return 1;
    case Kind::String:
      return 2;
    case Kind::Array:
      return 3;
    case Kind::Object:
      return 4;
    case Kind::Null:
      break;
  }
  return 5;
}

int compare_total(const Value& a, const Value& b) {
  int ra = kind_rank(a), rb = kind_rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  switch (ra) {
    case 0:
      return three_way(a.as_bool(), b.as_bool());
    case 1:
      return compare_numbers_total(a, b);
    case 2:
      return three_way(a.as_string(), b.as_string());
    case 3:
    case 4:
      // Containers are ordered by their serialised text, which is consistent but not numeric: an
      // array holding 10 sorts before one holding 9. Both sides are serialised again on each
      // comparison.
      return three_way(json::to_json(a), json::to_json(b));
  }
  return 0;
}

ScalarOrder to_order(int c) {
  return c < 0 ? ScalarOrder::Less : (c > 0 ? ScalarOrder::Greater : ScalarOrder::Equal);
}

bool fits_i64(const Value& v) {
  return v.is_i64() || (v.is_u64() && v.as_u64() <= static_cast<uint64_t>(INT64_MAX));
}

// The non-null values of a column in row order; NaN is skipped.
std::vector<Value> column_values(const PropertyColumn& column) {
  std::vector<Value> out;
  const auto rows = static_cast<uint32_t>(column_rows(column));
  // Float cells are read directly because `column_value_at` turns an infinity into null, which
  // would drop it from the histogram.
  if (auto* fc = std::get_if<FloatColumn>(&column)) {
    for (uint32_t r = 0; r < rows; ++r)
      if (fc->present[r] && !std::isnan(fc->values[r])) out.emplace_back(fc->values[r]);
    return out;
  }
  for (uint32_t r = 0; r < rows; ++r) {
    auto v = column_value_at(column, r);
    if (!v || v->is_null() || (v->is_f64() && std::isnan(v->as_f64()))) continue;
    out.push_back(std::move(*v));
  }
  return out;
}

// False also when the two values cannot be ranked, so a bound of another kind never counts as
// covering a bucket edge.
bool is_at_most(const Value& a, const Value& b) {
  auto c = compare_json_scalars(a, b);
  return c && *c != ScalarOrder::Greater;
}

}  // namespace

std::optional<ScalarOrder> compare_json_scalars(const Value& a, const Value& b) {
  if (a.is_string() && b.is_string()) return to_order(compare_total(a, b));
  if (a.is_bool() && b.is_bool()) return to_order(three_way(a.as_bool(), b.as_bool()));
  if (a.is_number() && b.is_number()) {
    // Going through doubles would merge large neighbours: 9007199254740993 and 9007199254740992
    // are told apart here, but become equal once one side is a float.
    if (fits_i64(a) && fits_i64(b)) return to_order(three_way(integer_value(a), integer_value(b)));
    double x = a.to_double(), y = b.to_double();
    if (std::isnan(x) || std::isnan(y)) return std::nullopt;
    return to_order(three_way(x, y));
  }
  return std::nullopt;
}

void sort_json_scalars(std::vector<Value>& values) {
  std::sort(values.begin(), values.end(),
            [](const Value& a, const Value& b) { return compare_total(a, b) < 0; });
}

void sort_value_counts(std::vector<std::pair<Value, uint64_t>>& counts) {
  std::stable_sort(counts.begin(), counts.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
}

std::optional<Histogram> build_histogram(const std::vector<Value>& sorted) {
  const size_t n = sorted.size();
  if (n == 0) return std::nullopt;
  Histogram h;
  // With fewer values than buckets each value gets its own bucket. As n is at least 1, b is too,
  // and the division below is defined.
  const size_t b = std::min(n, kHistogramBuckets);
  const size_t w = n / b;
  for (size_t i = 0; i < b; ++i) {
    // The last bucket takes the remainder: 23 values give b = 10 and w = 2, so nine buckets hold 2
    // values and the last covers positions 18 to 22.
    size_t start = i * w, end = i + 1 == b ? n : (i + 1) * w;
    HistogramBucket bucket{sorted[start], sorted[end - 1], 1, end - start};
    // Counting changes between neighbours works because the input is sorted. A value that
    // straddles a boundary is counted as distinct in both buckets.
    for (size_t p = start + 1; p < end; ++p)
      if (!(sorted[p] == sorted[p - 1])) ++bucket.distinct;
    h.total += bucket.count;
    h.buckets.push_back(std::move(bucket));
  }
  std::vector<std::pair<Value, uint64_t>> runs;
  for (const Value& v : sorted) {
    if (!runs.empty() && runs.back().first == v) {
      ++runs.back().second;
    } else {
      runs.emplace_back(v, 1);
    }
  }
  // Truncation must follow this sort, or the smallest values would be kept instead of the most
  // frequent. Equal counts stay in value order.
  sort_value_counts(runs);
  if (runs.size() > kMostCommonValues) runs.resize(kMostCommonValues);
  h.most_common_values = std::move(runs);
  h.min = sorted.front();
  h.max = sorted.back();
  return h;
}

const std::optional<Histogram>& column_histogram(PropertyColumns& columns, std::string_view name) {
  // A cached nothing is also a hit, so a missing property is not looked up again. The returned
  // reference lasts until the cache is cleared.
  if (auto it = columns.histograms.find(name); it != columns.histograms.end()) return it->second;
  std::optional<Histogram> built;
  if (const PropertyColumn* column = columns.find_column(name)) {
    std::vector<Value> values = column_values(*column);
    sort_json_scalars(values);
    built = build_histogram(values);
  }
  return columns.histograms.insert_or_assign(std::string(name), std::move(built)).first->second;
}

double histogram_range_selectivity(const Histogram& h, const std::optional<Value>& lower,
                                   const std::optional<Value>& upper) {
  if (h.total == 0 || h.buckets.empty()) return 0.0;
  double matched = 0.0;
  for (const HistogramBucket& b : h.buckets) {
    if (lower) {
      auto c = compare_json_scalars(*lower, b.upper);
      // The bucket lies wholly below the range, or its edge is of another kind than the bound;
      // either way it adds nothing.
      if (!c || *c == ScalarOrder::Greater) continue;
    }
    if (upper) {
      auto c = compare_json_scalars(*upper, b.lower);
      if (!c || *c == ScalarOrder::Less) continue;
    }
    bool covers_low = !lower || is_at_most(*lower, b.lower);
    bool covers_high = !upper || is_at_most(b.upper, *upper);
    double share;
    if (covers_low && covers_high) {
      share = 1.0;
    } else if (b.lower.is_number() && b.upper.is_number()) {
      double g = b.lower.to_double(), hi_b = b.upper.to_double();
      // Distinct large integers can round to the same double, so a zero width is possible here and
      // must not reach the division.
      if (hi_b - g <= 0) {
        share = 1.0;
      } else {
        double lo = lower && lower->is_number() ? lower->to_double() : g;
        double hi = upper && upper->is_number() ? upper->to_double() : hi_b;
        double t = std::max(g, lo), u = std::min(hi_b, hi);
        // Assumes values spread evenly across the bucket: for edges 10 and 20 with a lower bound
        // of 15, t = 15 and u = 20, so half its count is added.
        share = t > u ? 0.0 : (u - t) / (hi_b - g);
      }
    } else {
      // Strings and booleans have no distance to interpolate over, so a partly covered bucket
      // counts as half.
      share = 0.5;
    }
    matched += static_cast<double>(b.count) * share;
  }
  return matched / static_cast<double>(h.total);
}

double histogram_eq_selectivity(const Histogram& h, const Value& v) {
  for (const auto& [value, count] : h.most_common_values)
    if (value == v) return static_cast<double>(count) / static_cast<double>(h.total);
  if (h.total == 0 || h.buckets.empty()) return 0.0;
  for (const HistogramBucket& b : h.buckets) {
    if (is_at_most(b.lower, v) && is_at_most(v, b.upper)) {
      if (b.distinct == 0) return 0.0;
      // The average frequency inside the bucket: 6 values, 3 of them distinct, out of 60 give 6 /
      // 3 / 60, about 0.033. The first bucket whose closed range holds the value decides, whether
      // or not the value occurs in it.
      return static_cast<double>(b.count) / static_cast<double>(b.distinct) /
             static_cast<double>(h.total);
    }
  }
  return 0.0;
}

}  // namespace dadavid::core
