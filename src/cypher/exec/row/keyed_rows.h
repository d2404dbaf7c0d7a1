// Rows that come out in the byte order of a key text, as grouped results
// do: a group's key text is made beside its row, the pairs are sorted
// stably by the key's bytes, and the rows are taken out in that order.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cypher/value/row.h"

namespace dadavid::cypher {

using KeyedRow = std::pair<std::string, Row>;

// Stable: rows with equal keys keep their order.
void sort_keyed_rows(std::vector<KeyedRow>& rows);

// The rows in list order; the key texts are released.
RowBatch collect_rows_from_keyed(std::vector<KeyedRow> rows);

}  // namespace dadavid::cypher
