// The validation driver.
#include "cypher/validate/validate.h"

#include "cypher/validate/binding_rules.h"
#include "cypher/validate/function_rules.h"
#include "cypher/validate/marker_rules.h"
#include "cypher/validate/order_by_rules.h"
#include "cypher/validate/projection_rules.h"
#include "cypher/validate/scope_check.h"
#include "cypher/validate/write_rules.h"

namespace dadavid::cypher {
namespace {

using msg::Check;

Check validate_steps(const Statement& s);

Check check_by_kind(const Statement& s);

// The patterns a write statement that returns binds its variables in.
template <class S>
std::vector<const Pattern*> patterns_of(const S& st) {
  std::vector<const Pattern*> out;
  if constexpr (std::is_base_of_v<MatchPart, S> ||
                std::is_same_v<S, Statement::CreatePatternReturn>) {
    for (const Pattern& p : st.patterns) out.push_back(&p);
  } else if constexpr (std::is_same_v<S, Statement::MergeReturn>) {
    for (const MergeStatement& m : st.merges) out.push_back(&m.pattern);
  }
  return out;
}

// Step 8 of a UNION chain validates every member in full. Steps 1 to 7 have
// just passed on the whole chain, and each of them passes on any part of a
// chain that passed as a whole: they treat each side by itself, and the name
// sets of the function check only shrink with the statement. So validating a
// member comes down to its own step 8, which keeps a long chain linear
// instead of repeating steps 1 to 7 on every suffix of it.
Check check_union_members(const Statement& chain) {
  auto member = [](const Statement& m) {
    return m.kind() == StatementKind::Union ? validate_steps(m) : check_by_kind(m);
  };
  const Statement* at = &chain;
  while (const auto* u = at->get_if<Statement::Union>()) {
    if (Check c = member(*u->left)) return c;
    at = u->right.get();
  }
  return check_by_kind(*at);
}

// Step 8: the checks that belong to one statement kind.
Check check_by_kind(const Statement& s) {
  return std::visit(
      [&](const auto& st) -> Check {
        using S = std::decay_t<decltype(st)>;
        if constexpr (std::is_same_v<S, Statement::Query>) {
          if (Check c = check_match_bindings(st.clauses)) return c;
          if (Check c = check_order_by_with(st.clauses)) return c;
          if (Check c = check_order_by_return(st)) return c;
          for (const Clause& clause : st.clauses) {
            if (const auto* m = std::get_if<Clause::Match>(&clause.node))
              if (Check c = check_match_clause_bindings(m->match_clauses)) return c;
            if (const auto* m = std::get_if<Clause::OptionalMatch>(&clause.node))
              if (Check c = check_match_clause_bindings(m->match_clauses)) return c;
          }
          return std::nullopt;
        } else if constexpr (std::is_base_of_v<MatchPart, S> || std::is_base_of_v<ReturnPart, S>) {
          if constexpr (std::is_base_of_v<MatchPart, S>)
            if (Check c = check_match_clause_bindings(st.patterns)) return c;
          if constexpr (std::is_base_of_v<ReturnPart, S>)
            return check_order_by_write_return(patterns_of(st), st);
          return std::nullopt;
        } else if constexpr (std::is_same_v<S, Statement::Union>) {
          return check_union_members(s);
        } else if constexpr (std::is_same_v<S, Statement::Foreach>) {
          for (const Statement& b : st.body) {
            if (Check c = check_projection(b)) return c;
            if (Check c = check_value_graph_conflicts(b)) return c;
          }
          return std::nullopt;
        } else if constexpr (std::is_same_v<S, Statement::Pipeline>) {
          for (const Statement& m : st.statements)
            if (Check c = validate_steps(m)) return c;
          return std::nullopt;
        } else {
          return std::nullopt;
        }
      },
      s.node);
}

// Steps 1 to 8; step 8 applies them again to each member of a UNION chain
// and of a pipeline.
Check validate_steps(const Statement& s) {
  NameSet scope;
  if (Check c = check_variable_scope(s, scope)) return c;
  if (Check c = check_create_clause(s)) return c;
  if (Check c = check_merge_clause(s)) return c;
  if (Check c = check_delete_clause(s)) return c;
  if (Check c = check_projection(s)) return c;
  if (Check c = check_value_graph_conflicts(s)) return c;
  if (Check c = check_all_function_calls(s, collect_element_variables(s))) return c;
  return check_by_kind(s);
}

}  // namespace

std::optional<std::string> validate_statement(const Statement& s) {
  if (Check c = validate_steps(s)) return c;
  return check_reserved_markers(s);
}

}  // namespace dadavid::cypher
