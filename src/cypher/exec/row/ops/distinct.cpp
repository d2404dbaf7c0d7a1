// DISTINCT: a row passes when its key text was not seen before in this run.
// The key of the named columns is their slot keys joined by "|"; without
// names, every bound schema slot and every extra entry takes part as
// name=key, so rows that differ in any binding differ.
#include "cypher/exec/row/next_batch.h"
#include "cypher/exec/row/ops/ops.h"
#include "cypher/exec/row/row_names.h"
#include "cypher/value/keys.h"

namespace dadavid::cypher {
namespace {

void append_piece(std::string& key, bool& first) {
  if (!first) key += '|';
  first = false;
}

void whole_row_key(const Row& row, std::string& key) {
  bool first = true;
  for (size_t i = 0; i < row.slots.size(); ++i) {
    if (!row.slots[i].bound()) continue;
    append_piece(key, first);
    key += row.schema->names[i];
    key += '=';
    append_slot_key(key, &row.slots[i]);
  }
  for (const ExtraEntry& e : row.extras) {
    append_piece(key, first);
    key += e.name;
    key += '=';
    append_slot_key(key, &e.slot);
  }
}

}  // namespace

BatchResult pull_distinct(DistinctState& s, const PullContext& ctx) {
  std::vector<NameSlot> columns;
  if (s.keys) {
    columns.reserve(s.keys->size());
    for (const std::string& k : *s.keys) columns.emplace_back(k);
  }
  std::string key;
  for (;;) {
    RowBatch batch = DADAVID_TRY(next_batch(*s.input, ctx));
    if (batch.empty()) return batch;
    RowBatch kept;
    for (Row& row : batch) {
      // One buffer for every row's key: only a key not seen before is
      // copied into `seen`.
      key.clear();
      if (s.keys) {
        bool first = true;
        for (NameSlot& c : columns) {
          append_piece(key, first);
          append_slot_key(key, c.get(row));
        }
      } else {
        whole_row_key(row, key);
      }
      if (s.seen.find(key) != s.seen.end()) continue;
      s.seen.insert(key);
      kept.push_back(std::move(row));
    }
    if (!kept.empty()) return kept;
  }
}

}  // namespace dadavid::cypher
