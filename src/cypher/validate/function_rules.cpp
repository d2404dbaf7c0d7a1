// Function-call checks.
#include "cypher/validate/function_rules.h"

#include <algorithm>
#include <array>

#include "cypher/parser/reserved_names.h"
#include "cypher/validate/aggregates.h"

namespace dadavid::cypher {
namespace {

using msg::Check;

// The known functions and the reserved names, lower case, in byte order.
constexpr std::array<std::string_view, 110> kKnownFunctions = {
    "__contains__",
    "__ends_with__",
    "__grouped__",
    "__in__",
    "__list__",
    "__map__",
    "__neg_min_int__",
    "__path__",
    "__regex__",
    "__star__",
    "__starts_with__",
    "abs",
    "acos",
    "asin",
    "atan",
    "atan2",
    "ceil",
    "ceiling",
    "coalesce",
    "cos",
    "dadavid.distance.cosine",
    "dadavid.distance.euclidean",
    "dadavid.similarity.jaccard",
    "dadavid.similarity.overlap",
    "date",
    "date.realtime",
    "date.statement",
    "date.transaction",
    "date.truncate",
    "datetime",
    "datetime.fromepoch",
    "datetime.fromepochmillis",
    "datetime.realtime",
    "datetime.statement",
    "datetime.transaction",
    "datetime.truncate",
    "degrees",
    "duration",
    "duration.between",
    "duration.indays",
    "duration.inmonths",
    "duration.inseconds",
    "e",
    "endnode",
    "exists",
    "exp",
    "floor",
    "haversin",
    "head",
    "id",
    "isnotnull",
    "isnull",
    "keys",
    "labels",
    "last",
    "left",
    "length",
    "localdatetime",
    "localdatetime.realtime",
    "localdatetime.statement",
    "localdatetime.transaction",
    "localdatetime.truncate",
    "localtime",
    "localtime.realtime",
    "localtime.statement",
    "localtime.transaction",
    "localtime.truncate",
    "log",
    "log10",
    "ltrim",
    "max",
    "min",
    "nodes",
    "pi",
    "properties",
    "radians",
    "rand",
    "range",
    "relationships",
    "rels",
    "replace",
    "reverse",
    "right",
    "round",
    "rtrim",
    "sign",
    "sin",
    "size",
    "split",
    "sqrt",
    "startnode",
    "substring",
    "tail",
    "tan",
    "time",
    "time.realtime",
    "time.statement",
    "time.transaction",
    "time.truncate",
    "timestamp",
    "toboolean",
    "tofloat",
    "toint",
    "tointeger",
    "tolower",
    "tostring",
    "toupper",
    "trim",
    "type",
    "vector_dist",
};

static_assert(std::is_sorted(kKnownFunctions.begin(), kKnownFunctions.end()));

// Sorts the names of one pattern by the place they stand in: p = (a)-[r]->(b) puts p in paths, a
// and b in nodes, and r in relationships. Nothing is reported here, and a name used in two places
// ends up in two sets.
void add_pattern(const Pattern& p, ElementVariables& v) {
  if (p.path_variable) v.paths.insert(*p.path_variable);
  if (p.node.variable) v.nodes.insert(*p.node.variable);
  for (const RelationshipStep& s : p.rels) {
    if (s.relationship.variable) v.relationships.insert(*s.relationship.variable);
    if (s.node.variable) v.nodes.insert(*s.node.variable);
  }
}

void add_patterns(const std::vector<Pattern>& ps, ElementVariables& v) {
  for (const Pattern& p : ps) add_pattern(p, v);
}

// Gathers names from the whole statement into one set per kind, recursing into nested statements.
// There is no scoping: clause order and WITH play no part, and an alias is not added. Only names
// written in patterns are found.
void collect_into(const Statement& s, ElementVariables& v) {
  std::visit(
      [&](const auto& st) {
        using S = std::decay_t<decltype(st)>;
        if constexpr (std::is_same_v<S, Statement::Query>) {
          add_patterns(st.patterns, v);
          for (const Clause& c : st.clauses) {
            if (const auto* m = std::get_if<Clause::Match>(&c.node))
              for (const MatchClause& mc : m->match_clauses) add_pattern(mc.pattern, v);
            if (const auto* m = std::get_if<Clause::OptionalMatch>(&c.node))
              for (const MatchClause& mc : m->match_clauses) add_pattern(mc.pattern, v);
            if (const auto* cr = std::get_if<Clause::Create>(&c.node))
              add_patterns(cr->patterns, v);
            if (const auto* me = std::get_if<Clause::Merge>(&c.node))
              for (const MergeStatement& m : me->merges) add_pattern(m.pattern, v);
          }
        } else if constexpr (std::is_same_v<S, Statement::CreatePattern> ||
                             std::is_same_v<S, Statement::CreatePatternReturn>) {
          add_patterns(st.patterns, v);
        } else if constexpr (std::is_base_of_v<MatchPart, S>) {
          // Taken by each variant derived from MatchPart that no earlier branch matched, so the
          // test is on the base class and not on single types.
          add_patterns(st.patterns, v);
        } else if constexpr (std::is_same_v<S, Statement::Merge>) {
          add_pattern(st.merge.pattern, v);
        } else if constexpr (std::is_same_v<S, Statement::MergeReturn>) {
          for (const MergeStatement& m : st.merges) add_pattern(m.pattern, v);
        } else if constexpr (std::is_same_v<S, Statement::Union>) {
          // Both sides feed the same sets, so a path name from the left side also counts as a path
          // when the right side is checked. Both pointers must be set.
          collect_into(*st.left, v);
          collect_into(*st.right, v);
        } else if constexpr (std::is_same_v<S, Statement::Foreach>) {
          for (const Statement& b : st.body) collect_into(b, v);
        } else if constexpr (std::is_same_v<S, Statement::Pipeline>) {
          for (const Statement& m : st.statements) collect_into(m, v);
        }
      },
      s.node);
}

// Expects the function name already in lower case. With p = (a)-[r]->(b), this refuses size(p),
// length(a), length(r), type(a), type(p), labels(r) and labels(p), while length(p), type(r) and
// labels(a) pass. A name in none of the sets passes as well, because no pattern shows its kind.
Check check_argument_kind(std::string_view lowered, const std::string& v,
                          const ElementVariables& vars) {
  // The three flags are independent, as a name may be in several sets. One wrong kind is enough to
  // refuse the call: a name held as both node and relationship fails type() and labels() alike.
  const bool node = vars.nodes.contains(v);
  const bool rel = vars.relationships.contains(v);
  const bool path = vars.paths.contains(v);
  if (lowered == "size" && path) return msg::size_of_path(v);
  if (lowered == "length" && (node || rel)) return msg::length_of_element(v);
  if (lowered == "type" && (node || path)) return msg::type_of_non_relationship(v);
  if (lowered == "labels" && (rel || path)) return msg::labels_of_non_node(v);
  return std::nullopt;
}

Check check_call(const Expr::FunctionCall& call, const ElementVariables& vars);

// An absent expression has nothing to refuse, so callers can hand over optional parts such as
// SKIP, LIMIT or ELSE without a test of their own. It calls back into check_function_calls, which
// makes the walk recursive.
Check opt(const ExprPtr& e, const ElementVariables& vars) {
  return e ? check_function_calls(*e, vars) : std::nullopt;
}

// Checks the call itself before its arguments, so the outermost problem is the one reported. The
// first message found ends the walk.
Check check_call(const Expr::FunctionCall& call, const ElementVariables& vars) {
  // This test must come before the lookup, since is_known_function refuses the marker and the user
  // would be told of an unknown function instead of an integer overflow. It compares the name as
  // written, so another casing of the marker does get the unknown-function message.
  if (call.name == reserved::kNegMinInt) return std::string(msg::kIntegerOverflow);
  const std::string lowered = ascii_lower(call.name);
  // The lookup ignores case, but the message quotes the name as the user spelled it.
  if (!is_known_function(lowered)) return msg::unknown_function(call.name);
  // The kind of an argument is known only when it is a bare variable. In size(nodes(p)) the
  // argument is a call, so size is not tested against p; the loop below then checks nodes(p) in
  // its own right.
  if (call.args.size() == 1 && call.args[0])
    if (const std::string* v = bare_variable_name(*call.args[0]))
      if (Check c = check_argument_kind(lowered, *v, vars)) return c;
  // Descends into nested calls: abs(foo(1)) passes for abs and is then refused for foo, which is
  // not in the table.
  for (const ExprPtr& a : call.args)
    if (Check c = opt(a, vars)) return c;
  return std::nullopt;
}

bool opt_has_aggregate(const ExprPtr& e) {
  return e && contains_aggregate(*e);
}

Check check_where(const std::optional<WhereClause>& w, const ElementVariables& vars) {
  if (!w) return std::nullopt;
  if (Check c = opt(w->left, vars)) return c;
  return opt(w->right, vars);
}

Check check_items(const std::vector<ReturnItem>& items, const ElementVariables& vars) {
  for (const ReturnItem& i : items)
    if (Check c = opt(i.expr, vars)) return c;
  return std::nullopt;
}

Check check_sort(const std::optional<OrderBy>& o, const ElementVariables& vars) {
  if (!o) return std::nullopt;
  for (const SortItem& s : o->items)
    if (Check c = opt(s.expr, vars)) return c;
  return std::nullopt;
}

// Only the values are expressions that can contain calls; the keys are not looked at. An absent
// map passes.
Check check_map(const std::optional<PropertyMap>& m, const ElementVariables& vars) {
  if (!m) return std::nullopt;
  for (const PropertyEntry& e : *m)
    if (Check c = opt(e.value, vars)) return c;
  return std::nullopt;
}

Check check_clause(const Clause& clause, const ElementVariables& vars) {
  return std::visit(
      [&](const auto& c) -> Check {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Clause::Match> ||
                      std::is_same_v<C, Clause::OptionalMatch>) {
          return check_where(c.where_clause, vars);
        } else if constexpr (std::is_same_v<C, Clause::With>) {
          // The order of these checks decides which message the user sees when several parts are
          // wrong: items, WHERE, ORDER BY, SKIP, then LIMIT.
          if (Check r = check_items(c.items, vars)) return r;
          if (Check r = check_where(c.where_clause, vars)) return r;
          if (Check r = check_sort(c.order_by, vars)) return r;
          if (Check r = opt(c.skip, vars)) return r;
          return opt(c.limit, vars);
        } else if constexpr (std::is_same_v<C, Clause::Unwind>) {
          return opt(c.expr, vars);
        } else if constexpr (std::is_same_v<C, Clause::Set>) {
          // Only a property assignment is examined here; the other kinds of SET item are passed
          // over.
          for (const SetItem& i : c.items)
            if (const auto* p = std::get_if<SetItem::Property>(&i.item))
              if (Check r = opt(p->expr, vars)) return r;
          return std::nullopt;
        } else {
          return std::nullopt;
        }
      },
      clause.node);
}

// The query's own WHERE, RETURN, ORDER BY, SKIP and LIMIT come before its clauses. For WITH foo(1)
// AS a RETURN bar(a), the message therefore names bar, although foo stands first in the text.
Check check_query(const Statement::Query& q, const ElementVariables& vars) {
  if (Check c = check_where(q.where_clause, vars)) return c;
  if (Check c = check_items(q.return_items, vars)) return c;
  if (Check c = check_sort(q.order_by, vars)) return c;
  if (Check c = opt(q.skip, vars)) return c;
  if (Check c = opt(q.limit, vars)) return c;
  for (const Clause& clause : q.clauses)
    if (Check c = check_clause(clause, vars)) return c;
  return std::nullopt;
}

}  // namespace

bool is_known_function(std::string_view name) {
  const std::string lowered = ascii_lower(name);
  // The overflow marker is only ever the grammar's, spelled exactly; no
  // other spelling of it names a function.
  if (lowered == reserved::kNegMinInt) return false;
  // Table entries are lower case, so the search must use the lowered copy. The view points into
  // that local string, which outlives the search.
  return std::binary_search(kKnownFunctions.begin(), kKnownFunctions.end(),
                            std::string_view(lowered));
}

// The sets are meant to be built before the checks run and passed to them unchanged. A variable
// missing from them passes the argument-kind and path-property tests without a message, so they
// should cover the whole statement being checked.
ElementVariables collect_element_variables(const Statement& s) {
  ElementVariables v;
  collect_into(s, v);
  return v;
}

// Walks the expression depth first and returns the first message found, or nothing when all
// visited parts pass. Each branch visits its children through opt, so absent children need no care
// here. The variables are only read, never extended: names bound by a comprehension or REDUCE are
// not added to the sets.
Check check_function_calls(const Expr& e, const ElementVariables& vars) {
  return std::visit(
      [&](const auto& n) -> Check {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, Expr::FunctionCall>) {
          return check_call(n, vars);
        } else if constexpr (std::is_same_v<N, Expr::Prop>) {
          // A path has no properties: p.name would only ever read null.
          if (!n.key.empty() && vars.paths.contains(n.variable))
            return msg::property_of_path(n.variable);
          return std::nullopt;
        } else if constexpr (std::is_same_v<N, Expr::Agg>) {
          return opt(n.argument, vars);
        } else if constexpr (std::is_same_v<N, Expr::BinaryOp>) {
          if (Check c = opt(n.left, vars)) return c;
          return opt(n.right, vars);
        } else if constexpr (std::is_same_v<N, Expr::Subscript>) {
          if (Check c = opt(n.expr, vars)) return c;
          return opt(n.index, vars);
        } else if constexpr (std::is_same_v<N, Expr::IsNull> ||
                             std::is_same_v<N, Expr::IsNotNull> || std::is_same_v<N, Expr::Not>) {
          return opt(n.operand, vars);
        } else if constexpr (std::is_same_v<N, Expr::Case>) {
          // The subject is absent in a CASE that tests conditions directly, and else_expr is
          // absent without an ELSE; opt accepts both.
          if (Check c = opt(n.subject, vars)) return c;
          for (const CaseArm& arm : n.arms) {
            if (Check c = opt(arm.when, vars)) return c;
            if (Check c = opt(arm.then, vars)) return c;
          }
          return opt(n.else_expr, vars);
        } else if constexpr (std::is_same_v<N, Expr::Slice>) {
          if (Check c = opt(n.expr, vars)) return c;
          if (Check c = opt(n.start, vars)) return c;
          return opt(n.end, vars);
        } else if constexpr (std::is_same_v<N, Expr::ListComprehension>) {
          // The aggregate test runs before the descent, so its message wins over an unknown
          // function in the same predicate. The list is left out of the test on purpose of the
          // rule's shape: [x IN collect(n) | x] passes it, while [x IN l | collect(x)] does not.
          if (opt_has_aggregate(n.predicate) || opt_has_aggregate(n.transform))
            return std::string(msg::kComprehensionAggregate);
          if (Check c = opt(n.list, vars)) return c;
          if (Check c = opt(n.predicate, vars)) return c;
          return opt(n.transform, vars);
        } else if constexpr (std::is_same_v<N, Expr::Reduce>) {
          // Stricter than the list comprehension above, as the list is tested too: reduce(s = 0, x
          // IN collect(n.v) | s + x) is refused because of collect.
          if (opt_has_aggregate(n.initial) || opt_has_aggregate(n.list) ||
              opt_has_aggregate(n.expression))
            return std::string(msg::kReduceAggregate);
          if (Check c = opt(n.initial, vars)) return c;
          if (Check c = opt(n.list, vars)) return c;
          return opt(n.expression, vars);
        } else {
          // Quantifiers and pattern comprehensions are not entered.
          return std::nullopt;
        }
      },
      e.node);
}

// Dispatches on the statement variant and recurses through FOREACH, UNION and pipelines. The same
// vars go to every nested statement, so they should come from the outermost one.
Check check_all_function_calls(const Statement& s, const ElementVariables& vars) {
  return std::visit(
      [&](const auto& st) -> Check {
        using S = std::decay_t<decltype(st)>;
        if constexpr (std::is_same_v<S, Statement::Query>) {
          return check_query(st, vars);
        } else if constexpr (std::is_same_v<S, Statement::MatchThenSet>) {
          // Checks the pattern's property values in written order: the first node, then each
          // step's relationship and the node it leads to.
          for (const Pattern& p : st.patterns) {
            if (Check c = check_map(p.node.properties, vars)) return c;
            for (const RelationshipStep& r : p.rels) {
              if (Check c = check_map(r.relationship.properties, vars)) return c;
              if (Check c = check_map(r.node.properties, vars)) return c;
            }
          }
          return std::nullopt;
        } else if constexpr (std::is_same_v<S, Statement::MatchThenSetReturn> ||
                             std::is_same_v<S, Statement::MatchThenDeleteReturn> ||
                             std::is_same_v<S, Statement::RemoveReturn>) {
          return check_items(st.return_items, vars);
        } else if constexpr (std::is_same_v<S, Statement::Foreach>) {
          // The list is checked before the body, and the body uses the same vars, so a path
          // matched around the FOREACH is still known as a path inside it.
          if (Check c = opt(st.list, vars)) return c;
          for (const Statement& b : st.body)
            if (Check c = check_all_function_calls(b, vars)) return c;
          return std::nullopt;
        } else if constexpr (std::is_same_v<S, Statement::Union>) {
          // The left side is checked in full first, so an error on the right is reported only when
          // the left has none.
          if (Check c = check_all_function_calls(*st.left, vars)) return c;
          return check_all_function_calls(*st.right, vars);
        } else if constexpr (std::is_same_v<S, Statement::Pipeline>) {
          for (const Statement& m : st.statements)
            if (Check c = check_all_function_calls(m, vars)) return c;
          return std::nullopt;
        } else {
          return std::nullopt;
        }
      },
      s.node);
}

}  // namespace dadavid::cypher
