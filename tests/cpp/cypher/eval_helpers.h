// Helpers for the evaluator tests: parse an expression, evaluate it over a
// row and over the same variables as bindings, and render the outcome as one
// comparable string: the value's compact JSON text, or "error: " and the
// message. Both instances must agree; a disagreement is reported as such.
#pragma once

#include <string>
#include <string_view>

#include "cypher/eval/eval_expr.h"
#include "cypher/parser/expr_parser.h"
#include "cypher/value/keys.h"
#include "json/reader.h"

namespace dadavid::cypher::testing {

inline std::string render(const EvalResult& r) {
  if (!r.ok()) return "error: " + r.error();
  return value_json_text(*r);
}

// A row whose schema holds `names`, every slot unbound.
inline Row schema_row(std::initializer_list<std::string_view> names) {
  auto schema = std::make_shared<RowSchema>();
  for (auto n : names) register_row_variable(*schema, n);
  return new_row(schema);
}

inline std::string eval_over(std::string_view text, const Row& row, const EvalEnv& env) {
  auto parsed = parse_expression(text);
  if (!parsed.ok()) return "parse error: " + parsed.error();
  std::string over_row = render(eval_expr_row(env, row, **parsed));
  std::string over_bindings = render(eval_expr_bindings(env, row_to_bindings(row), **parsed));
  if (over_row != over_bindings) return "row: " + over_row + " | bindings: " + over_bindings;
  return over_row;
}

inline std::string eval_text(std::string_view text, const Row& row = Row{},
                             std::string_view params_json = "{}") {
  auto params = json::read_json(params_json);
  if (!params.ok()) return "bad params";
  return eval_over(text, row, EvalEnv{nullptr, *params});
}

struct EvalCase {
  std::string_view expr;
  std::string_view expected;
};

}  // namespace dadavid::cypher::testing
