// Pattern comprehensions, [p = (a)-[r:T]->(b:L {k: v}) WHERE pred | expr]:
// the list of transform values, one per way the pattern matches from the
// variables already bound, matched hop by hop with the Expand operator's
// walk and filtered by the labels and property maps written in the pattern.
//
// Node and relationship property maps compare differently: a relationship
// must have each property, Cypher-equal to the written value (1 matches
// 1.0, null matches nothing); a node's value, null when missing, must be
// structurally equal (1 does not match 1.0, null matches a missing one).
//
// The evaluator reaches this through its pattern-comprehension hook, which
// `install_row_pipeline_hooks` installs.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cypher/eval/eval_env.h"
#include "cypher/parser/ast_expr.h"
#include "cypher/parser/ast_pattern.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

EvalResult eval_pattern_comprehension(const EvalEnv& env, const Bindings& current,
                                      const Pattern& pattern, const Expr* predicate,
                                      const Expr& transform);

// The rows whose `var` is a node with every label of `labels` and, when a
// map is written, the written property values.
Result<RowBatch, std::string> filter_rows_by_node_pattern(const EvalEnv& env, RowBatch rows,
                                                          std::string_view var,
                                                          const std::vector<std::string>& labels,
                                                          const std::optional<PropertyMap>& props);

// Installs the row pipeline's hooks into the evaluator; idempotent. Lowering
// a plan calls it, so every pipeline run has them.
void install_row_pipeline_hooks();

}  // namespace dadavid::cypher
