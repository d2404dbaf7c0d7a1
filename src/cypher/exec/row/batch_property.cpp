// Batch reads of one node property.
#include "cypher/exec/row/batch_property.h"

#include "core/columns/column_reads.h"
#include "core/overlay/write_overlay.h"
#include "cypher/exec/row/row_names.h"

namespace dadavid::cypher {

// Reads one node property for a whole batch, or declines with none so that the caller evaluates
// row by row. The batch entry points first turn the rows into node ids through
// `committed_node_ids`, rule out pending nodes, and only then run a core gather on the graph. The
// id list keeps row order and repeats, so position i of a result belongs to row i. A failed gather
// also ends as none: its error text is dropped here.
const Expr::Prop* property_read(const Expr& e) {
  const auto* p = e.get_if<Expr::Prop>();
  return p && !p->key.empty() ? p : nullptr;
}

namespace {

// The node ids `read.variable` binds in every row, none unless every row
// binds it to a node id the write overlay does not hold.
std::optional<std::vector<uint64_t>> committed_node_ids(const EvalEnv& env, const RowBatch& rows,
                                                        const Expr::Prop& read) {
  // A list of ids therefore implies a graph, which is why the callers dereference `env.graph`
  // without testing it again.
  if (!env.graph || rows.empty()) return std::nullopt;
  NameSlot var(read.variable);
  std::vector<uint64_t> ids;
  ids.reserve(rows.size());
  for (const Row& row : rows) {
    const Slot* s = var.get(row);
    // One unfit row declines the whole batch, since a shorter id list would no longer line up with
    // the rows. Only the slot kind is tested: pending ids pass, so `any_pending_node` must still
    // run before a gather.
    if (!s || s->kind() != SlotKind::NodeId) return std::nullopt;
    ids.push_back(s->node_id());
  }
  return ids;
}

}  // namespace

std::optional<std::vector<Value>> gather_batch_property(const EvalEnv& env, const RowBatch& rows,
                                                        const Expr::Prop& read) {
  std::optional<std::vector<uint64_t>> ids = committed_node_ids(env, rows, read);
  if (!ids) return std::nullopt;
  return gather_nodes_property(env, *ids, read.key);
}

std::optional<core::DictGather> gather_batch_property_dict(const EvalEnv& env, const RowBatch& rows,
                                                           const Expr::Prop& read) {
  std::optional<std::vector<uint64_t>> ids = committed_node_ids(env, rows, read);
  if (!ids) return std::nullopt;
  if (core::any_pending_node(*ids)) return std::nullopt;
  auto gathered = core::gather_node_property_dict(*env.graph, *ids, read.key);
  // Rows are looked up through `codes` by position, so anything but one code per id is declined.
  if (!gathered.ok() || gathered->codes.size() != ids->size()) return std::nullopt;
  return std::move(gathered).value();
}

std::optional<std::vector<uint8_t>> match_batch_texts(const EvalEnv& env, const RowBatch& rows,
                                                      const Expr::Prop& read,
                                                      const core::TextTest& accepts) {
  std::optional<std::vector<uint64_t>> ids = committed_node_ids(env, rows, read);
  if (!ids || core::any_pending_node(*ids)) return std::nullopt;
  auto matched = core::match_node_texts(*env.graph, *ids, read.key, accepts);
  if (!matched.ok()) return std::nullopt;
  return std::move(matched).value();
}

std::optional<std::vector<Value>> gather_nodes_property(const EvalEnv& env,
                                                        const std::vector<uint64_t>& ids,
                                                        std::string_view key) {
  // Tested here too, because ids given directly have not passed through `committed_node_ids`.
  if (!env.graph) return std::nullopt;
  if (core::any_pending_node(ids)) return std::nullopt;
  auto values = core::gather_node_property(*env.graph, ids, key);
  if (!values.ok() || values->size() != ids.size()) return std::nullopt;
  return std::move(values).value();
}

}  // namespace dadavid::cypher
