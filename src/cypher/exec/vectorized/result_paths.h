// The result paths that turn the final id columns into result rows, one
// value per RETURN item:
// - plain projection: every item is v.key; rows are ordered and windowed by
//   their indices first, then only the kept rows' properties are gathered;
//   no `Row` is built.
// - column grouping: group keys v.key, simple aggregates; rows are grouped
//   by the combined dictionary codes of their keys (one multiply-add per key
//   and row), and one `Row` is built per group, which then goes through the
//   row pipeline's own projection, sort and result values, so the output is
//   the row pipeline's, group order included (byte order of the key text).
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cypher/exec/vectorized/stage_filter.h"
#include "cypher/exec/vectorized/vectorized_query.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

using ResultRows = std::vector<std::vector<Value>>;

// None: the path declined at run time (a group code that would overflow).
using PathOutcome = Result<std::optional<ResultRows>, std::string>;

PathOutcome plain_projection(const StageEnv& env, const VectorizedQuery& q, StageColumns& stage);

PathOutcome column_grouping(const StageEnv& env, const VectorizedQuery& q,
                            const StageColumns& stage, const std::vector<ReturnItem>& items);

// - row grouping: general expressions over property reads; each row is a
//   Row whose variables are maps of the properties read, grouped by the
//   key text of its evaluated keys.
PathOutcome row_grouping(const StageEnv& env, const VectorizedQuery& q, const StageColumns& stage,
                         const std::vector<ReturnItem>& items);

// The tail both grouping paths share: the Project over the Aggregate, ORDER
// BY, the RETURN values, SKIP and LIMIT, over the group rows in key order.
Result<ResultRows, std::string> finish_group_rows(const StageEnv& env, const VectorizedQuery& q,
                                                  RowBatch rows,
                                                  const std::vector<ReturnItem>& items);

// The group key text's part of one value, appended (a NUL before every part
// but the first).
void append_group_key_part(std::string& key, size_t index, const Value& v);

}  // namespace dadavid::cypher
