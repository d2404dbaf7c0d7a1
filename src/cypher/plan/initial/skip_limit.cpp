// The SKIP and LIMIT check and values.
#include "cypher/plan/initial/skip_limit.h"

#include <cmath>
#include <string>

#include "cypher/plan/logical/logical_plan.h"
#include "json/writer.h"

namespace dadavid::cypher {
namespace {

// Every refusal below goes through here, so a bad SKIP or LIMIT comes back as an error of the
// Planner kind with its text, not as a thrown exception.
CypherError planner_error(std::string message) {
  return CypherError{CypherErrorKind::Planner, std::move(message)};
}

std::string syntax_error(std::string_view name, std::string_view rest) {
  std::string s = "SyntaxError: ";
  s += name;
  s += rest;
  return s;
}

// A parameter left in place: the same rules and texts as the read driver's
// own replacement of it.
Result<uint64_t, CypherError> parameter_value(const std::string& param, std::string_view name,
                                              const json::Value* parameters) {
  // A null parameter object is treated like one that lacks the name: both end in ParameterMissing.
  const json::Value* v = parameters ? parameters->find(param) : nullptr;
  if (!v) return err(planner_error("ParameterMissing: parameter $" + param + " is not set"));
  if (!v->is_number())
    return err(planner_error(syntax_error(name, " requires an integer, got " + json::to_json(*v))));
  // Unsigned is tested before signed, so the next branch sees just the integers that do not fit
  // u64 and can call them negative.
  if (v->is_u64()) return v->as_u64();
  if (v->is_i64())
    return err(planner_error(syntax_error(
        name, " value must not be negative (got " + std::to_string(v->as_i64()) + ")")));
  // A whole-valued float is accepted from a parameter: 3.0 gives 3 and 2.5 is refused. A literal
  // 3.0 is refused by check_skip_limit.
  const double d = v->as_f64();
  // The finite test is needed for infinity, which equals its own floor and would otherwise pass as
  // a whole number.
  if (!std::isfinite(d) || d != std::floor(d))
    return err(
        planner_error(syntax_error(name, " requires an integer but got a float ($" + param + ")")));
  if (d < 0) return err(planner_error(syntax_error(name, " value must not be negative")));
  // 2^64 and above saturate.
  if (d >= 18446744073709551616.0) return UINT64_MAX;
  // Here d is whole, at least 0 and below 2^64; outside that range the cast would be undefined
  // behaviour.
  return static_cast<uint64_t>(d);
}

// An integer literal of at least 1 gives its value, any other literal that
// passed the check (0) gives 0; a parameter is looked up.
Result<uint64_t, CypherError> operand_value(const Expr& operand, std::string_view name,
                                            const json::Value* parameters) {
  if (const auto* p = operand.get_if<Expr::Param>())
    return parameter_value(p->name, name, parameters);
  const auto* lit = operand.get_if<Expr::Literal>();
  if (lit && lit->value.is_u64()) return lit->value.as_u64();
  // No error is raised here, so check_skip_limit must run first: unchecked, a literal -3 would
  // count as 0.
  return uint64_t{0};
}

}  // namespace

// A parameter passes without a look at its value, which is tested only when skip_value or
// limit_value resolves it.
Result<void, CypherError> check_skip_limit(const Expr& operand, std::string_view name) {
  if (operand.kind() == ExprKind::Param) return {};
  if (const auto* lit = operand.get_if<Expr::Literal>()) {
    const json::Value& v = lit->value;
    if (v.is_u64()) return {};
    if (v.is_i64())
      return err(planner_error(
          syntax_error(name, " value must not be negative, got " + std::to_string(v.as_i64()))));
    if (v.is_f64())
      return err(planner_error(syntax_error(name, " value must be an integer, not a float")));
  }
  // Reached by non-literals and by literals that are not numbers; nothing is folded, so 1 + 2 is
  // refused too.
  return err(planner_error(syntax_error(name, " value must be a constant integer expression")));
}

Result<uint64_t, CypherError> skip_value(const ExprPtr& skip, const json::Value* parameters) {
  if (!skip) return uint64_t{0};
  return operand_value(*skip, "SKIP", parameters);
}

Result<uint64_t, CypherError> limit_value(const ExprPtr& limit, const json::Value* parameters) {
  // An absent LIMIT must stay distinct from LIMIT 0, which gives 0 and keeps no rows.
  if (!limit) return kUnbounded;
  return operand_value(*limit, "LIMIT", parameters);
}

}  // namespace dadavid::cypher
