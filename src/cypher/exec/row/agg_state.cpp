// The per-group accumulator: one update rule and one finishing rule per
// aggregate kind.
#include "cypher/exec/row/agg_state.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "cypher/eval/eval_expr.h"
#include "cypher/value/keys.h"
#include "cypher/value/runtime_value.h"
#include "cypher/value/total_order.h"
#include "cypher/value/value_limits.h"

namespace dadavid::cypher {
namespace {

constexpr std::string_view kPercentileRange =
    "ArgumentError(NumberOutOfRange): percentile must be in [0.0, 1.0]";

// True when the value was taken before (DISTINCT): by number key, so 1 and
// 1.0 are one value and everything else is told apart by its JSON text.
// The value as a non-negative integer when its number key is that of one:
// 3 and 3.0 alike (and -0.0, which keys as 0).
std::optional<uint64_t> integer_key(const Value& v) {
  if (v.is_u64()) return v.as_u64();
  if (v.is_i64()) return v.as_i64() >= 0 ? std::optional<uint64_t>(v.as_i64()) : std::nullopt;
  if (!v.is_f64()) return std::nullopt;
  const double x = v.as_f64();
  if (!(x >= 0.0 && x < 18446744073709551616.0) || std::floor(x) != x) return std::nullopt;
  return static_cast<uint64_t>(x);
}

bool seen_before(AggState& s, const Value& v) {
  if (const auto k = integer_key(v)) {
    if (!s.seen_integers) s.seen_integers = std::make_unique<std::unordered_set<uint64_t>>();
    return !s.seen_integers->insert(*k).second;
  }
  if (!s.seen) s.seen = std::make_unique<std::unordered_set<std::string>>();
  return !s.seen->insert(number_key(v)).second;
}

void add_to_sum(AggState& s, const Value& v) {
  if (!s.sum_is_float) {
    if (std::optional<int64_t> i = read_i64(v)) {
      int64_t sum;
      if (!__builtin_add_overflow(s.int_sum, *i, &sum)) {
        s.int_sum = sum;
        return;
      }
    }
    // An overflow, a float or an integer above 2^63 - 1: the sum goes on in
    // floating point from here.
    s.float_sum = static_cast<double>(s.int_sum);
    s.sum_is_float = true;
  }
  s.float_sum += *ieee_double_of(v);
}

void take_extreme(std::optional<Value>& slot, Value v, Ordering replaces_when) {
  // Ties keep the value seen first.
  if (!slot || compare_values_total(v, *slot) == replaces_when) slot = std::move(v);
}

Value standard_deviation(const std::vector<double>& xs, bool sample) {
  const size_t n = xs.size();
  if (n < (sample ? 2u : 1u)) return Value(0.0);
  double sum = 0.0;
  for (double x : xs) sum += x;
  const double mean = sum / static_cast<double>(n);
  double ss = 0.0;
  for (double x : xs) ss += (x - mean) * (x - mean);
  return float_to_value(std::sqrt(ss / static_cast<double>(sample ? n - 1 : n)));
}

Result<Value, std::string> percentile(const AggState& s, const AggregateFunction& f,
                                      const EvalEnv& env) {
  const bool disc = f.kind == AggregateKind::PercentileDisc;
  Value p;
  if (f.percentile) p = DADAVID_TRY(eval_expr_bindings(env, Bindings{}, *f.percentile));
  if (!p.is_number())
    return err(std::string(disc ? "percentileDisc()" : "percentileCont()") +
               ": percentile must be a number");
  const double q = p.to_double();
  if (q < 0.0 || q > 1.0) return err(std::string(kPercentileRange));
  const size_t n = s.numbers.size();
  if (n == 0) return Value();
  std::vector<double> sorted = s.numbers;
  // NaN ranks above every number, as ORDER BY ranks it; a plain `<` would
  // leave the order undefined.
  std::sort(sorted.begin(), sorted.end(),
            [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; });
  if (disc) {
    const double up = std::ceil(q * static_cast<double>(n));
    const size_t i = up <= 0.0 ? 0 : static_cast<size_t>(up);
    const size_t index = std::min(i == 0 ? 0 : i - 1, n - 1);
    return float_to_value(sorted[index]);
  }
  const double pos = q * static_cast<double>(n - 1);
  const size_t lo = static_cast<size_t>(std::floor(pos));
  const size_t hi = std::min(static_cast<size_t>(std::ceil(pos)), n - 1);
  // A position on a value is that value: interpolating there would turn an
  // infinity into NaN (inf - inf).
  const double fraction = pos - static_cast<double>(lo);
  if (lo == hi || fraction == 0.0) return float_to_value(sorted[lo]);
  return float_to_value(sorted[lo] + (sorted[hi] - sorted[lo]) * fraction);
}

}  // namespace

void agg_state_count_distinct_entity(AggState& s, bool relationship, uint64_t id) {
  if (!s.entities) s.entities = std::make_unique<AggState::EntityIds>();
  (relationship ? s.entities->relationships : s.entities->nodes).push_back(id);
}

void agg_state_settle(AggState& s) {
  if (!s.entities) return;
  for (std::vector<uint64_t>* ids : {&s.entities->nodes, &s.entities->relationships}) {
    std::sort(ids->begin(), ids->end());
    s.count += static_cast<uint64_t>(std::unique(ids->begin(), ids->end()) - ids->begin());
  }
  s.entities.reset();
}

void agg_state_update(AggState& s, AggregateKind kind, bool distinct, Value v) {
  switch (kind) {
    case AggregateKind::Count:
      if (v.is_null() || (distinct && seen_before(s, v))) return;
      ++s.count;
      return;
    // NaN and the infinities are numbers to the numeric aggregates: a sum
    // over an infinity is that infinity, over a NaN NaN.
    case AggregateKind::Sum:
      if (!ieee_double_of(v) || (distinct && seen_before(s, v))) return;
      add_to_sum(s, v);
      return;
    case AggregateKind::Avg: {
      const std::optional<double> x = ieee_double_of(v);
      if (!x || (distinct && seen_before(s, v))) return;
      s.float_sum += *x;
      ++s.count;
      return;
    }
    case AggregateKind::Min:
      if (!v.is_null()) take_extreme(s.min, std::move(v), Ordering::Less);
      return;
    case AggregateKind::Max:
      if (!v.is_null()) take_extreme(s.max, std::move(v), Ordering::Greater);
      return;
    case AggregateKind::Collect:
      if (v.is_null() || (distinct && seen_before(s, v))) return;
      // Past the limit nothing more is kept: the statement fails at the
      // end of the group instead of growing without bound.
      if (s.values.size() == kMaxListElements) {
        s.too_many = true;
        return;
      }
      s.values.push_back(std::move(v));
      return;
    case AggregateKind::StDev:
    case AggregateKind::StDevP: {
      const std::optional<double> x = ieee_double_of(v);
      if (!x || (distinct && seen_before(s, v))) return;
      s.numbers.push_back(*x);
      return;
    }
    case AggregateKind::PercentileDisc:
    case AggregateKind::PercentileCont:
      if (const std::optional<double> x = ieee_double_of(v)) s.numbers.push_back(*x);
      return;
  }
}

Result<Value, std::string> agg_state_finish(const AggState& s, const AggregateFunction& f,
                                            const EvalEnv& env) {
  switch (f.kind) {
    case AggregateKind::Count:
      return Value(s.count);
    case AggregateKind::Sum:
      return s.sum_is_float ? float_to_value(s.float_sum) : Value(s.int_sum);
    case AggregateKind::Avg:
      if (s.count == 0) return Value();
      return float_to_value(s.float_sum / static_cast<double>(s.count));
    case AggregateKind::Min:
      return s.min.value_or(Value());
    case AggregateKind::Max:
      return s.max.value_or(Value());
    case AggregateKind::Collect:
      if (s.too_many) return err(list_limit_message());
      return Value::array(s.values);
    case AggregateKind::StDev:
      return standard_deviation(s.numbers, true);
    case AggregateKind::StDevP:
      return standard_deviation(s.numbers, false);
    case AggregateKind::PercentileDisc:
    case AggregateKind::PercentileCont:
      return percentile(s, f, env);
  }
  return Value();
}

}  // namespace dadavid::cypher
