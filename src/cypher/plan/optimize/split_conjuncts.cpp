// Step 3.
#include "cypher/plan/optimize/split_conjuncts.h"

#include <cmath>

#include "cypher/validate/expr_equality.h"

namespace dadavid::cypher {
namespace {

// Null stands both for a missing operand and for one that is no literal, so callers treat the two
// alike as unknown. The pointer borrows from the expression and lives no longer than it.
const LiteralValue* literal_of(const ExprPtr& e) {
  if (!e) return nullptr;
  const auto* lit = e->get_if<Expr::Literal>();
  return lit ? &lit->value : nullptr;
}

// Descends into nested lists, so [1, [null]] counts as holding a null.
bool holds_null(const LiteralValue& v) {
  if (v.is_null()) return true;
  if (v.is_array())
    for (const LiteralValue& item : v.as_array())
      if (holds_null(item)) return true;
  return false;
}

// Two literals that certainly differ; anything not covered stays unknown.
bool literals_differ(const LiteralValue& a, const LiteralValue& b) {
  if (a.is_string() && b.is_string()) return a.as_string() != b.as_string();
  if (a.is_integer() && b.is_integer()) return !(a == b);
  // Mixed numbers are compared as doubles, so 2 and 2.0 do not differ. Negating the equality makes
  // a NaN differ from every number, itself included.
  if (a.is_integer() && b.is_f64()) return !(a.to_double() == b.as_f64());
  if (a.is_f64() && b.is_integer()) return !(a.as_f64() == b.to_double());
  if (a.is_f64() && b.is_f64()) return !(a.as_f64() == b.as_f64());
  if (a.is_bool() && b.is_bool()) return a.as_bool() != b.as_bool();
  return false;
}

}  // namespace

void split_conjuncts(FilterExpr predicate, std::vector<FilterExpr>& out) {
  if (predicate.kind == FilterKind::Expr && predicate.left) {
    if (auto* op = predicate.left->get_if<Expr::BinaryOp>(); op && op->op == BinaryOperator::And) {
      // The operands are moved out, which leaves `predicate` hollow; the return below keeps it
      // from being pushed as well. a AND (b AND c) arrives in `out` as a, b, c.
      split_conjuncts(FilterExpr::expression(std::move(op->left)), out);
      split_conjuncts(FilterExpr::expression(std::move(op->right)), out);
      return;
    }
  }
  out.push_back(std::move(predicate));
}

bool predicate_may_filter(const ExtractedPredicate& entry) {
  const FilterExpr& p = entry.predicate;
  if (p.kind == FilterKind::Expr) {
    const LiteralValue* v = literal_of(p.left);
    // Only the literal true is dropped. A literal false or null stays, because it removes rows.
    return !(v && v->is_bool() && v->as_bool());
  }
  if (p.kind != FilterKind::Eq && p.kind != FilterKind::Ne) return true;
  const LiteralValue* a = literal_of(p.left);
  const LiteralValue* b = literal_of(p.right);
  if (!a || !b) return true;
  if (p.kind == FilterKind::Eq)
    return holds_null(*a) || holds_null(*b) || !literal_value_eq(*a, *b);
  return !literals_differ(*a, *b);
}

void split_and_drop(PredicateList& list) {
  PredicateList out;
  out.reserve(list.size());
  std::vector<FilterExpr> conjuncts;
  for (ExtractedPredicate& entry : list) {
    conjuncts.clear();
    split_conjuncts(std::move(entry.predicate), conjuncts);
    for (FilterExpr& c : conjuncts) {
      // Each conjunct inherits both depths of the predicate it came from.
      ExtractedPredicate split{std::move(c), entry.limit_depth, entry.scope_depth};
      if (predicate_may_filter(split)) out.push_back(std::move(split));
    }
  }
  list = std::move(out);
}

}  // namespace dadavid::cypher
