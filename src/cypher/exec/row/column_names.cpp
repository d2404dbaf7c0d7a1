// Column names: RETURN * from a row or from the query text, and the name of
// one projection item.
#include <algorithm>
#include <set>

#include "cypher/exec/row/projection.h"
#include "cypher/parser/reserved_names.h"
#include "cypher/plan/text/expr_text.h"
#include "cypher/value/keys.h"

namespace dadavid::cypher {
namespace {

// Names the columns of a projection. For a star, the names come either from what a row has bound
// or from walking the query's clauses in order while tracking the scope; both ways pass each name
// through `user_visible_name` and leave out those it gives nothing for. The row way keeps slot
// order and then the extras, while the clause way comes out sorted. A single item is named by its
// alias or else by its expression.
void add_pattern_names(const Pattern& p, std::set<std::string>& names) {
  if (p.node.variable) names.insert(*p.node.variable);
  if (p.path_variable) names.insert(*p.path_variable);
  for (const RelationshipStep& step : p.rels) {
    if (step.relationship.variable) names.insert(*step.relationship.variable);
    if (step.node.variable) names.insert(*step.node.variable);
  }
}

bool is_star_item(const ReturnItem& item) {
  const auto* call = item.expr->get_if<Expr::FunctionCall>();
  return call && call->name == reserved::kStar;
}

}  // namespace

std::vector<std::string> visible_bound_names(const Row& row) {
  std::vector<std::string> names;
  if (row.schema) {
    // Slot i is named by entry i of the schema, so the two must stay parallel.
    for (size_t i = 0; i < row.slots.size(); ++i) {
      if (!row.slots[i].bound()) continue;
      if (auto n = user_visible_name(row.schema->names[i])) names.push_back(std::move(*n));
    }
  }
  for (const ExtraEntry& e : row.extras)
    if (auto n = user_visible_name(e.name)) names.push_back(std::move(*n));
  return names;
}

// `names` is the scope after the clauses walked so far. With MATCH (a)-[r]->(b) WITH a AS x UNWIND
// [1] AS y it goes from {a, b, r} to {x} to {x, y}. A clause kind without a branch leaves it as it
// is.
std::vector<std::string> star_variable_names(const std::vector<Clause>& clauses) {
  std::set<std::string> names;
  for (const Clause& clause : clauses) {
    std::visit(
        [&](const auto& c) {
          using C = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<C, Clause::Match> ||
                        std::is_same_v<C, Clause::OptionalMatch>) {
            for (const MatchClause& m : c.match_clauses) add_pattern_names(m.pattern, names);
          } else if constexpr (std::is_same_v<C, Clause::Create>) {
            for (const Pattern& p : c.patterns) add_pattern_names(p, names);
          } else if constexpr (std::is_same_v<C, Clause::Merge>) {
            for (const MergeStatement& m : c.merges) add_pattern_names(m.pattern, names);
          } else if constexpr (std::is_same_v<C, Clause::Unwind>) {
            names.insert(c.variable);
          } else if constexpr (std::is_same_v<C, Clause::Call>) {
            if (c.yields)
              for (const YieldItem& y : *c.yields) names.insert(y.alias ? *y.alias : y.name);
          } else if constexpr (std::is_same_v<C, Clause::With>) {
            // A lone star carries the scope on, so the visitor returns before the replacement
            // below.
            if (c.items.size() == 1 && is_star_item(c.items[0])) {
              if (c.items[0].alias) names.insert(*c.items[0].alias);
              return;
            }
            std::set<std::string> projected;
            for (const ReturnItem& item : c.items) {
              if (item.alias) {
                projected.insert(*item.alias);
              } else if (const auto* p = item.expr->get_if<Expr::Prop>(); p && p->key.empty()) {
                projected.insert(p->variable);
              }
            }
            // WITH ends the earlier scope, hence a replacement and not a merge.
            names = std::move(projected);
          }
        },
        clause.node);
  }
  std::vector<std::string> out;
  for (const std::string& n : names)
    if (auto visible = user_visible_name(n)) out.push_back(std::move(*visible));
  return out;
}

void sort_names(std::vector<std::string>& names) {
  std::stable_sort(names.begin(), names.end());
}

// The alias wins. Without one, the bare variable n gives "n", a read of its age gives "n.age" and
// a parameter p gives "$p"; what has no form of its own here is rendered by `expr_to_text`.
std::string projection_column_name(const Expr& e, const std::optional<std::string>& alias) {
  if (alias) return *alias;
  if (const auto* p = e.get_if<Expr::Prop>())
    return p->key.empty() ? p->variable : p->variable + "." + p->key;
  if (const auto* l = e.get_if<Expr::Literal>()) {
    std::string out;
    format_literal(out, l->value);
    return out;
  }
  if (const auto* p = e.get_if<Expr::Param>()) return "$" + p->name;
  return expr_to_text(e);
}

}  // namespace dadavid::cypher
