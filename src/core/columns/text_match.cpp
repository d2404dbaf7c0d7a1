// The id-to-row step of the text predicates over a column.
#include "core/columns/text_match.h"

namespace dadavid::core {

CoreResult<std::vector<uint32_t>> rows_of_ids(const PropertyColumns& set,
                                              const std::vector<uint64_t>& ids) {
  std::vector<uint32_t> rows(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    auto row = set.find_row(ids[i]);
    if (!row) return err(CoreError::node_not_found(ids[i]));
    rows[i] = *row;
  }
  return rows;
}

}  // namespace dadavid::core
