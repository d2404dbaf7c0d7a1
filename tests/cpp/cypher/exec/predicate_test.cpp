// Pushed-down predicates: only the boolean true keeps a row.
#include <gtest/gtest.h>

#include "cypher/exec/row/predicate.h"
#include "pipeline_fixture.h"

namespace dadavid::cypher::testing {
namespace {

// "keep", "drop" or "error: ..." for a WHERE text over a row binding x = 5
// and s = 'a'.
std::string outcome(std::string_view where_text) {
  auto schema = std::make_shared<RowSchema>();
  Row row = new_row(schema);
  row_set(row, "x", Slot(Value(5)));
  row_set(row, "s", Slot(Value("a")));
  auto e = parse_expression(where_text);
  if (!e.ok()) return "parse error";
  // The planner's form: a comparison keeps its two sides.
  FilterExpr f = filter_from_where(make_where_clause(std::move(*e)));
  auto where = filter_expr_to_where_clause(f);
  if (!where.ok()) return "error: " + where.error();
  auto r = eval_predicate(EvalEnv{nullptr, Value()}, row, *where);
  if (!r.ok()) return "error: " + r.error();
  return *r ? "keep" : "drop";
}

TEST(Predicate, OnlyTrueKeepsARow) {
  const TextCase cases[] = {
      {"x = 5", "keep"},
      {"x = 5.0", "keep"},
      {"x <> 5", "drop"},
      {"x <> 4", "keep"},
      // Null on either side passes neither equality nor inequality.
      {"x = null", "drop"},
      {"x <> null", "drop"},
      {"x < 6", "keep"},
      {"x <= 5", "keep"},
      {"x >= 5.5", "drop"},
      {"x > 4", "keep"},
      // A number against a text is incomparable: dropped, no error.
      {"x < s", "drop"},
      {"s > x", "drop"},
      // A general expression passes only as the boolean true.
      {"x", "drop"},
      {"s", "drop"},
      {"x > 1 AND s = 'a'", "keep"},
      {"NOT (x > 1)", "drop"},
      // The left side's error comes first and the right side is not evaluated.
      {"y = z", "error: unbound variable: y"},
      {"x / 0 = z", "error: ArithmeticError: division by zero in 5 / 0"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(outcome(c.input), c.expected) << c.input;
}

TEST(Predicate, ALabelTestIsNeverConverted) {
  auto where = filter_expr_to_where_clause(FilterExpr::has_label("n", "L"));
  ASSERT_FALSE(where.ok());
  EXPECT_EQ(where.error(),
            "internal error: entered unreachable code: HasLabel handled before "
            "filter_expr_to_where_clause");
}

}  // namespace
}  // namespace dadavid::cypher::testing
