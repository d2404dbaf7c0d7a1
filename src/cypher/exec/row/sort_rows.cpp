// Sort keys and the full and bounded row sorts.
#include "cypher/exec/row/sort_rows.h"

#include <algorithm>
#include <limits>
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
  std::vector<Value> keys(std::max<size_t>(m, 1));
  for (size_t r = 0; r < batch.size(); ++r) {
    for (size_t t = 0; t < m; ++t)
      keys[t] =
          DADAVID_TRY(sort_key(exprs[t].expr(), exprs[t].value(env, batch, r), env, batch[r]));
    const uint64_t seq = next_seq_++;
    // A row that does not order before the k-th kept row cannot be among
    // the first k: every kept row orders before it (ties go by input order,
    // and it came later).
    if (has_bound_ && !strictly_before(keys, entries_[static_cast<size_t>(*limit_ - 1)])) continue;
    const size_t pos = rows_.size();
    rows_.push_back(std::move(batch[r]));
    entries_.push_back(Entry{std::move(keys[0]), seq, pos});
    for (size_t t = 1; t < m; ++t) rest_keys_.push_back(std::move(keys[t]));
    if (cut && entries_.size() >= *cut) keep_first(static_cast<size_t>(*limit_));
  }
  return {};
}

RowBatch RowSorter::finish() {
  sort_entries();
  size_t n = entries_.size();
  if (limit_ && *limit_ < n) n = static_cast<size_t>(*limit_);
  RowBatch out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(std::move(rows_[entries_[i].pos]));
  entries_.clear();
  rows_.clear();
  rest_keys_.clear();
  has_bound_ = false;
  return out;
}

bool RowSorter::before(const Entry& a, const Entry& b) const {
  const size_t m = items_.size();
  if (m == 0) return a.seq < b.seq;
  Ordering o = compare_order_key(a.first, b.first, items_[0].ascending);
  if (o != Ordering::Equal) return o == Ordering::Less;
  for (size_t t = 1; t < m; ++t) {
    const Value& x = rest_keys_[a.pos * (m - 1) + t - 1];
    const Value& y = rest_keys_[b.pos * (m - 1) + t - 1];
    o = compare_order_key(x, y, items_[t].ascending);
    if (o != Ordering::Equal) return o == Ordering::Less;
  }
  return a.seq < b.seq;
}

// Strictly before: a tie is not, since the new row came later.
bool RowSorter::strictly_before(const std::vector<Value>& keys, const Entry& bound) const {
  const size_t m = items_.size();
  for (size_t t = 0; t < m; ++t) {
    const Value& y = t == 0 ? bound.first : rest_keys_[bound.pos * (m - 1) + t - 1];
    Ordering o = compare_order_key(keys[t], y, items_[t].ascending);
    if (o != Ordering::Equal) return o == Ordering::Less;
  }
  return false;
}

// A stable sort, robust to the few value pairs (integers and floats beyond
// 2^53) where ties are not transitive.
void RowSorter::sort_entries() {
  std::stable_sort(entries_.begin(), entries_.end(),
                   [&](const Entry& a, const Entry& b) { return before(a, b); });
}

void RowSorter::keep_first(size_t k) {
  sort_entries();
  const size_t rest = items_.empty() ? 0 : items_.size() - 1;
  std::vector<Row> rows;
  std::vector<Value> rest_keys;
  rows.reserve(k);
  rest_keys.reserve(k * rest);
  for (size_t i = 0; i < k; ++i) {
    Entry& e = entries_[i];
    rows.push_back(std::move(rows_[e.pos]));
    for (size_t t = 0; t < rest; ++t) rest_keys.push_back(std::move(rest_keys_[e.pos * rest + t]));
    e.pos = i;
  }
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(k), entries_.end());
  rows_ = std::move(rows);
  rest_keys_ = std::move(rest_keys);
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
