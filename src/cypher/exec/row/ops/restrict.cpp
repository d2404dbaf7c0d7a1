// The restriction of an expansion's rows to the nodes a hash join's other
// side binds: a row whose restricted variable holds any other node joins
// nothing, so it is dropped before the walks above start from it. Pulls
// until some row of an input batch passes, so it never answers an empty
// batch before the end.
#include "cypher/exec/row/next_batch.h"
#include "cypher/exec/row/ops/ops.h"
#include "cypher/exec/row/row_names.h"
#include "cypher/value/runtime_value.h"

namespace dadavid::cypher {
namespace {

bool listed(const Slot* s, const NodeIdSet& ids) {
  if (!s) return false;
  if (s->kind() == SlotKind::NodeId) return ids.contains(s->node_id());
  if (s->kind() != SlotKind::Value) return false;
  const EntityRef e = entity_id_of(s->value());
  return e.kind == EntityKind::Node && ids.contains(e.id);
}

}  // namespace

BatchResult pull_restrict(RestrictState& s, const PullContext& ctx) {
  std::vector<NameSlot> names;
  names.reserve(s.restrictions.size());
  for (const auto& [name, ids] : s.restrictions) names.emplace_back(name);
  for (;;) {
    RowBatch batch = DADAVID_TRY(next_batch(*s.input, ctx));
    if (batch.empty()) return batch;
    RowBatch kept;
    for (Row& row : batch) {
      bool keep = true;
      for (size_t i = 0; keep && i < names.size(); ++i)
        keep = listed(names[i].get(row), s.restrictions[i].second);
      if (keep) kept.push_back(std::move(row));
    }
    if (!kept.empty()) return kept;
  }
}

}  // namespace dadavid::cypher
