// One property of the node a variable names, read for a whole batch in one
// gather instead of one read per row: the fast path of filters and
// projections over `n.key`. It gives exactly the values a per-row
// evaluation would, or declines, and the caller then evaluates row by row
// (which also reports any error exactly as it always would).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/columns/column_reads.h"
#include "core/columns/text_match.h"
#include "cypher/eval/eval_env.h"
#include "cypher/parser/ast_expr.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

// The property read `e` is, when it is one (`v.key` with a key).
const Expr::Prop* property_read(const Expr& e);

// `var.key` of every row, in row order. Declines (none) unless every row
// binds `var` to a node id that the write overlay does not hold, or when the
// gather fails (a node gone, a store error).
std::optional<std::vector<Value>> gather_batch_property(const EvalEnv& env, const RowBatch& rows,
                                                        const Expr::Prop& read);

// The same read dictionary-encoded: `values[codes[i]]` is row i's value,
// each distinct value once. Declines as above.
std::optional<core::DictGather> gather_batch_property_dict(const EvalEnv& env, const RowBatch& rows,
                                                           const Expr::Prop& read);

// Whether each row's `var.key` is a text that `accepts` takes, tested on
// the property columns once per distinct text; declines (none) as above.
std::optional<std::vector<uint8_t>> match_batch_texts(const EvalEnv& env, const RowBatch& rows,
                                                      const Expr::Prop& read,
                                                      const core::TextTest& accepts);

// Property `key` of each node, in order; declines (none) as above.
std::optional<std::vector<Value>> gather_nodes_property(const EvalEnv& env,
                                                        const std::vector<uint64_t>& ids,
                                                        std::string_view key);

}  // namespace dadavid::cypher
