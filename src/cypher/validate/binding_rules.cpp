// Binding-conflict checks.
#include "cypher/validate/binding_rules.h"

#include "cypher/validate/names.h"

namespace dadavid::cypher {
namespace {

using msg::Check;

Check value_used_as_element(const std::optional<std::string>& v, const NameSet& values) {
  if (v && values.contains(*v)) return msg::value_used_as_element(*v);
  return std::nullopt;
}

Check check_pattern_value_conflicts(const Pattern& p, const NameSet& values) {
  if (Check c = value_used_as_element(p.path_variable, values)) return c;
  if (Check c = value_used_as_element(p.node.variable, values)) return c;
  for (const RelationshipStep& s : p.rels) {
    // A variable-length relationship variable holds a list, so it may share
    // its name with a value.
    if (!s.relationship.range)
      if (Check c = value_used_as_element(s.relationship.variable, values)) return c;
    if (Check c = value_used_as_element(s.node.variable, values)) return c;
  }
  return std::nullopt;
}

// The projections that still denote a graph element: head/last/coalesce of
// something, null, or an element variable itself.
bool yields_element(const Expr& e, const NameSet& elements) {
  if (const auto* c = e.get_if<Expr::FunctionCall>()) {
    const std::string name = ascii_lower(c->name);
    return name == "head" || name == "last" || name == "coalesce";
  }
  if (const auto* l = e.get_if<Expr::Literal>()) return l->value.is_null();
  const std::string* v = bare_variable_name(e);
  return v && elements.contains(*v);
}

struct ValueSets {
  NameSet elements;
  NameSet values;

  Check add_pattern(const Pattern& p) {
    if (Check c = check_pattern_value_conflicts(p, values)) return c;
    collect_pattern_variables(p, elements);
    return std::nullopt;
  }
};

Check value_conflicts_in_clause(const Clause& clause, ValueSets& sets) {
  return std::visit(
      [&](const auto& cl) -> Check {
        using C = std::decay_t<decltype(cl)>;
        if constexpr (std::is_same_v<C, Clause::Match> ||
                      std::is_same_v<C, Clause::OptionalMatch>) {
          for (const MatchClause& m : cl.match_clauses)
            if (Check c = sets.add_pattern(m.pattern)) return c;
        } else if constexpr (std::is_same_v<C, Clause::Create>) {
          for (const Pattern& p : cl.patterns)
            if (Check c = sets.add_pattern(p)) return c;
        } else if constexpr (std::is_same_v<C, Clause::Merge>) {
          for (const MergeStatement& m : cl.merges)
            if (Check c = sets.add_pattern(m.pattern)) return c;
        } else if constexpr (std::is_same_v<C, Clause::Unwind>) {
          sets.values.insert(cl.variable);
        } else if constexpr (std::is_same_v<C, Clause::With>) {
          for (const ReturnItem& i : cl.items) {
            if (!i.alias) continue;
            if (i.expr && yields_element(*i.expr, sets.elements))
              sets.elements.insert(*i.alias);
            else
              sets.values.insert(*i.alias);
          }
        }
        return std::nullopt;
      },
      clause.node);
}

// The node, relationship and path names of the MATCH checks. `within_clause`
// adds the two rules that hold inside one clause only.
struct ElementKinds {
  NameSet nodes, rels, paths;
  bool within_clause = false;

  Check add_node(const std::optional<std::string>& v) {
    if (!v) return std::nullopt;
    if (rels.contains(*v)) return msg::node_and_relationship(*v);
    if (paths.contains(*v)) return msg::already_bound_as_path(*v);
    nodes.insert(*v);
    return std::nullopt;
  }
  Check add_rel(const std::optional<std::string>& v) {
    if (!v) return std::nullopt;
    if (nodes.contains(*v)) return msg::node_and_relationship(*v);
    if (paths.contains(*v)) return msg::already_bound_as_path(*v);
    if (!rels.insert(*v) && within_clause) return msg::relationship_bound_in_clause(*v);
    return std::nullopt;
  }
  Check add_path(const std::optional<std::string>& v) {
    if (!v) return std::nullopt;
    if (nodes.contains(*v) || rels.contains(*v) || (within_clause && paths.contains(*v)))
      return msg::already_bound(*v);
    paths.insert(*v);
    return std::nullopt;
  }
  Check add_pattern(const Pattern& p) {
    if (Check c = add_path(p.path_variable)) return c;
    if (Check c = add_node(p.node.variable)) return c;
    for (const RelationshipStep& s : p.rels) {
      if (Check c = add_rel(s.relationship.variable)) return c;
      if (Check c = add_node(s.node.variable)) return c;
    }
    return std::nullopt;
  }
  void clear() {
    nodes.clear();
    rels.clear();
    paths.clear();
  }
};

template <class C>
const std::vector<MatchClause>* match_clauses_of(const C& clause) {
  if (const auto* m = std::get_if<Clause::Match>(&clause.node)) return &m->match_clauses;
  if (const auto* m = std::get_if<Clause::OptionalMatch>(&clause.node)) return &m->match_clauses;
  return nullptr;
}

}  // namespace

Check check_value_graph_conflicts(const Statement& s) {
  const auto* q = s.get_if<Statement::Query>();
  if (!q) return std::nullopt;
  ValueSets sets;
  for (const Pattern& p : q->patterns)
    if (Check c = sets.add_pattern(p)) return c;
  for (const Clause& clause : q->clauses)
    if (Check c = value_conflicts_in_clause(clause, sets)) return c;
  return std::nullopt;
}

Check check_match_bindings(const std::vector<Clause>& clauses) {
  ElementKinds kinds;
  for (const Clause& clause : clauses) {
    if (const auto* matches = match_clauses_of(clause)) {
      for (const MatchClause& m : *matches)
        if (Check c = kinds.add_pattern(m.pattern)) return c;
    } else if (clause.kind() == ClauseKind::With || clause.kind() == ClauseKind::Unwind) {
      kinds.clear();
    }
  }
  return std::nullopt;
}

Check check_match_clause_bindings(const std::vector<Pattern>& patterns) {
  ElementKinds kinds;
  kinds.within_clause = true;
  for (const Pattern& p : patterns)
    if (Check c = kinds.add_pattern(p)) return c;
  return std::nullopt;
}

Check check_match_clause_bindings(const std::vector<MatchClause>& clauses) {
  ElementKinds kinds;
  kinds.within_clause = true;
  for (const MatchClause& m : clauses)
    if (Check c = kinds.add_pattern(m.pattern)) return c;
  return std::nullopt;
}

}  // namespace dadavid::cypher
