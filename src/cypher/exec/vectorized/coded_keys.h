// Group keys as dictionary codes, shared by the column grouping and the
// collapse: each key v.key gathered dictionary-encoded over its variable's
// column, numerically equal values merged into one code, and the codes of
// a row combined into one mixed-radix group number (the last key has
// stride 1, each earlier key the product of the cardinalities after it).
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "cypher/exec/vectorized/stage_filter.h"
#include "cypher/exec/vectorized/vectorized_query.h"
#include "cypher/value/keys.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

struct CodedKeys {
  std::vector<DictColumn> codes;  // merged: one code per numerically equal value
  std::vector<DictColumn> shown;  // as gathered: the value a row itself holds
  std::vector<uint64_t> strides;
  uint64_t cardinality = 1;  // the product of the keys' cardinalities
  bool fits = true;          // false: that product exceeds 64 bits; no group numbers

  uint64_t group_number(size_t row) const {
    uint64_t n = 0;
    for (size_t k = 0; k < codes.size(); ++k) n += codes[k].codes[row] * strides[k];
    return n;
  }
};

// Group numbers up to this many are found through a dense table.
inline constexpr uint64_t kDenseGroups = uint64_t{1} << 20;

// Finds a group by its number: a dense table while the numbers are few,
// else a hash map.
class GroupIndex {
 public:
  explicit GroupIndex(uint64_t total) {
    if (total <= kDenseGroups) dense_.assign(static_cast<size_t>(total), kNone);
  }
  // The group's position and whether it is new.
  std::pair<uint32_t, bool> find_or_add(uint64_t number, uint32_t next) {
    if (!dense_.empty()) {
      uint32_t& slot = dense_[static_cast<size_t>(number)];
      if (slot != kNone) return {slot, false};
      slot = next;
      return {next, true};
    }
    auto [it, inserted] = sparse_.try_emplace(number, next);
    return {it->second, inserted};
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  std::vector<uint32_t> dense_;
  std::unordered_map<uint64_t, uint32_t> sparse_;
};

// The property `key` of the id column `column`, per key.
using ColumnRead = std::pair<size_t, const std::string*>;

// The keys coded over the stage's rows; `fits` tells whether group numbers
// exist.
Result<CodedKeys, std::string> code_key_columns(const StageEnv& env,
                                                const std::vector<ColumnRead>& reads,
                                                const StageColumns& stage);

// Every item must be v.key of a bound node variable with a column in
// `stage`. None: the cardinalities' product does not fit in 64 bits.
Result<std::optional<CodedKeys>, std::string> code_group_keys(
    const StageEnv& env, const std::vector<ProjectionItem>& group_by,
    const std::vector<std::string>& node_vars, const StageColumns& stage);

// A new Row binding each key's value at `row` under the key's column name,
// with the group's key text.
Row group_key_row(const StageEnv& env, const std::vector<ProjectionItem>& group_by,
                  const CodedKeys& keys, size_t row, std::string& key_text);

}  // namespace dadavid::cypher
