// YIELD binding.
#include "cypher/procedures/bind_procedure_call.h"

namespace dadavid::cypher {

namespace {

// Appends to `names` in step with the returned column indexes, so entry i of both belongs to the
// same item. On an error `names` may be partly filled; the caller returns the error and drops it.
Result<std::vector<size_t>, std::string> select_yields(const ProcedureResult& result,
                                                       const std::vector<YieldItem>& yields,
                                                       const BoundNames& bound,
                                                       std::vector<std::string>& names) {
  std::vector<size_t> picked;
  BoundNames used;
  for (const YieldItem& y : yields) {
    size_t column = 0;
    while (column < result.columns.size() && result.columns[column].name != y.name) ++column;
    if (column == result.columns.size())
      return err("SyntaxError(ProcedureOutputNotFound): procedure `" + result.name +
                 "` has no output field `" + y.name + "`");
    // The name checked is the one bound, not the column's: YIELD a, a AS b is accepted, YIELD a, a
    // is not.
    const std::string& as = y.alias ? *y.alias : y.name;
    if (bound.contains(as) || !used.insert(as).second)
      return err("SyntaxError(VariableAlreadyBound): variable `" + as + "` already bound");
    names.push_back(as);
    picked.push_back(column);
  }
  return picked;
}

}  // namespace

Result<ResolvedCall, std::string> bind_procedure_call(
    ProcedureResult result, const std::optional<std::vector<YieldItem>>& yields, bool yield_star,
    bool in_query, const BoundNames& bound) {
  if (yield_star && in_query)
    return err(
        std::string("SyntaxError(UnexpectedSyntax): YIELD * is not allowed in an in-query call"));
  ResolvedCall out;
  std::vector<size_t> picked;
  if (yields && !yield_star) {
    picked = DADAVID_TRY(select_yields(result, *yields, bound, out.output_vars));
  } else {
    for (size_t i = 0; i < result.columns.size(); ++i) {
      out.output_vars.push_back(result.columns[i].name);
      picked.push_back(i);
    }
  }
  // True only when the picks are 0, 1, 2 and so on over all columns; two columns picked as 1, 0
  // are not whole.
  bool whole = picked.size() == result.columns.size();
  for (size_t i = 0; whole && i < picked.size(); ++i) whole = picked[i] == i;
  // Each row is rearranged where it is. Columns picked in ascending order
  // move forward, each from a place not written yet; otherwise a column may
  // be picked twice or out of order (YIELD a, a AS b), and the picked values
  // are copied out first.
  bool ascending = true;
  for (size_t i = 1; ascending && i < picked.size(); ++i) ascending = picked[i - 1] < picked[i];
  std::vector<Value> picked_values(picked.size());
  for (std::vector<Value>& row : result.rows) {
    // With ascending picks, checking the last one covers them all. A row too short for it takes
    // the branch below, which fills the gaps with a default `Value`.
    if (!whole && ascending && (picked.empty() || picked.back() < row.size())) {
      // Picks 0, 2 leave the first value alone and move the third into second place; the resize
      // below cuts off the rest.
      for (size_t i = 0; i < picked.size(); ++i)
        if (picked[i] != i) row[i] = std::move(row[picked[i]]);
    } else if (!whole) {
      // Copied, not moved, since a later pick may read the same column again. A row x, y with
      // picks 1, 0, 1 becomes y, x, y: two values are assigned and the third is appended.
      for (size_t i = 0; i < picked.size(); ++i)
        picked_values[i] = picked[i] < row.size() ? row[picked[i]] : Value();
      for (size_t i = 0; i < picked.size() && i < row.size(); ++i)
        row[i] = std::move(picked_values[i]);
      for (size_t i = row.size(); i < picked.size(); ++i)
        row.push_back(std::move(picked_values[i]));
    }
    row.resize(picked.size());
  }
  out.rows = std::make_shared<const std::vector<std::vector<Value>>>(std::move(result.rows));
  return out;
}

}  // namespace dadavid::cypher
