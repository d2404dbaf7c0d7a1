// Where-clause conversion and evaluation.
#include "cypher/exec/row/predicate.h"

#include "cypher/eval/eval_expr.h"
#include "cypher/value/compare.h"

namespace dadavid::cypher {
// Turns a plan's filter into a where clause and decides whether a row passes it. eval_predicate
// evaluates the operands and leaves comparisons to comparison_passes, which works on finished
// values and so needs neither a row nor an environment.
Result<WhereClause, std::string> filter_expr_to_where_clause(const FilterExpr& f) {
  if (f.kind == FilterKind::HasLabel)
    return err(
        std::string("internal error: entered unreachable code: HasLabel handled before "
                    "filter_expr_to_where_clause"));
  WhereClause w;
  // Eq to Ge share their order in both enumerations.
  w.kind =
      f.kind == FilterKind::Expr ? WhereClause::Kind::Expr : static_cast<WhereClause::Kind>(f.kind);
  w.left = clone_expr(f.left);
  w.right = clone_expr(f.right);
  return w;
}

Result<bool, std::string> eval_predicate(const EvalEnv& env, const Row& row,
                                         const WhereClause& where) {
  // This form reads the left operand alone and has to return before the right one is dereferenced.
  if (where.kind == WhereClause::Kind::Expr) {
    Value v = DADAVID_TRY(eval_expr_row(env, row, *where.left));
    return v.is_bool() && v.as_bool();
  }
  Value left = DADAVID_TRY(eval_expr_row(env, row, *where.left));
  Value right = DADAVID_TRY(eval_expr_row(env, row, *where.right));
  return comparison_passes(where.kind, left, right);
}

bool comparison_passes(WhereClause::Kind kind, const Value& left, const Value& right) {
  switch (kind) {
    case WhereClause::Kind::Eq:
      return values_equal_truth(left, right) == Truth::True;
    case WhereClause::Kind::Ne:
      // Tests for False instead of negating Eq, so a comparison that is neither true nor false
      // passes neither of the two.
      return values_equal_truth(left, right) == Truth::False;
    default:
      break;
  }
  // A result other than Less, Equal or Greater fails all four order tests, Le and Ge included.
  const Ordering o = compare_values(left, right);
  switch (kind) {
    case WhereClause::Kind::Lt:
      return o == Ordering::Less;
    case WhereClause::Kind::Gt:
      return o == Ordering::Greater;
    case WhereClause::Kind::Le:
      return o == Ordering::Less || o == Ordering::Equal;
    case WhereClause::Kind::Ge:
      return o == Ordering::Greater || o == Ordering::Equal;
    default:
      return false;
  }
}

}  // namespace dadavid::cypher
