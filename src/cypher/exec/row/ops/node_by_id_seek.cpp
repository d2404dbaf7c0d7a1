// The seek by node id: one record read in one read transaction.
#include "core/store/catalog.h"
#include "cypher/exec/row/core_text.h"
#include "cypher/exec/row/leaf.h"
#include "cypher/value/runtime_value.h"

namespace dadavid::cypher {

Result<bool, std::string> node_matches(const core::GraphReadTxn& txn, uint64_t id,
                                       const OptionalText& label) {
  auto record = DADAVID_TRY(core_text(core::get_node_record_in(txn, id)));
  if (!record) return false;
  if (!label) return true;
  // Names and ids are one to one in the catalog, so comparing the label's
  // id with the record's ids is comparing the names.
  auto label_id = DADAVID_TRY(core_text(core::get_label_id(txn.storage(), txn.txn, *label)));
  if (!label_id) return false;
  return std::find(record->labels.begin(), record->labels.end(), *label_id) != record->labels.end();
}

LeafRows eval_node_by_id_seek(const LogicalPlan::NodeByIdSeek& op, const PullContext& ctx) {
  Value key = DADAVID_TRY(eval_leaf_expr(*op.id_value, ctx));
  std::optional<uint64_t> id = read_node_id(key);
  if (!id) return RowBatch{};
  core::GraphReadTxn txn = DADAVID_TRY(core_text(core::GraphReadTxn::begin(ctx.graph)));
  if (!DADAVID_TRY(node_matches(txn, *id, op.label))) return RowBatch{};
  const uint64_t ids[] = {*id};
  return node_rows(ids, op.variable, ctx);
}

}  // namespace dadavid::cypher
