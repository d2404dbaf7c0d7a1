// The variable-scope walk.
#include "cypher/validate/scope_check.h"

#include "cypher/parser/reserved_names.h"

namespace dadavid::cypher {
namespace {

using msg::Check;

// Scope checking walks a statement in the order its parts take effect, testing the names each part
// reads against a NameSet and then adding the names it binds. check_variable_scope picks the
// statement kind, check_query and check_clause go through the clauses, and expressions end up in
// check_names by way of check_expr_scope or check_where_scope. The scope is passed by reference
// and grows in place; a part that needs extra names for a while works on a copy. Reading before
// binding is what makes a name usable only after the place that introduces it. The first failure
// ends the walk.
Check check_names(const NameSet& used, const NameSet& scope) {
  for (std::string_view name : used) {
    // Tested before the lookup, because this reserved name would otherwise be reported as an
    // ordinary variable that is not in scope.
    if (name == reserved::kInvalidLabelVariable) return std::string(msg::kInvalidLabelPredicate);
    if (!scope.contains(name)) return msg::not_in_scope(name);
  }
  return std::nullopt;
}

Check check_opt(const ExprPtr& e, const NameSet& scope) {
  return e ? check_expr_scope(*e, scope) : std::nullopt;
}

// Names of both sides go into one set, so a variable used on both is looked up once.
Check check_where_scope(const WhereClause& w, const NameSet& scope) {
  NameSet used;
  if (w.left) collect_expr_variables(*w.left, used);
  if (w.right) collect_expr_variables(*w.right, used);
  return check_names(used, scope);
}

Check check_where_opt(const std::optional<WhereClause>& w, const NameSet& scope) {
  return w ? check_where_scope(*w, scope) : std::nullopt;
}

Check check_map_scope(const std::optional<PropertyMap>& m, const NameSet& scope) {
  if (!m) return std::nullopt;
  for (const PropertyEntry& e : *m)
    if (Check c = check_opt(e.value, scope)) return c;
  return std::nullopt;
}

// A property map sees the variables bound before its pattern, never those of
// the pattern itself.
Check check_pattern_expr_scope(const Pattern& p, const NameSet& scope) {
  if (Check c = check_map_scope(p.node.properties, scope)) return c;
  for (const RelationshipStep& s : p.rels) {
    if (Check c = check_map_scope(s.relationship.properties, scope)) return c;
    if (Check c = check_map_scope(s.node.properties, scope)) return c;
  }
  return std::nullopt;
}

// Each pattern is checked and then bound before the next one. CREATE (a), (b {x: a.x}) passes
// because a is bound by then, while CREATE (a {x: a.y}) fails unless an earlier part bound a.
// After a failure, the scope keeps the names of the patterns that came before.
Check bind_patterns(const std::vector<Pattern>& patterns, NameSet& scope) {
  for (const Pattern& p : patterns) {
    if (Check c = check_pattern_expr_scope(p, scope)) return c;
    collect_pattern_variables(p, scope);
  }
  return std::nullopt;
}

// Works as bind_patterns does, for patterns wrapped in a MatchClause. The WHERE is left to the
// caller, as it may use names from all of the patterns.
Check bind_match_clauses(const std::vector<MatchClause>& clauses, NameSet& scope) {
  for (const MatchClause& m : clauses) {
    if (Check c = check_pattern_expr_scope(m.pattern, scope)) return c;
    collect_pattern_variables(m.pattern, scope);
  }
  return std::nullopt;
}

Check check_variable_bound(const std::string& v, const NameSet& scope) {
  if (!scope.contains(v)) return msg::not_in_scope(v);
  return std::nullopt;
}

Check check_set_item_scope(const SetItem& item, const NameSet& scope) {
  return std::visit(
      [&](const auto& i) -> Check {
        // The target has to be bound already, as SET never introduces a variable. It is tested
        // before the assigned expression, so in SET a.x = b.y with both unknown the error names a.
        if (Check c = check_variable_bound(i.variable, scope)) return c;
        if constexpr (std::is_same_v<std::decay_t<decltype(i)>, SetItem::Property>)
          return check_opt(i.expr, scope);
        return std::nullopt;
      },
      item.item);
}

Check check_set_items(const std::vector<SetItem>& items, const NameSet& scope) {
  for (const SetItem& i : items)
    if (Check c = check_set_item_scope(i, scope)) return c;
  return std::nullopt;
}

Check check_remove_items(const std::vector<RemoveItem>& items, const NameSet& scope) {
  for (const RemoveItem& i : items) {
    // The explicit reference return type lets v refer to the string inside the item instead of a
    // copy.
    const std::string& v =
        std::visit([](const auto& x) -> const std::string& { return x.variable; }, i.item);
    if (Check c = check_variable_bound(v, scope)) return c;
  }
  return std::nullopt;
}

Check check_exprs(const std::vector<ExprPtr>& exprs, const NameSet& scope) {
  for (const ExprPtr& e : exprs)
    if (Check c = check_opt(e, scope)) return c;
  return std::nullopt;
}

Check check_items(const std::vector<ReturnItem>& items, const NameSet& scope) {
  for (const ReturnItem& i : items)
    if (Check c = check_opt(i.expr, scope)) return c;
  return std::nullopt;
}

// Works with three scopes. The items see only what was bound before; WHERE and ORDER BY see that
// plus the projected names; later clauses see the projection alone. After MATCH (n), WITH n.age AS
// a WHERE n.x > a passes, but a following RETURN n fails.
Check check_with(const Clause::With& w, NameSet& scope) {
  if (Check c = check_items(w.items, scope)) return c;
  NameSet working = scope;
  for (const ReturnItem& i : w.items)
    if (const std::string* n = projected_name(i)) working.insert(*n);
  if (Check c = check_where_opt(w.where_clause, working)) return c;
  if (w.order_by)
    for (const SortItem& s : w.order_by->items)
      if (Check c = check_opt(s.expr, working)) return c;
  // These use the incoming scope and not the working copy, so a name introduced by this same WITH
  // is refused in SKIP and LIMIT.
  if (Check c = check_opt(w.skip, scope)) return c;
  if (Check c = check_opt(w.limit, scope)) return c;
  // Done last, since the checks above still need the old names. When collect_projection_names
  // gives no set, the scope stays as it was.
  if (auto names = collect_projection_names(w.items)) scope = std::move(*names);
  return std::nullopt;
}

Check check_clause(const Clause& clause, NameSet& scope) {
  return std::visit(
      [&](const auto& c) -> Check {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Clause::Match> ||
                      std::is_same_v<C, Clause::OptionalMatch>) {
          // All patterns are bound before WHERE is checked, so the condition can use a variable
          // from any of them.
          if (Check r = bind_match_clauses(c.match_clauses, scope)) return r;
          return check_where_opt(c.where_clause, scope);
        } else if constexpr (std::is_same_v<C, Clause::Create>) {
          return bind_patterns(c.patterns, scope);
        } else if constexpr (std::is_same_v<C, Clause::Merge>) {
          for (const MergeStatement& m : c.merges) {
            // Each MERGE is finished before the next begins: its SET items may use its own pattern
            // and earlier ones, but not the pattern of a later MERGE.
            if (Check r = check_pattern_expr_scope(m.pattern, scope)) return r;
            collect_pattern_variables(m.pattern, scope);
            if (Check r = check_set_items(m.on_create_set, scope)) return r;
            if (Check r = check_set_items(m.on_match_set, scope)) return r;
          }
          return std::nullopt;
        } else if constexpr (std::is_same_v<C, Clause::Set>) {
          return check_set_items(c.items, scope);
        } else if constexpr (std::is_same_v<C, Clause::Delete>) {
          return check_exprs(c.targets, scope);
        } else if constexpr (std::is_same_v<C, Clause::Remove>) {
          return check_remove_items(c.items, scope);
        } else if constexpr (std::is_same_v<C, Clause::Unwind>) {
          // The expression is checked before the variable is bound, so UNWIND x AS x needs an x
          // from an earlier clause.
          if (Check r = check_opt(c.expr, scope)) return r;
          scope.insert(c.variable);
          return std::nullopt;
        } else if constexpr (std::is_same_v<C, Clause::Call>) {
          // Arguments are checked first for the same reason: a call cannot read its own outputs.
          if (Check r = check_exprs(c.args, scope)) return r;
          collect_call_outputs(c, scope);
          return std::nullopt;
        } else {
          // A newly added clause kind stops the build here until it gets a branch of its own.
          static_assert(std::is_same_v<C, Clause::With>);
          return check_with(c, scope);
        }
      },
      clause.node);
}

Check check_query(const Statement::Query& q, NameSet& scope) {
  if (Check c = bind_patterns(q.patterns, scope)) return c;
  if (Check c = check_where_opt(q.where_clause, scope)) return c;
  for (const Clause& clause : q.clauses)
    if (Check c = check_clause(clause, scope)) return c;
  if (Check c = check_items(q.return_items, scope)) return c;
  if (q.order_by) {
    // Sort items may also use the aliases of the RETURN list. The copy keeps those aliases out of
    // SKIP and LIMIT, and out of the scope handed back to the caller.
    NameSet working = scope;
    for (const ReturnItem& i : q.return_items)
      if (i.alias) working.insert(*i.alias);
    for (const SortItem& s : q.order_by->items)
      if (Check c = check_opt(s.expr, working)) return c;
  }
  if (Check c = check_opt(q.skip, scope)) return c;
  return check_opt(q.limit, scope);
}

// The MATCH prefix of the short statement forms.
Check check_match_part(const MatchPart& m, NameSet& scope) {
  if (Check c = bind_patterns(m.patterns, scope)) return c;
  return check_where_opt(m.where_clause, scope);
}

}  // namespace

// Every collected name must be in the scope, so names that an expression binds for itself must not
// be among those collected.
Check check_expr_scope(const Expr& e, const NameSet& scope) {
  NameSet used;
  collect_expr_variables(e, used);
  return check_names(used, scope);
}

// The caller's scope supplies the names visible at the start and, for the plain forms, receives
// those the statement binds. As these are views into s, the scope must not be used after s is
// gone.
Check check_variable_scope(const Statement& s, NameSet& scope) {
  return std::visit(
      [&](const auto& st) -> Check {
        using S = std::decay_t<decltype(st)>;
        if constexpr (std::is_same_v<S, Statement::Query>) {
          return check_query(st, scope);
        } else if constexpr (std::is_same_v<S, Statement::CreatePattern>) {
          return bind_patterns(st.patterns, scope);
        } else if constexpr (std::is_same_v<S, Statement::MatchThenSet> ||
                             std::is_same_v<S, Statement::MatchThenSetReturn>) {
          if (Check c = check_match_part(st, scope)) return c;
          if (Check c = check_set_items(st.items, scope)) return c;
          // Has to be decided at compile time, because the form without RETURN need not have a
          // return_items member.
          if constexpr (std::is_same_v<S, Statement::MatchThenSetReturn>)
            return check_items(st.return_items, scope);
          return std::nullopt;
        } else if constexpr (std::is_same_v<S, Statement::MatchThenDelete> ||
                             std::is_same_v<S, Statement::MatchThenDeleteReturn>) {
          if (Check c = check_match_part(st, scope)) return c;
          if (Check c = check_exprs(st.targets, scope)) return c;
          if constexpr (std::is_same_v<S, Statement::MatchThenDeleteReturn>)
            return check_items(st.return_items, scope);
          return std::nullopt;
        } else if constexpr (std::is_same_v<S, Statement::Remove> ||
                             std::is_same_v<S, Statement::RemoveReturn>) {
          if (Check c = check_match_part(st, scope)) return c;
          if (Check c = check_remove_items(st.items, scope)) return c;
          if constexpr (std::is_same_v<S, Statement::RemoveReturn>)
            return check_items(st.return_items, scope);
          return std::nullopt;
        } else if constexpr (std::is_same_v<S, Statement::Union>) {
          // Each side starts from its own copy of the incoming names, so neither sees what the
          // other binds and the caller's scope is left unchanged.
          NameSet left = scope;
          if (Check c = check_variable_scope(*st.left, left)) return c;
          NameSet right = scope;
          return check_variable_scope(*st.right, right);
        } else if constexpr (std::is_same_v<S, Statement::Foreach>) {
          if (Check c = check_opt(st.list, scope)) return c;
          // The list was checked without the loop variable. The body statements share this copy,
          // so a later one sees what an earlier one bound, and none of it remains after the loop.
          NameSet working = scope;
          working.insert(st.variable);
          for (const Statement& body : st.body)
            if (Check c = check_variable_scope(body, working)) return c;
          return std::nullopt;
        } else {
          return std::nullopt;
        }
      },
      s.node);
}

}  // namespace dadavid::cypher
