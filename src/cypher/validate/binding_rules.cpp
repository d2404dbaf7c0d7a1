// Binding-conflict checks.
#include "cypher/validate/binding_rules.h"

#include "cypher/parser/reserved_names.h"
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

// Whether an expression's form alone shows that its value is no graph
// element: a literal other than null, a parameter, a property, an operator,
// an aggregate, a comprehension. A function call, a subscript, CASE, REDUCE
// or a variable may hand on a node (nodes(p)[0], head(collect(a))), so its
// alias is decided by the value it holds when the query runs.
bool never_element(const Expr& e, const NameSet& values);

// The elements of a list written out ([1, x.a]) or a literal one, when none
// of them can be an element.
bool list_of_values(const Expr& e, const NameSet& values) {
  if (e.kind() == ExprKind::Literal) return true;
  const auto* c = e.get_if<Expr::FunctionCall>();
  if (!c || c->name != reserved::kList) return false;
  for (const ExprPtr& a : c->args)
    if (!a || !never_element(*a, values)) return false;
  return true;
}

// The operators the grammar writes as calls, which give booleans or numbers.
bool is_operator_call(std::string_view name) {
  return name == reserved::kStartsWith || name == reserved::kEndsWith ||
         name == reserved::kContains || name == reserved::kIn || name == reserved::kRegex ||
         name == reserved::kGrouped || name == reserved::kNegMinInt || name == reserved::kMap;
}

bool never_element(const Expr& e, const NameSet& values) {
  switch (e.kind()) {
    case ExprKind::Literal:
      return !e.get_if<Expr::Literal>()->value.is_null();
    case ExprKind::Prop: {
      const auto& p = *e.get_if<Expr::Prop>();
      return !p.key.empty() || values.contains(p.variable);
    }
    case ExprKind::FunctionCall: {
      // A list written out is a list, whatever it holds: [a] is no node.
      const auto& c = *e.get_if<Expr::FunctionCall>();
      return is_operator_call(c.name) || c.name == reserved::kList;
    }
    case ExprKind::Subscript:
    case ExprKind::Case:
    case ExprKind::Reduce:
      return false;
    default:
      return true;
  }
}

struct ValueSets {
  NameSet elements;
  NameSet values;

  Check add_pattern(const Pattern& p) {
    if (Check c = check_pattern_value_conflicts(p, values)) return c;
    collect_pattern_variables(p, elements);
    return std::nullopt;
  }
  // A pattern comprehension uses its variables as graph elements as much as
  // a MATCH does: [(l)-->() | 1] with l a list could only ever be empty.
  Check check_expr(const ExprPtr& e) const {
    if (!e) return std::nullopt;
    for (const Expr* x : all_exprs(*e))
      if (const auto* pc = x->get_if<Expr::PatternComprehension>(); pc && pc->pattern)
        if (Check c = check_pattern_value_conflicts(*pc->pattern, values)) return c;
    return std::nullopt;
  }
  Check check_where(const std::optional<WhereClause>& w) const {
    if (!w) return std::nullopt;
    if (Check c = check_expr(w->left)) return c;
    return check_expr(w->right);
  }
  Check check_items(const std::vector<ReturnItem>& items) const {
    for (const ReturnItem& i : items)
      if (Check c = check_expr(i.expr)) return c;
    return std::nullopt;
  }
  Check check_order_by(const std::optional<OrderBy>& o) const {
    if (!o) return std::nullopt;
    for (const SortItem& s : o->items)
      if (Check c = check_expr(s.expr)) return c;
    return std::nullopt;
  }
  // What a WITH hands on: a name it passes on keeps its kind under the name
  // it goes by, an alias takes the kind its expression shows, WITH * keeps
  // every name; a name the WITH drops is free again for any use
  // (WITH 1 AS x WITH 2 AS y MATCH (x) binds a new node x).
  void project(const std::vector<ReturnItem>& items) {
    ValueSets next;
    for (const ReturnItem& i : items) {
      if (!i.expr) continue;
      if (is_star_expr(*i.expr)) {
        next.elements.insert_all(elements);
        next.values.insert_all(values);
        continue;
      }
      const std::string* v = bare_variable_name(*i.expr);
      const std::string* name = i.alias ? &*i.alias : v;
      if (!name) continue;
      if (yields_element(*i.expr, elements))
        next.elements.insert(*name);
      else if (never_element(*i.expr, values))
        next.values.insert(*name);
    }
    *this = std::move(next);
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
          return sets.check_where(cl.where_clause);
        } else if constexpr (std::is_same_v<C, Clause::Create>) {
          for (const Pattern& p : cl.patterns)
            if (Check c = sets.add_pattern(p)) return c;
        } else if constexpr (std::is_same_v<C, Clause::Merge>) {
          for (const MergeStatement& m : cl.merges)
            if (Check c = sets.add_pattern(m.pattern)) return c;
        } else if constexpr (std::is_same_v<C, Clause::Unwind>) {
          // The elements of a list of values are values; any other list may
          // hold nodes.
          if (Check c = sets.check_expr(cl.expr)) return c;
          if (cl.expr && list_of_values(*cl.expr, sets.values)) sets.values.insert(cl.variable);
        } else if constexpr (std::is_same_v<C, Clause::With>) {
          if (Check c = sets.check_items(cl.items)) return c;
          if (Check c = sets.check_order_by(cl.order_by)) return c;
          sets.project(cl.items);
          return sets.check_where(cl.where_clause);
        } else if constexpr (std::is_same_v<C, Clause::Set>) {
          for (const SetItem& i : cl.items)
            if (const auto* p = std::get_if<SetItem::Property>(&i.item))
              if (Check c = sets.check_expr(p->expr)) return c;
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
  // What a WITH hands on: an item that passes a variable on (WITH r, WITH r
  // AS x) keeps its kind under the name it goes by, so a relationship or a
  // path passed through a WITH is still no node to a later MATCH; WITH *
  // hands on every name; other names start afresh.
  void project(const std::vector<ReturnItem>& items) {
    ElementKinds next;
    next.within_clause = within_clause;
    for (const ReturnItem& i : items) {
      if (!i.expr) continue;
      if (is_star_expr(*i.expr)) return;
      const std::string* v = bare_variable_name(*i.expr);
      if (!v) continue;
      const std::string& name = i.alias ? *i.alias : *v;
      if (nodes.contains(*v)) next.nodes.insert(name);
      if (rels.contains(*v)) next.rels.insert(name);
      if (paths.contains(*v)) next.paths.insert(name);
    }
    *this = std::move(next);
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
  if (Check c = sets.check_items(q->return_items)) return c;
  return sets.check_order_by(q->order_by);
}

Check check_match_bindings(const std::vector<Clause>& clauses) {
  ElementKinds kinds;
  for (const Clause& clause : clauses) {
    if (const auto* matches = match_clauses_of(clause)) {
      for (const MatchClause& m : *matches)
        if (Check c = kinds.add_pattern(m.pattern)) return c;
    } else if (const auto* w = std::get_if<Clause::With>(&clause.node)) {
      kinds.project(w->items);
    } else if (clause.kind() == ClauseKind::Unwind) {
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
