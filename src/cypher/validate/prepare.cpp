// Star expansion.
#include "cypher/validate/prepare.h"

#include <algorithm>

#include "cypher/parser/expr_builders.h"

namespace dadavid::cypher {
namespace {

// Star items are replaced by walking a statement in reading order while keeping the set of names
// bound so far. prepare_statement descends through unions, pipelines and FOREACH bodies, and hands
// queries and the short RETURN forms to prepare_query or prepare_short_form, which gather names
// and then call expand_star_items. Each of those starts from an empty scope. A NameSet holds views
// into the statement's own strings, so a list has to be expanded before its names are collected.
void prepare_query(Statement::Query& q) {
  NameSet scope;
  for (const Pattern& p : q.patterns) collect_pattern_variables(p, scope);
  for (Clause& clause : q.clauses) {
    std::visit(
        [&](auto& c) {
          using C = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<C, Clause::Match> ||
                        std::is_same_v<C, Clause::OptionalMatch>) {
            for (const MatchClause& m : c.match_clauses)
              collect_pattern_variables(m.pattern, scope);
          } else if constexpr (std::is_same_v<C, Clause::Create>) {
            for (const Pattern& p : c.patterns) collect_pattern_variables(p, scope);
          } else if constexpr (std::is_same_v<C, Clause::Merge>) {
            for (const MergeStatement& m : c.merges) collect_pattern_variables(m.pattern, scope);
          } else if constexpr (std::is_same_v<C, Clause::Unwind>) {
            scope.insert(c.variable);
          } else if constexpr (std::is_same_v<C, Clause::With>) {
            expand_star_items(c.items, scope);
            NameSet next;
            for (const ReturnItem& i : c.items) {
              // A star is still here only when it was the whole list, since expand_star_items
              // leaves such a list alone; the old names then all pass on. Otherwise the list
              // decides: after WITH n.x AS y, a later star stands for y and no longer for n.
              if (is_star_item(i))
                next.insert_all(scope);
              else if (const std::string* n = projected_name(i))
                next.insert(*n);
            }
            scope = std::move(next);
          }
          // SET, DELETE, REMOVE and CALL bind nothing here.
        },
        clause.node);
  }
  expand_star_items(q.return_items, scope);
}

// The short forms that end in RETURN: their scope is the variables of their
// patterns.
template <class S>
void prepare_short_form(S& st) {
  NameSet scope;
  if constexpr (std::is_same_v<S, Statement::MergeReturn>) {
    for (const MergeStatement& m : st.merges) collect_pattern_variables(m.pattern, scope);
  } else {
    for (const Pattern& p : st.patterns) collect_pattern_variables(p, scope);
  }
  expand_star_items(st.return_items, scope);
}

}  // namespace

void expand_star_items(std::vector<ReturnItem>& items, const NameSet& scope) {
  if (items.size() < 2 || !has_star_item(items)) return;
  std::vector<std::string_view> names;
  names.reserve(scope.size());
  for (std::string_view n : scope) names.push_back(n);
  std::sort(names.begin(), names.end());
  std::vector<ReturnItem> out;
  out.reserve(items.size() + names.size());
  for (ReturnItem& i : items) {
    if (!is_star_item(i)) {
      out.push_back(std::move(i));
      continue;
    }
    // Names are not compared with the other items: with a and b in scope, the list *, a becomes a,
    // b, a.
    for (std::string_view n : names)
      out.push_back(ReturnItem{make_variable(std::string(n)), std::nullopt, std::string(n)});
  }
  items = std::move(out);
}

void prepare_statement(Statement& s) {
  Statement* at = &s;
  // Recurses on the left side and loops down the right, so a right-nested chain of unions adds no
  // stack depth.
  while (auto* u = at->get_if<Statement::Union>()) {
    prepare_statement(*u->left);
    at = u->right.get();
  }
  std::visit(
      [](auto& st) {
        using S = std::decay_t<decltype(st)>;
        // Query is a ReturnPart too, so it is matched before the base-class test; as a short form
        // its clauses would bind nothing.
        if constexpr (std::is_same_v<S, Statement::Query>) {
          prepare_query(st);
        } else if constexpr (std::is_base_of_v<ReturnPart, S>) {
          prepare_short_form(st);
        } else if constexpr (std::is_same_v<S, Statement::Pipeline>) {
          // Each statement of a text is expanded like a text of its own.
          for (Statement& m : st.statements) prepare_statement(m);
        } else if constexpr (std::is_same_v<S, Statement::Foreach>) {
          for (Statement& b : st.body) prepare_statement(b);
        }
      },
      at->node);
}

}  // namespace dadavid::cypher
