// Pattern chains, joins of patterns, and the MATCH and OPTIONAL MATCH
// clauses.
#include "cypher/plan/initial/pattern_plan.h"

#include <string>
#include <utility>

#include "cypher/plan/initial/rel_uniqueness.h"
#include "cypher/plan/initial/sub_exprs.h"
#include "cypher/plan/initial/walk_property_filters.h"
#include "cypher/validate/names.h"

namespace dadavid::cypher {
namespace {

using IP = InitialPlan;

CypherError planner_error(std::string_view message) {
  return CypherError{CypherErrorKind::Planner, std::string(message)};
}

InitialPlanPtr filter(InitialPlanPtr input, FilterExpr predicate) {
  return make_initial(IP::Filter{std::move(input), std::move(predicate)});
}

// One `Filter` with `Eq`(variable.key, value) per map entry, in the map's
// own order: the filters are conjunctive, so the order carries no meaning.
InitialPlanPtr property_filters(InitialPlanPtr plan, const std::string& variable,
                                const std::optional<PropertyMap>& map) {
  if (!map) return plan;
  for (const PropertyEntry& e : *map) {
    plan = filter(std::move(plan),
                  FilterExpr::comparison(FilterKind::Eq, make_expr(Expr::Prop{variable, e.key}),
                                         clone_expr(e.value)));
  }
  return plan;
}

// The two forms give "_seed_2" for pattern 2 and "_rel_2_0" for its first step. The underscore
// between the numbers keeps pattern 1, step 11 ("_rel_1_11") apart from pattern 11, step 1
// ("_rel_11_1").
std::string numbered(std::string_view prefix, uint64_t p) {
  std::string s(prefix);
  s += std::to_string(p);
  return s;
}

std::string numbered(std::string_view prefix, uint64_t p, size_t i) {
  std::string s = numbered(prefix, p);
  s += '_';
  s += std::to_string(i);
  return s;
}

// Without a left side the right plan is returned as it is, so the first pattern or first clause
// gets no join above it.
InitialPlanPtr join(InitialPlanPtr left, InitialPlanPtr right) {
  if (!left) return right;
  return make_initial(IP::HashJoin{std::move(left), std::move(right)});
}

// Both plan_node_pattern and pattern_relationships take their names from here. The uniqueness
// filters name relationships by this result, so it must stay the same name that Expand binds.
std::string rel_variable(const RelationshipPattern& r, uint64_t number, size_t step) {
  return r.variable ? *r.variable : numbered(kRelPrefix, number, step);
}

// The relationships of pattern `number`, under the names its plan binds.
std::vector<PatternRelationship> pattern_relationships(const Pattern& pattern, uint64_t number) {
  std::vector<PatternRelationship> out;
  out.reserve(pattern.rels.size());
  for (size_t i = 0; i < pattern.rels.size(); ++i) {
    const RelationshipPattern& r = pattern.rels[i].relationship;
    out.push_back(PatternRelationship{rel_variable(r, number, i), r.range.has_value()});
  }
  return out;
}

// Written variables only, in pattern order, duplicates kept.
std::vector<std::string> optional_null_vars(const std::vector<MatchClause>& patterns) {
  // Variables an earlier clause already binds are listed too, because nothing here looks at the
  // current plan.
  std::vector<std::string> out;
  for (const MatchClause& m : patterns) {
    const Pattern& p = m.pattern;
    if (p.path_variable) out.push_back(*p.path_variable);
    if (p.node.variable) out.push_back(*p.node.variable);
    for (const RelationshipStep& s : p.rels) {
      if (s.relationship.variable) out.push_back(*s.relationship.variable);
      if (s.node.variable) out.push_back(*s.node.variable);
    }
  }
  return out;
}

// Whether the WHERE reads a variable that none of the patterns binds.
bool reads_outside(const WhereClause& where, const std::vector<const Pattern*>& patterns) {
  // For `MATCH (a) OPTIONAL MATCH (b) WHERE b.x = a.x` the reads are a and b but only b is bound,
  // so the result is true. Either side of the WHERE may be absent and then adds no reads.
  NameSet read, bound;
  if (where.left) collect_expr_reads(*where.left, read);
  if (where.right) collect_expr_reads(*where.right, read);
  for (const Pattern* p : patterns) collect_pattern_variables(*p, bound);
  for (std::string_view name : read)
    if (!bound.contains(name)) return true;
  return false;
}

}  // namespace

InitialPlanPtr plan_node_pattern(const Pattern& pattern, uint64_t number) {
  const NodePattern& start = pattern.node;
  const std::string start_var = start.variable ? *start.variable : numbered(kSeedPrefix, number);
  OptionalText first_label;
  // The scan takes at most one label, so the loop below starts at 1: (a:X:Y) scans a:X and filters
  // on Y. A node without labels scans with no label given.
  if (!start.labels.empty()) first_label = start.labels.front();
  InitialPlanPtr plan = make_initial(IP::LabelScan{start_var, std::move(first_label)});
  for (size_t i = 1; i < start.labels.size(); ++i)
    plan = filter(std::move(plan), FilterExpr::has_label(start_var, start.labels[i]));
  plan = property_filters(std::move(plan), start_var, start.properties);

  std::string current = start_var;
  std::vector<std::string> earlier_rels;
  const bool needs_path = pattern.path_variable.has_value();
  for (size_t i = 0; i < pattern.rels.size(); ++i) {
    const RelationshipPattern& r = pattern.rels[i].relationship;
    const NodePattern& t = pattern.rels[i].node;
    std::string rel_var = rel_variable(r, number, i);
    std::string dst_var = t.variable ? *t.variable : numbered(kTargetPrefix, number, i);
    IP::Expand expand;
    expand.src_var = current;
    expand.rel_var = rel_var;
    expand.dst_var = dst_var;
    expand.rel_type = r.rel_type;
    expand.is_incoming = r.is_incoming;
    expand.is_undirected = r.is_undirected;
    if (r.range) {
      // A missing lower bound means 1 and a missing upper bound means no limit: `*..3` gives 1 to
      // 3, `*2..` gives 2 to kUnbounded. The step is marked variable-length whenever a range is
      // written, even for `*1..1`.
      expand.min_hops = r.range->min.value_or(1);
      expand.max_hops = r.range->max ? uint64_t{*r.range->max} : kUnbounded;
      expand.is_var_length = true;
    }
    // Copied before this step's own name is added at the end of the loop, so a step lists only its
    // predecessors: in (a)-[r]->(b)-[s]->(c), r gets an empty list and s gets r.
    expand.unique_rels = earlier_rels;
    expand.needs_path = needs_path;
    expand.input = std::move(plan);
    plan = make_initial(std::move(expand));
    // A ranged step can cover several relationships, so its property map goes through the walk
    // helper instead of plain comparisons on one relationship's properties.
    plan = r.range ? walk_property_filters(std::move(plan), rel_var, r.properties)
                   : property_filters(std::move(plan), rel_var, r.properties);
    for (const std::string& label : t.labels)
      plan = filter(std::move(plan), FilterExpr::has_label(dst_var, label));
    plan = property_filters(std::move(plan), dst_var, t.properties);
    // The names are moved out only here, after the last filter that uses them. The step's target
    // then becomes the source of the next Expand.
    earlier_rels.push_back(std::move(rel_var));
    current = std::move(dst_var);
  }

  if (!needs_path) return plan;
  ExprPtr path;
  // A pattern without steps has no Expand to bind a path, so the path is built from the start node
  // by a function call. Otherwise current holds the last node's variable after the loop: `p =
  // (a)-->(b)` projects "_path_b" as p.
  if (pattern.rels.empty()) {
    std::vector<ExprPtr> args;
    args.push_back(plan_exprs::bare_reference(start_var));
    path = make_expr(Expr::FunctionCall{"__path__", std::move(args)});
  } else {
    path = plan_exprs::bare_reference(std::string(kPathPrefix) + current);
  }
  std::vector<ProjectionItem> items;
  items.push_back(ProjectionItem{std::move(path), *pattern.path_variable});
  return make_initial(IP::Project{std::move(plan), std::move(items), false});
}

InitialPlanPtr plan_patterns(const std::vector<const Pattern*>& patterns,
                             const std::optional<WhereClause>& where, uint64_t& counter) {
  InitialPlanPtr plan;
  std::vector<std::vector<PatternRelationship>> rels;
  rels.reserve(patterns.size());
  for (const Pattern* p : patterns) {
    // The relationship names must be taken with the same number the pattern is planned under, so
    // the counter moves only in the next statement. Starting at 4, two patterns get 4 and 5 and
    // leave 6.
    rels.push_back(pattern_relationships(*p, counter));
    plan = join(std::move(plan), plan_node_pattern(*p, counter++));
  }
  // Applied above the finished join, since a filter comparing relationships of two patterns needs
  // both sides bound.
  plan = distinct_relationships(std::move(plan), rels);
  if (where) plan = filter(std::move(plan), filter_from_where(*where));
  return plan;
}

Result<InitialPlanPtr, CypherError> plan_match_clause(InitialPlanPtr current,
                                                      const std::vector<MatchClause>& patterns,
                                                      const std::optional<WhereClause>& where,
                                                      bool optional, uint64_t& counter) {
  // The rows of a leading OPTIONAL MATCH, its row of nulls included, are
  // what a later clause joins with: as a side of that join it would read as
  // the optional side instead, so it is first joined to the single row it
  // extends. `OPTIONAL MATCH (a {k: -1}) MATCH (a)-->(b)` then has no row.
  if (current && current->kind() == InitialPlanKind::OptionalMatch)
    current = join(make_initial(IP::SingleRow{}), std::move(current));
  std::vector<std::string> null_vars;
  if (optional) null_vars = optional_null_vars(patterns);
  // Checked before planning because plan_patterns would have no plan to put its filters on if
  // given no patterns.
  if (patterns.empty())
    return err(planner_error(optional ? "OPTIONAL MATCH part must contain at least one clause"
                                      : "MATCH part must contain at least one MATCH clause"));
  std::vector<const Pattern*> list;
  list.reserve(patterns.size());
  for (const MatchClause& m : patterns) list.push_back(&m.pattern);
  // An optional WHERE that reads a variable its patterns do not bind tests
  // the joined rows: below the join that variable is not bound yet.
  const bool where_on_join = optional && where && current && reads_outside(*where, list);
  static const std::optional<WhereClause> kNoWhere;
  // The WHERE goes to exactly one place, whole: into the pattern plan here, or into the join
  // filter below. In `WHERE b.x = 1 AND b.y = a.y` the part on b alone moves to the join as well.
  InitialPlanPtr plan = plan_patterns(list, where_on_join ? kNoWhere : where, counter);
  if (optional) {
    std::optional<FilterExpr> join_filter;
    if (where_on_join) join_filter = filter_from_where(*where);
    plan = make_initial(
        IP::OptionalMatch{std::move(plan), std::move(null_vars), std::move(join_filter)});
  }
  // A leading clause is returned unjoined, which leaves an OptionalMatch at the root when it is
  // optional; the check at the top of this function looks for that on the next call.
  return join(std::move(current), std::move(plan));
}

}  // namespace dadavid::cypher
