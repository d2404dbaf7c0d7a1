// The UNION kind rule.
#include "cypher/validate/union_rules.h"

namespace dadavid::cypher {

msg::Check check_union_kinds(const Statement& s) {
  if (const auto* p = s.get_if<Statement::Pipeline>()) {
    for (const Statement& m : p->statements)
      if (msg::Check c = check_union_kinds(m)) return c;
    return std::nullopt;
  }
  const auto* first = s.get_if<Statement::Union>();
  if (!first) return std::nullopt;
  // `at` starts at `s` itself, so the first step compares with itself and passes. In a UNION b
  // UNION ALL c the second step has `all` true against false, which refuses the chain.
  for (const Statement* at = &s; const auto* u = at->get_if<Statement::Union>();
       at = u->right.get())
    if (u->all != first->all) return std::string(msg::kMixedUnion);
  return std::nullopt;
}

}  // namespace dadavid::cypher
