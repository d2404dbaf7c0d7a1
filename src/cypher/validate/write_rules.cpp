// CREATE, MERGE and DELETE rules.
#include "cypher/validate/write_rules.h"

#include "cypher/validate/names.h"

namespace dadavid::cypher {
namespace {

using msg::Check;

// A node with a label or a property map (even `{}`) describes a new node; a
// bare `(a)` may refer to one that exists.
bool is_strict(const NodePattern& n) {
  return !n.labels.empty() || n.properties.has_value();
}

// `bound` holds the names from before the clause, `taken` the node names met so far inside it.
// `reference` is true when the node is an end of a relationship, the one place where a bound name
// may stand again, and then only bare.
Check check_node_rebinding(const NodePattern& node, const NameSet& bound, NameSet& taken,
                           bool reference) {
  if (!node.variable) return std::nullopt;
  const std::string& v = *node.variable;
  // With `a` bound, CREATE (a)-[:R]->(b) passes, while CREATE (a) and CREATE (a:X)-[:R]->(b) are
  // refused.
  if (bound.contains(v) && (is_strict(node) || !reference)) return msg::already_bound(v);
  // The insert comes first in the condition so that bare nodes are recorded too. CREATE (a), (a:X)
  // is therefore refused at its second node, while CREATE (a:X), (a) passes.
  if (!taken.insert(v) && is_strict(node)) return msg::already_bound(v);
  return std::nullopt;
}

// False for a missing type as well as for alternatives: `R` passes, `R|S` does not.
bool single_type(const RelationshipPattern& r) {
  return r.rel_type && r.rel_type->find('|') == std::string::npos;
}

// The names bound before the clause are `bound` itself until the clause's
// own names join it at the end; it is read in place, since a copy per
// clause would make a script of n clauses cost n squared.
Check check_create_relationships(const std::vector<Pattern>& patterns, NameSet& bound) {
  const NameSet& before = bound;
  NameSet taken;
  for (const Pattern& p : patterns) {
    // A pattern without relationships passes `reference` as false, so its lone node has to be new.
    // The nodes inside the steps below are always ends and pass true.
    if (Check c = check_node_rebinding(p.node, before, taken, !p.rels.empty())) return c;
    for (const RelationshipStep& s : p.rels) {
      const RelationshipPattern& r = s.relationship;
      if (!single_type(r)) return std::string(msg::kCreatedSingleType);
      if (r.is_undirected) return std::string(msg::kCreatedDirected);
      if (r.range) return std::string(msg::kCreatedVarLength);
      if (r.variable && before.contains(*r.variable))
        return msg::relationship_already_bound(*r.variable);
      if (Check c = check_node_rebinding(s.node, before, taken, true)) return c;
    }
  }
  // This waits until every pattern has passed, because `before` is the same object as `bound`.
  // Added inside the loop, the first `a` of CREATE (a), (a) would count as bound earlier and the
  // second would be refused.
  for (const Pattern& p : patterns) collect_pattern_variables(p, bound);
  return std::nullopt;
}

// Only a literal null is seen here. A property whose expression turns out null when evaluated is
// not caught, and an entry without an expression is skipped.
bool has_null_value(const std::optional<PropertyMap>& m) {
  if (!m) return false;
  for (const PropertyEntry& e : *m) {
    const auto* lit = e.value ? e.value->get_if<Expr::Literal>() : nullptr;
    if (lit && lit->value.is_null()) return true;
  }
  return false;
}

// Follows the CREATE rules with two differences: direction is not tested, so an undirected
// relationship is accepted, and a literal null in the properties of any node or relationship is
// refused.
Check check_merge_relationships(const MergeStatement& m, NameSet& bound) {
  const NameSet& before = bound;  // as above
  NameSet taken;
  const Pattern& p = m.pattern;
  if (Check c = check_node_rebinding(p.node, before, taken, !p.rels.empty())) return c;
  if (has_null_value(p.node.properties)) return std::string(msg::kMergeNull);
  for (const RelationshipStep& s : p.rels) {
    const RelationshipPattern& r = s.relationship;
    if (!single_type(r)) return std::string(msg::kMergedSingleType);
    if (r.range) return std::string(msg::kMergedVarLength);
    if (r.variable && before.contains(*r.variable))
      return msg::relationship_already_bound(*r.variable);
    if (has_null_value(r.properties)) return std::string(msg::kMergeNull);
    if (Check c = check_node_rebinding(s.node, before, taken, true)) return c;
    if (has_null_value(s.node.properties)) return std::string(msg::kMergeNull);
  }
  collect_pattern_variables(p, bound);
  return std::nullopt;
}

Check check_merge_variables(const MergeStatement& m, const NameSet& bound) {
  for (const auto* items : {&m.on_create_set, &m.on_match_set})
    for (const SetItem& i : *items) {
      // Each alternative of the item needs a `variable` member for this to compile. The explicit
      // reference return type avoids copying the name.
      const std::string& v =
          std::visit([](const auto& x) -> const std::string& { return x.variable; }, i.item);
      if (!bound.contains(v)) return msg::not_defined(v);
    }
  return std::nullopt;
}

// The order matters: the first call adds the pattern's own names to `bound`, and the second looks
// them up. Reversed, MERGE (a:X) ON CREATE SET a.p = 1 would report `a` as not defined.
Check check_merge(const MergeStatement& m, NameSet& bound) {
  if (Check c = check_merge_relationships(m, bound)) return c;
  return check_merge_variables(m, bound);
}

enum class WriteCheck { Create, Merge };

// The bound-set walk over a query's clauses that both checks share; they
// differ only at CREATE and MERGE clauses.
Check walk_query(const Statement::Query& q, WriteCheck which) {
  // One set is carried from clause to clause, so a clause is judged by the names gathered ahead of
  // it. A WITH that lists its items replaces the set instead of adding to it.
  NameSet bound;
  for (const Pattern& p : q.patterns) collect_pattern_variables(p, bound);
  for (const Clause& clause : q.clauses) {
    Check c = std::visit(
        [&](const auto& cl) -> Check {
          using C = std::decay_t<decltype(cl)>;
          if constexpr (std::is_same_v<C, Clause::Match> ||
                        std::is_same_v<C, Clause::OptionalMatch>) {
            for (const MatchClause& m : cl.match_clauses)
              collect_pattern_variables(m.pattern, bound);
          } else if constexpr (std::is_same_v<C, Clause::Unwind>) {
            bound.insert(cl.variable);
          } else if constexpr (std::is_same_v<C, Clause::With>) {
            // WITH * passes every name on, as it does for the scope rule; an
            // empty bound set here would accept CREATE (a) over a bound `a`
            // and refuse ON CREATE SET a.x after it.
            if (auto names = collect_projection_names(cl.items)) bound = std::move(*names);
          } else if constexpr (std::is_same_v<C, Clause::Create>) {
            // The check adds the clause's names itself once it passes. In the MERGE walk they are
            // only collected, so that a later MERGE still finds them bound.
            if (which == WriteCheck::Create) return check_create_relationships(cl.patterns, bound);
            for (const Pattern& p : cl.patterns) collect_pattern_variables(p, bound);
          } else if constexpr (std::is_same_v<C, Clause::Merge>) {
            if (which == WriteCheck::Merge)
              for (const MergeStatement& m : cl.merges)
                if (Check r = check_merge(m, bound)) return r;
          }
          return std::nullopt;
        },
        clause.node);
    // A return inside the visitor leaves only the visitor, so its message has to be handed on here
    // to end the walk.
    if (c) return c;
  }
  return std::nullopt;
}

// Union sides, FOREACH bodies and pipeline members are each checked by
// themselves.
template <class F>
Check each_member(const Statement& s, F&& check) {
  if (const auto* u = s.get_if<Statement::Union>()) {
    if (Check c = check(*u->left)) return c;
    return check(*u->right);
  }
  // Stays null for a statement kind that has no members, which then passes.
  const std::vector<Statement>* members = nullptr;
  if (const auto* f = s.get_if<Statement::Foreach>()) members = &f->body;
  if (const auto* p = s.get_if<Statement::Pipeline>()) members = &p->statements;
  if (members)
    for (const Statement& m : *members)
      if (Check c = check(m)) return c;
  return std::nullopt;
}

// Judges the outermost expression by its kind alone, without evaluating it. Whatever is not listed
// is accepted, so a variable passes here whatever it holds, and a newly added expression kind
// passes until it is listed.
Check delete_target(const Expr& e) {
  switch (e.kind()) {
    // A label predicate, as in DELETE n:X, gets a message of its own.
    case ExprKind::HasLabel:
      return std::string(msg::kDeleteLabel);
    case ExprKind::Literal:
    case ExprKind::CountStar:
    case ExprKind::Agg:
    case ExprKind::Quantifier:
    case ExprKind::BinaryOp:
    case ExprKind::IsNull:
    case ExprKind::IsNotNull:
    case ExprKind::Not:
      return std::string(msg::kDeleteType);
    default:
      return std::nullopt;
  }
}

// Stops at the first refused target; null pointers in the list are skipped.
Check delete_targets(const std::vector<ExprPtr>& targets) {
  for (const ExprPtr& t : targets)
    if (t)
      if (Check c = delete_target(*t)) return c;
  return std::nullopt;
}

}  // namespace

Check check_create_clause(const Statement& s) {
  if (const auto* q = s.get_if<Statement::Query>()) return walk_query(*q, WriteCheck::Create);
  if (const auto* c = s.get_if<Statement::CreatePattern>()) {
    // Nothing is bound ahead of a standalone CREATE, so only a clash within its own patterns can
    // be refused for a node, as in CREATE (a:X), (a:Y).
    NameSet bound;
    return check_create_relationships(c->patterns, bound);
  }
  if (const auto* c = s.get_if<Statement::CreatePatternReturn>()) {
    NameSet bound;
    return check_create_relationships(c->patterns, bound);
  }
  return each_member(s, [](const Statement& m) { return check_create_clause(m); });
}

Check check_merge_clause(const Statement& s) {
  if (const auto* q = s.get_if<Statement::Query>()) return walk_query(*q, WriteCheck::Merge);
  if (const auto* m = s.get_if<Statement::Merge>()) {
    NameSet bound;
    return check_merge(m->merge, bound);
  }
  if (const auto* m = s.get_if<Statement::MergeReturn>()) {
    // All merges share this set, so MERGE (a:X) MERGE (a)-[:R]->(b) may refer back to `a`, while a
    // second MERGE (a:X) is refused.
    NameSet bound;
    for (const MergeStatement& merge : m->merges)
      if (Check c = check_merge(merge, bound)) return c;
    return std::nullopt;
  }
  return each_member(s, [](const Statement& m) { return check_merge_clause(m); });
}

// Needs no set of bound names, since a target is judged by its form alone; a plain loop over the
// clauses is enough.
Check check_delete_clause(const Statement& s) {
  if (const auto* q = s.get_if<Statement::Query>()) {
    for (const Clause& c : q->clauses)
      if (const auto* d = std::get_if<Clause::Delete>(&c.node))
        if (Check r = delete_targets(d->targets)) return r;
    return std::nullopt;
  }
  if (const auto* d = s.get_if<Statement::MatchThenDelete>()) return delete_targets(d->targets);
  if (const auto* d = s.get_if<Statement::MatchThenDeleteReturn>())
    return delete_targets(d->targets);
  return each_member(s, [](const Statement& m) { return check_delete_clause(m); });
}

}  // namespace dadavid::cypher
