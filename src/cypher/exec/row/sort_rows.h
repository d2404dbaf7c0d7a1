// ORDER BY over rows: the sort keys of a row and the sort itself, full or
// bounded by a row limit.
//
// Keys compare with `compare_order_key` (value/total_order.h), key by key
// in item order; rows whose keys all tie keep their input order, in both
// directions. With a limit k the sort holds at most 2k rows at any time,
// whatever the input size (and never reserves room by k, which may be
// 2^64 - 1): once 2k rows are held it sorts them and keeps the first k, and
// a later row that does not order before the k-th kept one is dropped at
// once. The answer is exactly the first k rows of the full sort.
//
// Not here: the Sort operator (ops/sort.cpp), the sorts by row position of
// column-wise executors (sort_indices.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cypher/eval/eval_env.h"
#include "cypher/parser/ast_items.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

// The row's key for each item. A key that fails on a variable the row does
// not bind reads the column the projection below left instead: for `v.p`
// the column named "v.p", else the one named "p"; for a bare variable, a
// count(*) or a parameter the column, "count(*)" or the parameter's value;
// a value slot only, null when there is none. Any other failure (a division
// by zero, a type error) is returned: a bad key never becomes a null key.
Result<std::vector<Value>, std::string> sort_key_rows(const std::vector<SortItem>& items,
                                                      const EvalEnv& env, const Row& row);

// Takes rows batch by batch and gives them back in ORDER BY order, at most
// `limit` of them when a limit is given.
class RowSorter {
 public:
  RowSorter(const std::vector<SortItem>& items, std::optional<uint64_t> limit);

  // Keys every row of the batch and takes it in; the first key failure is
  // returned (the rows taken so far stay held).
  Result<void, std::string> add(const EvalEnv& env, RowBatch batch);
  // The rows taken, sorted and cut to the limit.
  RowBatch finish();

  // How many rows are held now: at most 2 x limit with a limit.
  size_t held() const noexcept { return entries_.size(); }

 private:
  // What the sort moves: the first key inline (the only one, mostly), the
  // input sequence number, and where the row and its other keys are held.
  struct Entry {
    Value first;
    uint64_t seq = 0;
    size_t pos = 0;
  };
  bool before(const Entry& a, const Entry& b) const;
  bool strictly_before(const std::vector<Value>& keys, const Entry& bound) const;
  void sort_entries();
  void keep_first(size_t k);

  const std::vector<SortItem>& items_;
  std::optional<uint64_t> limit_;
  std::vector<Entry> entries_;
  std::vector<Row> rows_;         // by Entry::pos
  std::vector<Value> rest_keys_;  // keys after the first, items - 1 per pos
  uint64_t next_seq_ = 0;
  // Set once the held rows were cut to the limit: the first `limit` entries
  // are then the kept rows in order, and the last of them bounds every later
  // row.
  bool has_bound_ = false;
};

// The whole input at once: `RowSorter` fed with `rows`.
Result<RowBatch, std::string> sort_rows(const EvalEnv& env, RowBatch rows,
                                        const std::vector<SortItem>& items,
                                        std::optional<uint64_t> limit);

}  // namespace dadavid::cypher
