// ORDER BY rules of WITH and RETURN.
#include "cypher/validate/order_by_rules.h"

#include <deque>

#include "cypher/validate/aggregates.h"
#include "cypher/validate/expr_equality.h"
#include "cypher/validate/names.h"

namespace dadavid::cypher {
namespace {

using msg::Check;

struct VarKey {
  std::string_view variable;
  std::string_view key;  // empty for a bare variable
};

std::string dotted(std::string_view v, std::string_view k) {
  std::string s(v);
  s += '.';
  s += k;
  return s;
}

// The name a Prop item goes by without alias: "v.k", or "v" for a variable.
std::optional<std::string> prop_name(const Expr& e) {
  const auto* p = e.get_if<Expr::Prop>();
  if (!p) return std::nullopt;
  return p->key.empty() ? p->variable : dotted(p->variable, p->key);
}

// The ORDER BY scope after one clause.
void advance_scope(const Clause& clause, NameSet& scope) {
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Clause::Match> ||
                      std::is_same_v<C, Clause::OptionalMatch>) {
          for (const MatchClause& m : c.match_clauses) collect_pattern_variables(m.pattern, scope);
        } else if constexpr (std::is_same_v<C, Clause::Create>) {
          for (const Pattern& p : c.patterns) collect_pattern_variables(p, scope);
        } else if constexpr (std::is_same_v<C, Clause::Merge>) {
          for (const MergeStatement& m : c.merges) collect_pattern_variables(m.pattern, scope);
        } else if constexpr (std::is_same_v<C, Clause::Unwind>) {
          scope.insert(c.variable);
        } else if constexpr (std::is_same_v<C, Clause::Call>) {
          collect_call_outputs(c, scope);
        } else if constexpr (std::is_same_v<C, Clause::With>) {
          if (auto names = collect_projection_names(c.items)) {
            scope = std::move(*names);
          } else {
            for (const ReturnItem& i : c.items)
              if (i.alias) scope.insert(*i.alias);
          }
        }
      },
      clause.node);
}

// The (variable, key) pairs an expression reads outside its aggregates, in
// walk order, leaving out names bound inside it and the parts that repeat a
// `covered` expression (a projected item: its value is the column's).
class NonAggregateRefs {
 public:
  NonAggregateRefs() = default;
  explicit NonAggregateRefs(std::vector<const Expr*> covered) : covered_(std::move(covered)) {}

  std::vector<VarKey> collect(const Expr& e) {
    out_.clear();
    walk(e);
    return std::move(out_);
  }

 private:
  void opt(const ExprPtr& e) {
    if (e) walk(*e);
  }
  // Walks `fn`, then drops the pairs it added whose variable is local.
  template <class F>
  void scoped(std::initializer_list<std::string_view> locals, F&& fn) {
    const size_t from = out_.size();
    fn();
    size_t keep = from;
    for (size_t i = from; i < out_.size(); ++i) {
      bool local = false;
      for (std::string_view l : locals) local |= out_[i].variable == l;
      if (!local) out_[keep++] = out_[i];
    }
    out_.resize(keep);
  }
  void walk(const Expr& e) {
    for (const Expr* c : covered_)
      if (expr_eq(*c, e)) return;
    std::visit(
        [&](const auto& n) {
          using N = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<N, Expr::Prop>) {
            out_.push_back({n.variable, n.key});
          } else if constexpr (std::is_same_v<N, Expr::HasLabel>) {
            out_.push_back({n.variable, {}});
          } else if constexpr (std::is_same_v<N, Expr::FunctionCall>) {
            for (const ExprPtr& a : n.args) opt(a);
          } else if constexpr (std::is_same_v<N, Expr::BinaryOp>) {
            opt(n.left);
            opt(n.right);
          } else if constexpr (std::is_same_v<N, Expr::Subscript>) {
            opt(n.expr);
            opt(n.index);
          } else if constexpr (std::is_same_v<N, Expr::IsNull> ||
                               std::is_same_v<N, Expr::IsNotNull> || std::is_same_v<N, Expr::Not>) {
            opt(n.operand);
          } else if constexpr (std::is_same_v<N, Expr::Case>) {
            opt(n.subject);
            for (const CaseArm& arm : n.arms) {
              opt(arm.when);
              opt(arm.then);
            }
            opt(n.else_expr);
          } else if constexpr (std::is_same_v<N, Expr::Slice>) {
            opt(n.expr);
            opt(n.start);
            opt(n.end);
          } else if constexpr (std::is_same_v<N, Expr::Quantifier>) {
            opt(n.list);
            scoped({n.variable}, [&] { opt(n.predicate); });
          } else if constexpr (std::is_same_v<N, Expr::ListComprehension>) {
            opt(n.list);
            scoped({n.variable}, [&] {
              opt(n.predicate);
              opt(n.transform);
            });
          } else if constexpr (std::is_same_v<N, Expr::Reduce>) {
            opt(n.initial);
            opt(n.list);
            scoped({n.accumulator, n.variable}, [&] { opt(n.expression); });
          } else if constexpr (std::is_same_v<N, Expr::PatternComprehension>) {
            if (n.pattern) pattern_comprehension(n);
          }
          // Agg and CountStar are not entered; Literal and Param read nothing.
        },
        e.node);
  }
  void pattern_comprehension(const Expr::PatternComprehension& n) {
    const Pattern& p = *n.pattern;
    // The start node of the pattern is read from outside unless the pattern
    // binds it itself: [(n)-->(m) | m] depends on n.
    if (p.node.variable) out_.push_back({*p.node.variable, {}});
    NameSet locals;
    if (p.path_variable) locals.insert(*p.path_variable);
    for (const RelationshipStep& s : p.rels) {
      if (s.relationship.variable) locals.insert(*s.relationship.variable);
      if (s.node.variable) locals.insert(*s.node.variable);
    }
    const size_t from = out_.size();
    opt(n.predicate);
    opt(n.transform);
    auto map = [&](const std::optional<PropertyMap>& m) {
      if (m)
        for (const PropertyEntry& e : *m) opt(e.value);
    };
    map(p.node.properties);
    for (const RelationshipStep& s : p.rels) {
      map(s.relationship.properties);
      map(s.node.properties);
    }
    size_t keep = from;
    for (size_t i = from; i < out_.size(); ++i)
      if (!locals.contains(out_[i].variable)) out_[keep++] = out_[i];
    out_.resize(keep);
  }

  std::vector<const Expr*> covered_;
  std::vector<VarKey> out_;
};

// The items' expressions without aggregates: what a sort key may repeat in
// whole or in part after a grouping or DISTINCT projection.
std::vector<const Expr*> projected_exprs(const std::vector<ReturnItem>& items) {
  std::vector<const Expr*> out;
  for (const ReturnItem& i : items)
    if (i.expr && !is_star_expr(*i.expr) && !contains_aggregate(*i.expr))
      out.push_back(i.expr.get());
  return out;
}

// A name set of texts made here ("v.k"), which it keeps alive itself.
struct OwnedNames {
  NameSet set;
  std::deque<std::string> storage;  // a deque never moves its elements

  void insert(std::string name) {
    if (set.contains(name)) return;
    storage.push_back(std::move(name));
    set.insert(storage.back());
  }
  bool contains(std::string_view name) const { return set.contains(name); }
};

struct Projection {
  OwnedNames grouping;
  NameSet aliases;
  bool aggregates = false;
};

Projection describe(const std::vector<ReturnItem>& items) {
  Projection p;
  for (const ReturnItem& i : items) {
    if (i.alias) p.aliases.insert(*i.alias);
    if (!i.expr) continue;
    if (contains_aggregate(*i.expr)) {
      p.aggregates = true;
      continue;
    }
    if (i.alias) p.grouping.insert(*i.alias);
    if (auto n = prop_name(*i.expr)) p.grouping.insert(std::move(*n));
  }
  return p;
}

// Every variable the sort items read (from outside themselves) must be
// visible.
template <class Extra>
Check scope_test(const std::vector<SortItem>& sort, const NameSet& scope, const Extra& extra) {
  NameSet used;
  for (const SortItem& s : sort)
    if (s.expr) collect_expr_variables(*s.expr, used);
  for (std::string_view v : used)
    if (!scope.contains(v) && !extra.contains(v)) return msg::order_by_not_in_scope(v);
  return std::nullopt;
}

Check aggregation_tests(const std::vector<SortItem>& sort, const Projection& p,
                        const std::vector<ReturnItem>& items, std::string_view clause) {
  if (!p.aggregates) {
    for (const SortItem& s : sort)
      if (s.expr && contains_aggregate(*s.expr))
        return msg::order_by_aggregation_without_aggregation(clause);
    return std::nullopt;
  }
  NonAggregateRefs refs(projected_exprs(items));
  for (const SortItem& s : sort) {
    if (!s.expr) continue;
    for (const VarKey& r : refs.collect(*s.expr)) {
      const bool ok = (!r.key.empty() && p.grouping.contains(dotted(r.variable, r.key))) ||
                      p.grouping.contains(r.variable) || p.aliases.contains(r.variable);
      if (!ok) return msg::order_by_not_grouping_key(r.variable, clause);
    }
  }
  return std::nullopt;
}

OwnedNames result_names(const std::vector<ReturnItem>& items) {
  OwnedNames names;
  for (const ReturnItem& i : items) {
    if (i.alias)
      names.insert(*i.alias);
    else if (i.expr)
      if (auto n = prop_name(*i.expr)) names.insert(std::move(*n));
  }
  return names;
}

Check distinct_test(const std::vector<SortItem>& sort, const std::vector<ReturnItem>& items,
                    const OwnedNames& results) {
  NonAggregateRefs refs(projected_exprs(items));
  for (const SortItem& s : sort) {
    if (!s.expr) continue;
    for (const VarKey& r : refs.collect(*s.expr)) {
      const bool ok = (!r.key.empty() && results.contains(dotted(r.variable, r.key))) ||
                      results.contains(r.variable);
      if (!ok) return msg::order_by_not_in_distinct_scope(r.variable);
    }
  }
  return std::nullopt;
}

Check check_with_order_by(const Clause::With& w, const NameSet& scope) {
  const std::vector<SortItem>& sort = w.order_by->items;
  if (auto names = collect_projection_names(w.items)) {
    if (Check c = scope_test(sort, scope, *names)) return c;
    // A WITH DISTINCT keeps one row per distinct projection, so a sort key
    // it dropped has no single value per row: it is refused as after a
    // RETURN DISTINCT, rather than sorting by a variable no longer bound.
    if (w.distinct)
      if (Check c = distinct_test(sort, w.items, result_names(w.items))) return c;
  }
  return aggregation_tests(sort, describe(w.items), w.items, "WITH");
}

// The rules of a RETURN's ORDER BY, given the scope it sees.
Check check_return_order_by(const ReturnPart& r, const NameSet& scope) {
  if (!r.order_by) return std::nullopt;
  const std::vector<SortItem>& sort = r.order_by->items;
  const OwnedNames results = result_names(r.return_items);
  if (Check c = scope_test(sort, scope, results)) return c;
  if (r.distinct)
    if (Check c = distinct_test(sort, r.return_items, results)) return c;
  return aggregation_tests(sort, describe(r.return_items), r.return_items, "RETURN");
}

}  // namespace

Check check_order_by_with(const std::vector<Clause>& clauses) {
  NameSet scope;
  for (const Clause& clause : clauses) {
    if (const auto* w = std::get_if<Clause::With>(&clause.node); w && w->order_by)
      if (Check c = check_with_order_by(*w, scope)) return c;
    advance_scope(clause, scope);
  }
  return std::nullopt;
}

Check check_order_by_return(const Statement::Query& q) {
  NameSet scope;
  for (const Clause& clause : q.clauses) advance_scope(clause, scope);
  if (q.return_items.size() == 1 && is_star_item(q.return_items[0]) && scope.empty())
    return std::string(msg::kReturnStarEmpty);
  return check_return_order_by(q, scope);
}

Check check_order_by_write_return(const std::vector<const Pattern*>& patterns,
                                  const ReturnPart& r) {
  NameSet scope;
  for (const Pattern* p : patterns) collect_pattern_variables(*p, scope);
  return check_return_order_by(r, scope);
}

}  // namespace dadavid::cypher
