// Sorting rows by their key texts.
#include "cypher/exec/row/keyed_rows.h"

#include <algorithm>

namespace dadavid::cypher {

void sort_keyed_rows(std::vector<KeyedRow>& rows) {
  // Only the key text is compared, never the row; as text, "10" sorts before "9".
  std::stable_sort(rows.begin(), rows.end(),
                   [](const KeyedRow& a, const KeyedRow& b) { return a.first < b.first; });
}

RowBatch collect_rows_from_keyed(std::vector<KeyedRow> rows) {
  RowBatch out;
  out.reserve(rows.size());
  // Rows are moved out, which the by-value parameter allows.
  for (auto& [key, row] : rows) out.push_back(std::move(row));
  return out;
}

}  // namespace dadavid::cypher
