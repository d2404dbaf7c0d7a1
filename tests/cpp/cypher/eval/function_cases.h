// Runs a table of (expression, expected rendering) cases without a graph,
// with the given parameters, naming the expression of each failure.
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "eval_helpers.h"

namespace dadavid::cypher::testing {

inline void expect_cases(const std::vector<EvalCase>& cases, std::string_view params = "{}") {
  for (const auto& c : cases) EXPECT_EQ(eval_text(c.expr, Row{}, params), c.expected) << c.expr;
}

}  // namespace dadavid::cypher::testing
