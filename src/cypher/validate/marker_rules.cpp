// The sweep for markers left in any expression of a statement.
#include "cypher/validate/marker_rules.h"

#include "cypher/parser/reserved_names.h"

namespace dadavid::cypher {
namespace {

using msg::Check;

// Matched from the first character, case included, and with the closing underscore: "_seed_0" and
// "_seed_" are refused, "_seed" and "_Seed_0" pass. No entry begins with another, so at most one
// can match and the order does not matter. A new kind of generated name needs its prefix added
// here to be kept apart from names in queries.
constexpr std::string_view kReservedPrefixes[] = {
    "_seed_", "_rel_", "_target_", "_path_", "_ret_agg_", "_ord_agg_", "__pc_", "__col_",
};

// Called where a name is introduced, not where it is read. The message quotes both the name and
// the prefix it met: "_rel_7" is reported with "_rel_".
Check check_binder(std::string_view name) {
  for (std::string_view prefix : kReservedPrefixes)
    if (name.starts_with(prefix)) return msg::reserved_variable(name, prefix);
  return std::nullopt;
}

// An unnamed pattern element or an item without alias introduces no name, so an absent value
// passes.
Check check_optional_binder(const std::optional<std::string>& name) {
  return name ? check_binder(*name) : std::nullopt;
}

// Declared ahead because expressions and patterns nest in each other: the helpers below call it,
// and it calls them back for child expressions and comprehension patterns.
Check check_expr(const Expr& e);

// A null pointer stands for a part that is not there, such as a CASE without subject or a slice
// without start, and passes. This lets the callers hand over children without testing them first.
Check opt(const ExprPtr& e) {
  return e ? check_expr(*e) : std::nullopt;
}

// An absent map and an empty one both pass. The values are walked because a marker may sit inside
// one of them; the keys are not looked at.
Check check_map(const std::optional<PropertyMap>& m) {
  if (!m) return std::nullopt;
  for (const PropertyEntry& e : *m)
    if (Check c = opt(e.value)) return c;
  return std::nullopt;
}

// Goes from left to right, so the first offender along the pattern gives the message: in p =
// (a)-[_rel_1]->(_seed_2) the path and first node pass, then "_rel_1" is reported and "_seed_2" is
// never reached. Within an element the variable comes before its properties.
Check check_pattern(const Pattern& p) {
  if (Check c = check_optional_binder(p.path_variable)) return c;
  if (Check c = check_optional_binder(p.node.variable)) return c;
  if (Check c = check_map(p.node.properties)) return c;
  for (const RelationshipStep& s : p.rels) {
    if (Check c = check_optional_binder(s.relationship.variable)) return c;
    if (Check c = check_map(s.relationship.properties)) return c;
    if (Check c = check_optional_binder(s.node.variable)) return c;
    if (Check c = check_map(s.node.properties)) return c;
  }
  return std::nullopt;
}

// Depth-first walk that stops at the first message. Each branch returns its last child's result
// directly, and a node kind without a branch ends at the final nullopt. That suits leaves, but a
// new kind that holds expressions compiles without a branch too, and its children would then go
// unvisited.
Check check_expr(const Expr& e) {
  return std::visit(
      [&](const auto& n) -> Check {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, Expr::FunctionCall>) {
          // The name alone decides, before any argument is walked. The constant is a string_view,
          // which does not convert implicitly to the string inside Check, hence the explicit copy.
          if (n.name == reserved::kNegMinInt) return std::string(msg::kIntegerOverflow);
          for (const ExprPtr& a : n.args)
            if (Check c = opt(a)) return c;
        } else if constexpr (std::is_same_v<N, Expr::Prop> || std::is_same_v<N, Expr::HasLabel>) {
          // The marker takes the place of the variable name, and both node kinds carry one, so
          // both are compared. Neither has child expressions to walk here.
          if (n.variable == reserved::kInvalidLabelVariable)
            return std::string(msg::kInvalidLabelPredicate);
        } else if constexpr (std::is_same_v<N, Expr::Agg>) {
          // The percentile expression hangs on the aggregate's function, not beside the argument,
          // so it needs its own visit; when null it passes.
          if (Check c = opt(n.function.percentile)) return c;
          return opt(n.argument);
        } else if constexpr (std::is_same_v<N, Expr::Quantifier>) {
          // The quantifier introduces this variable for its predicate, so it is held to the same
          // naming rule as one bound by a clause.
          if (Check c = check_binder(n.variable)) return c;
          if (Check c = opt(n.list)) return c;
          return opt(n.predicate);
        } else if constexpr (std::is_same_v<N, Expr::BinaryOp>) {
          if (Check c = opt(n.left)) return c;
          return opt(n.right);
        } else if constexpr (std::is_same_v<N, Expr::IsNull> ||
                             std::is_same_v<N, Expr::IsNotNull> || std::is_same_v<N, Expr::Not>) {
          return opt(n.operand);
        } else if constexpr (std::is_same_v<N, Expr::Case>) {
          if (Check c = opt(n.subject)) return c;
          for (const CaseArm& arm : n.arms) {
            if (Check c = opt(arm.when)) return c;
            if (Check c = opt(arm.then)) return c;
          }
          return opt(n.else_expr);
        } else if constexpr (std::is_same_v<N, Expr::Subscript>) {
          if (Check c = opt(n.expr)) return c;
          return opt(n.index);
        } else if constexpr (std::is_same_v<N, Expr::Slice>) {
          if (Check c = opt(n.expr)) return c;
          if (Check c = opt(n.start)) return c;
          return opt(n.end);
        } else if constexpr (std::is_same_v<N, Expr::ListComprehension>) {
          if (Check c = check_binder(n.variable)) return c;
          if (Check c = opt(n.list)) return c;
          if (Check c = opt(n.predicate)) return c;
          return opt(n.transform);
        } else if constexpr (std::is_same_v<N, Expr::PatternComprehension>) {
          // Names inside the comprehension's pattern go through the same checks as those of a
          // MATCH pattern, property maps included. The pointer is tested because check_pattern
          // takes a reference.
          if (n.pattern)
            if (Check c = check_pattern(*n.pattern)) return c;
          if (Check c = opt(n.predicate)) return c;
          return opt(n.transform);
        } else if constexpr (std::is_same_v<N, Expr::Reduce>) {
          // REDUCE introduces two names, the accumulator and the element variable, and either one
          // can break the prefix rule.
          if (Check c = check_binder(n.accumulator)) return c;
          if (Check c = check_binder(n.variable)) return c;
          if (Check c = opt(n.initial)) return c;
          if (Check c = opt(n.list)) return c;
          return opt(n.expression);
        }
        return std::nullopt;
      },
      e.node);
}

// The condition is held as two sides, each walked as an expression of its own; a side that is null
// passes.
Check check_where(const std::optional<WhereClause>& w) {
  if (!w) return std::nullopt;
  if (Check c = opt(w->left)) return c;
  return opt(w->right);
}

Check check_exprs(const std::vector<ExprPtr>& list) {
  for (const ExprPtr& e : list)
    if (Check c = opt(e)) return c;
  return std::nullopt;
}

Check check_patterns(const std::vector<Pattern>& ps) {
  for (const Pattern& p : ps)
    if (Check c = check_pattern(p)) return c;
  return std::nullopt;
}

// Of the alternatives an item can hold, just the property assignment is walked, for its value
// expression. For the others get_if gives null and the loop moves on.
Check check_set_items(const std::vector<SetItem>& items) {
  for (const SetItem& i : items)
    if (const auto* p = std::get_if<SetItem::Property>(&i.item))
      if (Check c = opt(p->expr)) return c;
  return std::nullopt;
}

// The pattern comes first, then the ON CREATE items, then the ON MATCH items; with several
// offenders this order picks the message.
Check check_merge(const MergeStatement& m) {
  if (Check c = check_pattern(m.pattern)) return c;
  if (Check c = check_set_items(m.on_create_set)) return c;
  return check_set_items(m.on_match_set);
}

// An alias becomes a name of the result, so RETURN n AS _seed_0 is refused even though n itself is
// fine. The alias is tested before the expression it names.
Check check_items(const std::vector<ReturnItem>& items) {
  for (const ReturnItem& i : items) {
    if (Check c = check_optional_binder(i.alias)) return c;
    if (Check c = opt(i.expr)) return c;
  }
  return std::nullopt;
}

Check check_order(const std::optional<OrderBy>& o) {
  if (!o) return std::nullopt;
  for (const SortItem& s : o->items)
    if (Check c = opt(s.expr)) return c;
  return std::nullopt;
}

// Shared by the statement kinds that end in a RETURN; they pass themselves as the ReturnPart. SKIP
// and LIMIT are expressions as well and can hold a marker.
Check check_return_part(const ReturnPart& r) {
  if (Check c = check_items(r.return_items)) return c;
  if (Check c = check_order(r.order_by)) return c;
  if (Check c = opt(r.skip)) return c;
  return opt(r.limit);
}

Check check_clause(const Clause& clause) {
  return std::visit(
      [&](const auto& c) -> Check {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Clause::Match> ||
                      std::is_same_v<C, Clause::OptionalMatch>) {
          for (const MatchClause& m : c.match_clauses)
            if (Check r = check_pattern(m.pattern)) return r;
          return check_where(c.where_clause);
        } else if constexpr (std::is_same_v<C, Clause::With>) {
          if (Check r = check_items(c.items)) return r;
          if (Check r = check_where(c.where_clause)) return r;
          // A WITH carries two separate conditions, and both have to be walked.
          if (Check r = check_where(c.where_after)) return r;
          if (Check r = check_order(c.order_by)) return r;
          if (Check r = opt(c.skip)) return r;
          return opt(c.limit);
        } else if constexpr (std::is_same_v<C, Clause::Unwind>) {
          if (Check r = check_binder(c.variable)) return r;
          return opt(c.expr);
        } else if constexpr (std::is_same_v<C, Clause::Create>) {
          return check_patterns(c.patterns);
        } else if constexpr (std::is_same_v<C, Clause::Merge>) {
          for (const MergeStatement& m : c.merges)
            if (Check r = check_merge(m)) return r;
          return std::nullopt;
        } else if constexpr (std::is_same_v<C, Clause::Set>) {
          return check_set_items(c.items);
        } else if constexpr (std::is_same_v<C, Clause::Delete>) {
          return check_exprs(c.targets);
        } else if constexpr (std::is_same_v<C, Clause::Call>) {
          // The name that reaches later clauses is the alias when there is one, else the field.
          // YIELD _rel_x AS y therefore passes, while YIELD x AS _rel_y is refused.
          if (c.yields)
            for (const YieldItem& y : *c.yields)
              if (Check r = check_binder(y.alias ? *y.alias : y.name)) return r;
          return check_exprs(c.args);
        } else {
          return std::nullopt;  // REMOVE items hold no expression
        }
      },
      clause.node);
}

}  // namespace

// Picks the walk by statement kind and calls itself for statements nested in a UNION, FOREACH or
// pipeline. Kinds with a branch of their own are tested before the general MatchPart branch, since
// the first branch that fits is the one compiled; moving that branch up could take over a kind
// that needs more walked.
Check check_reserved_markers(const Statement& s) {
  return std::visit(
      [&](const auto& st) -> Check {
        using S = std::decay_t<decltype(st)>;
        if constexpr (std::is_same_v<S, Statement::Query>) {
          if (Check c = check_patterns(st.patterns)) return c;
          if (Check c = check_where(st.where_clause)) return c;
          for (const Clause& clause : st.clauses)
            if (Check c = check_clause(clause)) return c;
          return check_return_part(st);
        } else if constexpr (std::is_same_v<S, Statement::Union>) {
          if (Check c = check_reserved_markers(*st.left)) return c;
          return check_reserved_markers(*st.right);
        } else if constexpr (std::is_same_v<S, Statement::Foreach>) {
          if (Check c = check_binder(st.variable)) return c;
          if (Check c = opt(st.list)) return c;
          for (const Statement& b : st.body)
            if (Check c = check_reserved_markers(b)) return c;
          return std::nullopt;
        } else if constexpr (std::is_same_v<S, Statement::Pipeline>) {
          for (const Statement& m : st.statements)
            if (Check c = check_reserved_markers(m)) return c;
          return std::nullopt;
        } else if constexpr (std::is_same_v<S, Statement::Merge>) {
          return check_merge(st.merge);
        } else if constexpr (std::is_same_v<S, Statement::MergeReturn>) {
          for (const MergeStatement& m : st.merges)
            if (Check c = check_merge(m)) return c;
          return check_return_part(st);
        } else if constexpr (std::is_same_v<S, Statement::CreatePattern>) {
          return check_patterns(st.patterns);
        } else if constexpr (std::is_same_v<S, Statement::CreatePatternReturn>) {
          if (Check c = check_patterns(st.patterns)) return c;
          return check_return_part(st);
        } else if constexpr (std::is_base_of_v<MatchPart, S>) {
          // Covers the remaining kinds built on MatchPart: the common patterns and condition
          // first, then whatever extra parts the kind has, chosen at compile time.
          if (Check c = check_patterns(st.patterns)) return c;
          if (Check c = check_where(st.where_clause)) return c;
          // True for kinds that have a member of this name. Since st has a dependent type, a kind
          // without it makes the condition false instead of failing to compile.
          if constexpr (requires { st.targets; })
            if (Check c = check_exprs(st.targets)) return c;
          if constexpr (std::is_same_v<S, Statement::MatchThenSet> ||
                        std::is_same_v<S, Statement::MatchThenSetReturn>)
            if (Check c = check_set_items(st.items)) return c;
          // Kinds that also derive from ReturnPart have their projection walked last; the others
          // end with the nullopt below.
          if constexpr (std::is_base_of_v<ReturnPart, S>) return check_return_part(st);
          return std::nullopt;
        } else if constexpr (std::is_same_v<S, Statement::Copy> ||
                             std::is_same_v<S, Statement::ExportDatabase>) {
          // Option values are held as a property map, so they are expressions and can carry a
          // marker too.
          return check_map(st.options);
        } else {
          return std::nullopt;
        }
      },
      s.node);
}

}  // namespace dadavid::cypher
