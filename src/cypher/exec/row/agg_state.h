// The accumulator of one aggregate in one group, shared by every executor
// that aggregates: `agg_state_update` takes one input value, and
// `agg_state_finish` gives the aggregate's result from what was taken.
//
// Null rules: every function skips null (count(*) counts rows and never
// reaches here); sum, avg, stDev, stDevP and the percentiles also skip
// non-numbers silently. DISTINCT compares values by their number keys, so 1
// and 1.0 are one value. Integer sums that overflow go on in floating point
// instead of failing. Avg, stDev, stDevP and the percentiles always answer
// floats; min and max order values of mixed kinds by the total order
// (value/total_order.h).
//
// Not here: grouping rows and the Aggregate operator (ops/aggregate.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/result.h"
#include "cypher/eval/eval_env.h"
#include "cypher/parser/ast_expr.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

struct AggState {
  std::vector<Value> values;    // collect
  std::vector<double> numbers;  // stDev, stDevP, the percentiles
  std::optional<Value> min;
  std::optional<Value> max;
  // The number keys taken so far, made by the first DISTINCT update: most
  // states never need one, and a grouping holds a state per group.
  std::unique_ptr<std::unordered_set<std::string>> seen;
  // The same for the values whose key is a non-negative integer's: such
  // integers and the whole floats they equal, kept as numbers, so a column
  // of integers makes no key text.
  std::unique_ptr<std::unordered_set<uint64_t>> seen_integers;
  // count(DISTINCT) of nodes and relationships: their ids as they come,
  // de-duplicated once by `agg_state_settle`. Appending touches one cache
  // line where a set probe would chase cold nodes, and a grouping feeds
  // many small states in random order.
  struct EntityIds {
    std::vector<uint64_t> nodes;
    std::vector<uint64_t> relationships;
  };
  std::unique_ptr<EntityIds> entities;
  uint64_t count = 0;      // count, avg
  double float_sum = 0.0;  // avg; sum once it left the integers
  int64_t int_sum = 0;     // sum while every input was an integer
  bool sum_is_float = false;
  // collect() met more values than a list may hold; it fails when finished.
  bool too_many = false;
};

// Takes one value of the aggregate `kind` (DISTINCT when `distinct`).
void agg_state_update(AggState& state, AggregateKind kind, bool distinct, Value value);

// count(DISTINCT x) of one node or relationship: identity decides, so the
// entity's value and its properties are never made. A state that took any
// must go through `agg_state_settle` before `agg_state_finish`.
void agg_state_count_distinct_entity(AggState& state, bool relationship, uint64_t id);

// Adds the distinct entities taken to the count and frees their ids.
void agg_state_settle(AggState& state);

// The aggregate's result. Only the percentiles fail: on a percentile that is
// not a number or lies outside [0, 1], also for a group without numbers. The
// percentile is evaluated without variables (constants and parameters).
Result<Value, std::string> agg_state_finish(const AggState& state,
                                            const AggregateFunction& function, const EvalEnv& env);

}  // namespace dadavid::cypher
