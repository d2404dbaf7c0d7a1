// Sort keys and the full and bounded row sorts.
#include "cypher/exec/row/sort_rows.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <string_view>
#include <utility>

#include "cypher/eval/eval_expr.h"
#include "cypher/eval/messages.h"
#include "cypher/exec/row/batch_expr.h"
#include "cypher/value/runtime_value.h"
#include "cypher/value/total_order.h"

namespace dadavid::cypher {
namespace {

// The value of a value slot under `name`, or none.
const Value* column(const Row& row, std::string_view name) {
  const Slot* s = row_get(row, name);
  return s && s->kind() == SlotKind::Value ? &s->value() : nullptr;
}

Value column_or_null(const Row& row, std::string_view name) {
  const Value* v = column(row, name);
  return v ? *v : Value();
}

// The key of an item whose expression reads a variable the row no longer
// binds: the column a projection below left under the item's name.
Value fallback_key(const Expr& e, const EvalEnv& env, const Row& row) {
  if (const auto* p = e.get_if<Expr::Prop>()) {
    if (p->key.empty()) return column_or_null(row, p->variable);
    if (const Value* v = column(row, p->variable + "." + p->key)) return *v;
    return column_or_null(row, p->key);
  }
  if (const auto* l = e.get_if<Expr::Literal>()) return literal_to_value(l->value);
  if (const auto* p = e.get_if<Expr::Param>()) {
    const Value* v = map_get(env.params, p->name);
    return v ? *v : Value();
  }
  if (e.kind() == ExprKind::CountStar) return column_or_null(row, "count(*)");
  return Value();
}

// The key from the item's evaluation: its value, the fallback after an
// unbound variable (or an absent parameter, which keys as null), or the
// evaluation's failure.
Result<Value, std::string> sort_key(const Expr& e, EvalResult evaluated, const EvalEnv& env,
                                    const Row& row) {
  if (evaluated.ok()) return std::move(evaluated).value();
  if (msg::is_unbound_variable(evaluated.error()) || e.kind() == ExprKind::Param)
    return fallback_key(e, env, row);
  return err(std::move(evaluated).error());
}

// 2k, or none when it does not fit: then the held rows are never cut.
std::optional<size_t> cut_size(uint64_t k) {
  if (k > std::numeric_limits<size_t>::max() / 2) return std::nullopt;
  return static_cast<size_t>(2 * k);
}

}  // namespace

Result<std::vector<Value>, std::string> sort_key_rows(const std::vector<SortItem>& items,
                                                      const EvalEnv& env, const Row& row) {
  std::vector<Value> keys;
  keys.reserve(items.size());
  for (const SortItem& item : items)
    keys.push_back(
        DADAVID_TRY(sort_key(*item.expr, eval_expr_row(env, row, *item.expr), env, row)));
  return keys;
}

RowSorter::RowSorter(const std::vector<SortItem>& items, std::optional<uint64_t> limit)
    : items_(items), limit_(limit) {}

Result<void, std::string> RowSorter::add(const EvalEnv& env, RowBatch batch) {
  if (limit_ && *limit_ == 0) return {};  // nothing can pass: no key is computed
  const size_t m = items_.size();
  std::vector<BatchExpr> exprs;
  exprs.reserve(m);
  for (const SortItem& item : items_) {
    exprs.emplace_back(*item.expr);
    exprs.back().start(env, batch);
  }
  const std::optional<size_t> cut = limit_ ? cut_size(*limit_) : std::nullopt;
  std::vector<Value> keys(m);
  for (size_t r = 0; r < batch.size(); ++r) {
    for (size_t t = 0; t < m; ++t)
      keys[t] =
          DADAVID_TRY(sort_key(exprs[t].expr(), exprs[t].value(env, batch, r), env, batch[r]));
    const uint64_t seq = next_seq_++;
    // A row that does not order before the k-th kept row cannot be among
    // the first k: every kept row orders before it (ties go by input order,
    // and it came later).
    if (has_bound_ && !key_before_held(keys, static_cast<size_t>(*limit_ - 1))) continue;
    rows_.push_back(std::move(batch[r]));
    seq_.push_back(seq);
    for (Value& k : keys) keys_.push_back(std::move(k));
    if (cut && rows_.size() >= *cut) keep_first(static_cast<size_t>(*limit_));
  }
  return {};
}

RowBatch RowSorter::finish() {
  std::vector<size_t> order = sorted_positions();
  size_t n = order.size();
  if (limit_ && *limit_ < n) n = static_cast<size_t>(*limit_);
  RowBatch out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(std::move(rows_[order[i]]));
  rows_.clear();
  seq_.clear();
  keys_.clear();
  has_bound_ = false;
  return out;
}

bool RowSorter::before(size_t i, size_t j) const {
  const size_t m = items_.size();
  for (size_t t = 0; t < m; ++t) {
    Ordering o = compare_order_key(keys_[i * m + t], keys_[j * m + t], items_[t].ascending);
    if (o != Ordering::Equal) return o == Ordering::Less;
  }
  return seq_[i] < seq_[j];
}

// Strictly before: a tie is not, since the new row came later.
bool RowSorter::key_before_held(const std::vector<Value>& keys, size_t j) const {
  const size_t m = items_.size();
  for (size_t t = 0; t < m; ++t) {
    Ordering o = compare_order_key(keys[t], keys_[j * m + t], items_[t].ascending);
    if (o != Ordering::Equal) return o == Ordering::Less;
  }
  return false;
}

// A stable sort, robust to the few value pairs (integers and floats beyond
// 2^53) where ties are not transitive.
std::vector<size_t> RowSorter::sorted_positions() const {
  std::vector<size_t> order(rows_.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return before(a, b); });
  return order;
}

void RowSorter::keep_first(size_t k) {
  std::vector<size_t> order = sorted_positions();
  const size_t m = items_.size();
  std::vector<Row> rows;
  std::vector<uint64_t> seq;
  std::vector<Value> keys;
  rows.reserve(k);
  seq.reserve(k);
  keys.reserve(k * m);
  for (size_t i = 0; i < k; ++i) {
    const size_t p = order[i];
    rows.push_back(std::move(rows_[p]));
    seq.push_back(seq_[p]);
    for (size_t t = 0; t < m; ++t) keys.push_back(std::move(keys_[p * m + t]));
  }
  rows_ = std::move(rows);
  seq_ = std::move(seq);
  keys_ = std::move(keys);
  has_bound_ = true;
}

Result<RowBatch, std::string> sort_rows(const EvalEnv& env, RowBatch rows,
                                        const std::vector<SortItem>& items,
                                        std::optional<uint64_t> limit) {
  RowSorter sorter(items, limit);
  DADAVID_TRY(sorter.add(env, std::move(rows)));
  return sorter.finish();
}

}  // namespace dadavid::cypher
