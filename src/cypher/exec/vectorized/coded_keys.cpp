// Coding group keys and making a group's row.
#include "cypher/exec/vectorized/coded_keys.h"

#include <algorithm>

#include "cypher/exec/row/projection.h"
#include "cypher/exec/vectorized/gather.h"
#include "cypher/exec/vectorized/result_paths.h"

namespace dadavid::cypher {

Result<CodedKeys, std::string> code_key_columns(const StageEnv& env,
                                                const std::vector<ColumnRead>& reads,
                                                const StageColumns& stage) {
  CodedKeys out;
  out.shown.reserve(reads.size());
  for (const auto& [column, key] : reads) {
    core::DictGather d =
        DADAVID_TRY(gather_stage_property_dict(env.graph, stage.id_columns[column], *key));
    // Kept beside the merged codes because merging loses which of several equal values a row held;
    // `group_key_row` needs that.
    out.shown.push_back(DictColumn{std::move(d.codes), std::move(d.values)});
  }
  out.codes = dictionary_encode_values(out.shown);
  out.strides.resize(out.codes.size());
  // Goes from the last key to the first, so each stride is the product of the cardinalities after
  // it. Cardinalities 3, 4 and 5 give strides 20, 5 and 1, and codes 2, 1 and 3 make group number
  // 48 of 60.
  for (size_t i = out.codes.size(); i-- > 0;) {
    out.strides[i] = out.cardinality;
    // An empty dictionary counts as 1, which keeps the product from becoming 0 and the division
    // below from dividing by zero.
    const uint64_t card = std::max<uint64_t>(out.codes[i].dictionary.size(), 1);
    // Tested before multiplying, since an unsigned product would wrap silently and give different
    // groups the same number.
    if (out.cardinality > UINT64_MAX / card) {
      out.fits = false;
      // Without strides `group_number` must not be called, and `cardinality` holds a partial
      // product; check `fits` first.
      out.strides.clear();
      break;
    }
    out.cardinality *= card;
  }
  return out;
}

Result<std::optional<CodedKeys>, std::string> code_group_keys(
    const StageEnv& env, const std::vector<ProjectionItem>& group_by,
    const std::vector<std::string>& node_vars, const StageColumns& stage) {
  std::vector<ColumnRead> reads;
  reads.reserve(group_by.size());
  for (const ProjectionItem& g : group_by)
    reads.push_back(*property_read_of(*g.expression, node_vars));
  CodedKeys keys = DADAVID_TRY(code_key_columns(env, reads, stage));
  // Too many combinations is not an error: the empty optional tells the caller to group another
  // way.
  if (!keys.fits) return std::optional<CodedKeys>();
  return std::optional(std::move(keys));
}

Row group_key_row(const StageEnv& env, const std::vector<ProjectionItem>& group_by,
                  const CodedKeys& keys, size_t row, std::string& key_text) {
  Row out = new_row(env.schema);
  // The caller's buffer is reused, so the previous group's text has to go first.
  key_text.clear();
  for (size_t k = 0; k < keys.shown.size(); ++k) {
    // Numerically equal values share a group, which shows its first row's
    // own value (2 or 2.0, whichever came first).
    const Value& v = keys.shown[k].dictionary[keys.shown[k].codes[row]];
    append_group_key_part(key_text, k, v);
    row_set(out, projection_column_name(*group_by[k].expression, group_by[k].alias), Slot(v));
  }
  return out;
}

}  // namespace dadavid::cypher
