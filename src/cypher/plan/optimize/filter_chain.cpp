// Filter chains of the counting rewrites.
#include "cypher/plan/optimize/filter_chain.h"

#include <utility>

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

// Reads simple predicates off a stack of filters and offers the small shape tests that go with
// them. `collect_filter_chain` walks down from a node, and `accepted` turns each filter into a
// label test or a property-literal comparison until one does not fit. `predicates_of_variable`
// then folds such a list into one label and a set of comparisons. Chain entries point at names
// inside the plan, so they must not outlive it, while the compared literals are cloned. The
// remaining functions recognise hops, counts and scans without changing the plan.
std::optional<VertexCmp> cmp_of(FilterKind k) {
  switch (k) {
    case FilterKind::Eq:
      return VertexCmp::Eq;
    case FilterKind::Lt:
      return VertexCmp::Lt;
    case FilterKind::Gt:
      return VertexCmp::Gt;
    case FilterKind::Le:
      return VertexCmp::Le;
    case FilterKind::Ge:
      return VertexCmp::Ge;
    default:
      return std::nullopt;
  }
}

std::optional<VertexCmp> cmp_of(BinaryOperator op) {
  switch (op) {
    case BinaryOperator::Eq:
      return VertexCmp::Eq;
    case BinaryOperator::Lt:
      return VertexCmp::Lt;
    case BinaryOperator::Gt:
      return VertexCmp::Gt;
    case BinaryOperator::Le:
      return VertexCmp::Le;
    case BinaryOperator::Ge:
      return VertexCmp::Ge;
    default:
      return std::nullopt;
  }
}

// The comparison seen from the other side: 3 < a.x is a.x > 3.
VertexCmp mirrored(VertexCmp c) {
  switch (c) {
    case VertexCmp::Lt:
      return VertexCmp::Gt;
    case VertexCmp::Le:
      return VertexCmp::Ge;
    case VertexCmp::Gt:
      return VertexCmp::Lt;
    case VertexCmp::Ge:
      return VertexCmp::Le;
    default:
      return c;
  }
}

// Numbers compare any way; strings and booleans only for equality; null and
// lists never (they would compare to null, not to false).
bool literal_allows(const LiteralValue& v, VertexCmp c) {
  // Anything refused here makes the whole filter unacceptable, so it stays in the plan as the
  // chain's stop.
  if (v.is_number()) return true;
  if (v.is_string() || v.is_bool()) return c == VertexCmp::Eq;
  return false;
}

const Expr::Prop* property_read(const Expr& e) {
  const auto* p = e.get_if<Expr::Prop>();
  // A `Prop` with an empty key is the bare variable, not a property read, and is turned down.
  return p && !p->key.empty() ? p : nullptr;
}

// The comparison `prop cmp literal`, or absent.
std::optional<ChainPredicate> comparison(const Expr& prop_side, const Expr& literal_side,
                                         VertexCmp c) {
  const Expr::Prop* p = property_read(prop_side);
  const auto* lit = literal_side.get_if<Expr::Literal>();
  if (!p || !lit || !literal_allows(lit->value, c)) return std::nullopt;
  ChainPredicate out;
  out.variable = &p->variable;
  out.comparison = VertexPred{p->key, c, clone_expr(literal_side)};
  return out;
}

std::optional<ChainPredicate> accepted(const FilterExpr& f) {
  if (f.kind == FilterKind::HasLabel) return ChainPredicate{&f.variable, &f.label, std::nullopt};
  const Expr* left = f.left.get();
  const Expr* right = f.right.get();
  std::optional<VertexCmp> c = cmp_of(f.kind);
  // In this form the whole comparison sits in `left` as a binary operation, so its operator and
  // operands replace the filter's own.
  if (f.kind == FilterKind::Expr && left) {
    const auto* op = left->get_if<Expr::BinaryOp>();
    if (!op) return std::nullopt;
    c = cmp_of(op->op);
    left = op->left.get();
    right = op->right.get();
  }
  if (!c || !left || !right) return std::nullopt;
  // For 5 >= a.x the direct reading fails, as a literal is no property, and the mirrored one gives
  // a.x <= 5. Two properties, as in a.x = b.y, fail both ways.
  if (auto direct = comparison(*left, *right, *c)) return direct;
  return comparison(*right, *left, mirrored(*c));
}

}  // namespace

FilterChain collect_filter_chain(const LogicalPlan& node) {
  FilterChain chain;
  const LogicalPlan* at = &node;
  while (const auto* f = at->get_if<LP::Filter>()) {
    std::optional<ChainPredicate> p = accepted(f->expression);
    // Filters below an unaccepted one are not looked at, even if they would fit. `stop` is then
    // that filter; with no filter at all it is `node` itself.
    if (!p) break;
    chain.predicates.push_back(std::move(*p));
    at = f->input.get();
  }
  chain.stop = at;
  return chain;
}

// Absent means the list cannot be expressed for this one variable: it names another variable or
// asks for two different labels. An empty list succeeds with no label and no comparisons.
std::optional<VariablePredicates> predicates_of_variable(const std::vector<ChainPredicate>& list,
                                                         const std::string& variable) {
  VariablePredicates out;
  for (const ChainPredicate& p : list) {
    if (*p.variable != variable) return std::nullopt;
    if (p.label) {
      if (out.label && *out.label != *p.label) return std::nullopt;
      out.label = *p.label;
    } else {
      const VertexPred& c = *p.comparison;
      out.comparisons.push_back(VertexPred{c.property, c.cmp, clone_expr(*c.value)});
    }
  }
  return out;
}

std::optional<OptionalText> merge_optional_labels(const OptionalText& a, const OptionalText& b) {
  using Merged = std::optional<OptionalText>;
  // The two optional levels differ in meaning: outer empty is a conflict, inner empty is no label.
  // Hence the in-place construction: two absent labels merge to a present result holding none,
  // while X and Y give an absent one.
  if (!a) return Merged(std::in_place, b);
  if (!b || *a == *b) return Merged(std::in_place, a);
  return std::nullopt;
}

const LP::Expand* single_hop_forward_expand(const LogicalPlan& plan) {
  const auto* e = plan.get_if<LP::Expand>();
  if (!e || e->is_incoming || e->is_undirected || e->min_hops != 1 || e->max_hops != 1 ||
      e->needs_path || e->is_var_length)
    return nullptr;
  return e;
}

bool count_argument_in(const Expr& argument, const std::vector<const std::string*>& names) {
  if (argument.kind() == ExprKind::CountStar) return true;
  const auto* p = argument.get_if<Expr::Prop>();
  // Only a bare variable from `names` passes; a property argument such as a.x is refused.
  if (!p || !p->key.empty()) return false;
  for (const std::string* n : names)
    if (*n == p->variable) return true;
  return false;
}

// The argument is not examined here; `count_argument_in` tests that separately.
bool is_plain_ungrouped_count(const LP::Aggregate& a) {
  return a.group_by.empty() && a.aggregations.size() == 1 &&
         a.aggregations[0].function.kind == AggregateKind::Count &&
         !a.aggregations[0].function.distinct;
}

std::optional<PatternStart> pattern_start_of(const LogicalPlan& plan) {
  using LP = LogicalPlan;
  // A label scan is fully described by its variable and label. The index and range scans also hand
  // over the plan node, since their lookup condition is not in those two fields.
  if (const auto* s = plan.get_if<LP::LabelScan>()) return PatternStart{&s->variable, s->label};
  if (const auto* s = plan.get_if<LP::NodeIndexScan>())
    return PatternStart{&s->variable, s->label, &plan};
  if (const auto* s = plan.get_if<LP::NodeRangeScan>())
    return PatternStart{&s->variable, s->label, &plan};
  return std::nullopt;
}

}  // namespace dadavid::cypher
