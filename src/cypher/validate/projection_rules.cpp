// Projection and aggregation rules.
#include "cypher/validate/projection_rules.h"

#include "cypher/validate/aggregates.h"
#include "cypher/validate/expr_equality.h"
#include "cypher/validate/names.h"

namespace dadavid::cypher {
namespace {

using msg::Check;

// Projection lists are gathered from the whole statement and checked one at a time, after which
// two further walks look at WITH aliases and at WHERE. check_projection drives this: collect_lists
// finds the lists, check_list applies the per-list rules, and GroupingWalk compares aggregating
// items with the keys that the other items supply. A Check is empty on success, and the first one
// that holds a message ends the run, so the order of the calls decides which error a statement
// with several gets. Lists, keys and names are pointers or views into the statement, which must
// stay unchanged meanwhile.
void collect_lists(const Statement& s, std::vector<const std::vector<ReturnItem>*>& out) {
  std::visit(
      [&](const auto& st) {
        using S = std::decay_t<decltype(st)>;
        if constexpr (std::is_same_v<S, Statement::Query>) {
          // The RETURN list goes in before the WITH lists, although it stands last in the text, so
          // a fault in RETURN is reported ahead of one in an earlier WITH.
          out.push_back(&st.return_items);
          for (const Clause& c : st.clauses)
            if (const auto* w = std::get_if<Clause::With>(&c.node)) out.push_back(&w->items);
        } else if constexpr (std::is_same_v<S, Statement::Union>) {
          collect_lists(*st.left, out);
          collect_lists(*st.right, out);
        } else if constexpr (std::is_same_v<S, Statement::Pipeline>) {
          for (const Statement& m : st.statements) collect_lists(m, out);
        } else if constexpr (std::is_base_of_v<ReturnPart, S>) {
          out.push_back(&st.return_items);
        }
      },
      s.node);
}

// Relies on insert returning false for a name already held: RETURN n.a AS x, n.b AS x stops at the
// second x. Items for which projected_name gives null take no part.
Check check_result_names(const std::vector<ReturnItem>& items) {
  NameSet names;
  for (const ReturnItem& i : items)
    if (const std::string* n = projected_name(i))
      if (!names.insert(*n)) return msg::column_name_conflict(*n);
  return std::nullopt;
}

// Descends until it meets an aggregate and then tests that aggregate's whole argument at once, so
// the walk need not go below it. Nesting is tested first: count(sum(rand())) is reported as a
// nested aggregation, not as a non-constant one. A null child, such as the missing subject of a
// CASE, passes.
Check check_aggregate_arguments(const Expr& e) {
  auto walk = [](const ExprPtr& c) -> Check {
    return c ? check_aggregate_arguments(*c) : std::nullopt;
  };
  return std::visit(
      [&](const auto& n) -> Check {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, Expr::Agg>) {
          if (n.argument && expr_contains_aggregate(*n.argument))
            return std::string(msg::kNestedAggregation);
          if (n.argument && expr_is_nondeterministic(*n.argument))
            return std::string(msg::kNonConstantAggregate);
        } else if constexpr (std::is_same_v<N, Expr::FunctionCall>) {
          for (const ExprPtr& a : n.args)
            if (Check c = walk(a)) return c;
        } else if constexpr (std::is_same_v<N, Expr::BinaryOp>) {
          if (Check c = walk(n.left)) return c;
          return walk(n.right);
        } else if constexpr (std::is_same_v<N, Expr::IsNull> ||
                             std::is_same_v<N, Expr::IsNotNull> || std::is_same_v<N, Expr::Not>) {
          return walk(n.operand);
        } else if constexpr (std::is_same_v<N, Expr::Case>) {
          if (Check c = walk(n.subject)) return c;
          for (const CaseArm& arm : n.arms) {
            if (Check c = walk(arm.when)) return c;
            if (Check c = walk(arm.then)) return c;
          }
          return walk(n.else_expr);
        } else if constexpr (std::is_same_v<N, Expr::Subscript>) {
          if (Check c = walk(n.expr)) return c;
          return walk(n.index);
        }
        return std::nullopt;
      },
      e.node);
}

// What the non-aggregating items of one list offer to the aggregating ones: their whole
// expressions in keys, and the names they project in names. Both refer into the item list and own
// nothing.
struct Grouping {
  std::vector<const Expr*> keys;
  NameSet names;
};

// Walks an aggregating item: outside its aggregates, every variable must be
// a grouping key, a grouping name or bound inside the expression.
class GroupingWalk {
 public:
  explicit GroupingWalk(const Grouping& g) : g_(g) {}

  // Passes the expression along with its unpacked node, because is_key compares whole expressions
  // while the branches need the node's fields.
  Check walk(const Expr& e, const NameSet& locals) {
    return std::visit([&](const auto& n) { return visit(e, n, locals); }, e.node);
  }

 private:
  Check opt(const ExprPtr& e, const NameSet& locals) { return e ? walk(*e, locals) : std::nullopt; }

  // Asked only for a Prop, not for larger expressions. With n.a + n.b projected, the item n.a +
  // n.b + count(*) is still refused, because the walk goes down to n.a and finds no key equal to
  // it.
  bool is_key(const Expr& e) const {
    for (const Expr* k : g_.keys)
      if (expr_eq(*k, e)) return true;
    return false;
  }

  template <class N>
  Check visit(const Expr& e, const N& n, const NameSet& locals) {
    if constexpr (std::is_same_v<N, Expr::Prop>) {
      // A property read needs the same property as a key, while a bare variable may also match a
      // projected name. So n.age + count(*) passes beside n.age but not beside n alone, and a +
      // count(*) passes beside n.age AS a. A local variable passes with or without a key.
      if (is_key(e) || (n.key.empty() && g_.names.contains(n.variable)) ||
          locals.contains(n.variable))
        return std::nullopt;
      return msg::not_a_grouping_key(n.variable);
    } else if constexpr (std::is_same_v<N, Expr::HasLabel>) {
      if (g_.names.contains(n.variable) || locals.contains(n.variable)) return std::nullopt;
      return msg::not_a_grouping_key(n.variable);
    } else if constexpr (std::is_same_v<N, Expr::FunctionCall>) {
      for (const ExprPtr& a : n.args)
        if (Check c = opt(a, locals)) return c;
    } else if constexpr (std::is_same_v<N, Expr::BinaryOp>) {
      if (Check c = opt(n.left, locals)) return c;
      return opt(n.right, locals);
    } else if constexpr (std::is_same_v<N, Expr::Subscript>) {
      if (Check c = opt(n.expr, locals)) return c;
      return opt(n.index, locals);
    } else if constexpr (std::is_same_v<N, Expr::IsNull> || std::is_same_v<N, Expr::IsNotNull> ||
                         std::is_same_v<N, Expr::Not>) {
      return opt(n.operand, locals);
    } else if constexpr (std::is_same_v<N, Expr::Case>) {
      if (Check c = opt(n.subject, locals)) return c;
      for (const CaseArm& arm : n.arms) {
        if (Check c = opt(arm.when, locals)) return c;
        if (Check c = opt(arm.then, locals)) return c;
      }
      return opt(n.else_expr, locals);
    } else if constexpr (std::is_same_v<N, Expr::Slice>) {
      if (Check c = opt(n.expr, locals)) return c;
      if (Check c = opt(n.start, locals)) return c;
      return opt(n.end, locals);
    } else if constexpr (std::is_same_v<N, Expr::Quantifier>) {
      if (Check c = opt(n.list, locals)) return c;
      // The list was checked with the outer locals, since the variable is bound only inside the
      // predicate; in any(x IN x WHERE ...) the second x is an outer one.
      return opt(n.predicate, with(locals, {&n.variable}));
    } else if constexpr (std::is_same_v<N, Expr::ListComprehension>) {
      if (Check c = opt(n.list, locals)) return c;
      const NameSet inner = with(locals, {&n.variable});
      if (Check c = opt(n.predicate, inner)) return c;
      return opt(n.transform, inner);
    } else if constexpr (std::is_same_v<N, Expr::PatternComprehension>) {
      // Variables of the pattern count as bound inside the comprehension, so its predicate and
      // transform may use them without a grouping key.
      NameSet inner = locals;
      if (n.pattern) collect_pattern_variables(*n.pattern, inner);
      if (Check c = opt(n.predicate, inner)) return c;
      return opt(n.transform, inner);
    } else if constexpr (std::is_same_v<N, Expr::Reduce>) {
      if (Check c = opt(n.initial, locals)) return c;
      if (Check c = opt(n.list, locals)) return c;
      return opt(n.expression, with(locals, {&n.accumulator, &n.variable}));
    }
    // CountStar, Agg, Literal and Param constrain nothing.
    return std::nullopt;
  }

  // Returns a widened copy, so names bound in one subexpression do not leak into its siblings or
  // back to the caller.
  static NameSet with(const NameSet& locals, std::initializer_list<const std::string*> names) {
    NameSet out = locals;
    for (const std::string* n : names) out.insert(*n);
    return out;
  }

  const Grouping& g_;
};

// Names come first, then aggregate arguments, then grouping. The last rule takes two passes
// because a key may stand after the item that needs it: in RETURN n.age + count(*), n.age the
// first item is valid only thanks to the second. Without an aggregating item the final loop has
// nothing to do and any mix of expressions passes.
Check check_list(const std::vector<ReturnItem>& items) {
  if (Check c = check_result_names(items)) return c;
  for (const ReturnItem& i : items)
    if (i.expr)
      if (Check c = check_aggregate_arguments(*i.expr)) return c;
  Grouping g;
  std::vector<const Expr*> aggregating;
  for (const ReturnItem& i : items) {
    if (!i.expr) continue;
    if (expr_contains_aggregate(*i.expr)) {
      aggregating.push_back(i.expr.get());
    } else {
      g.keys.push_back(i.expr.get());
      if (const std::string* n = projected_name(i)) g.names.insert(*n);
    }
  }
  GroupingWalk walk(g);
  const NameSet no_locals;
  for (const Expr* e : aggregating)
    if (Check c = walk.walk(*e, no_locals)) return c;
  return std::nullopt;
}

// Union sides and pipeline members in order; other kinds are not examined.
template <class F>
Check each_union_or_pipeline_member(const Statement& s, F&& check) {
  // The callback is the calling check itself, which makes the recursion reach queries inside
  // nested unions and pipelines.
  if (const auto* u = s.get_if<Statement::Union>()) {
    if (Check c = check(*u->left)) return c;
    return check(*u->right);
  }
  if (const auto* p = s.get_if<Statement::Pipeline>())
    for (const Statement& m : p->statements)
      if (Check c = check(m)) return c;
  return std::nullopt;
}

// A bare variable keeps its own name and a star brings names along, so these two may go without an
// alias. WITH n passes, WITH n.age is refused and WITH n.age AS a passes.
Check check_with_aliases(const Statement& s) {
  if (const auto* q = s.get_if<Statement::Query>()) {
    for (const Clause& c : q->clauses)
      if (const auto* w = std::get_if<Clause::With>(&c.node))
        for (const ReturnItem& i : w->items)
          if (!i.alias && i.expr && !is_bare_variable(*i.expr) && !is_star_expr(*i.expr))
            return std::string(msg::kWithAlias);
    return std::nullopt;
  }
  return each_union_or_pipeline_member(s, check_with_aliases);
}

// Either side of the clause may be null, and a null side holds no aggregate.
bool where_has_aggregate(const std::optional<WhereClause>& w) {
  if (!w) return false;
  return (w->left && expr_contains_aggregate(*w->left)) ||
         (w->right && expr_contains_aggregate(*w->right));
}

Check check_where_aggregation(const Statement& s) {
  if (const auto* q = s.get_if<Statement::Query>()) {
    // The query's own WHERE and those of its clauses share one flag, as the message does not say
    // which of them was at fault.
    bool found = where_has_aggregate(q->where_clause);
    for (const Clause& c : q->clauses) {
      if (const auto* m = std::get_if<Clause::Match>(&c.node))
        found |= where_has_aggregate(m->where_clause);
      if (const auto* m = std::get_if<Clause::OptionalMatch>(&c.node))
        found |= where_has_aggregate(m->where_clause);
      if (const auto* w = std::get_if<Clause::With>(&c.node))
        found |= where_has_aggregate(w->where_clause);
    }
    if (found) return std::string(msg::kWhereAggregation);
    return std::nullopt;
  }
  return each_union_or_pipeline_member(s, check_where_aggregation);
}

}  // namespace

// The pointers lead into s, so the result is usable only while s lives and its lists are not moved
// or resized.
std::vector<const std::vector<ReturnItem>*> collect_result_columns(const Statement& s) {
  std::vector<const std::vector<ReturnItem>*> out;
  collect_lists(s, out);
  return out;
}

// All lists pass before aliases are looked at, and aliases before WHERE. A query with both an
// unaliased WITH expression and a nested aggregate in a list therefore reports the nested
// aggregate.
Check check_projection(const Statement& s) {
  for (const auto* list : collect_result_columns(s))
    if (Check c = check_list(*list)) return c;
  if (Check c = check_with_aliases(s)) return c;
  return check_where_aggregation(s);
}

}  // namespace dadavid::cypher
