// Pattern comprehensions over the expansion walk.
#include "cypher/exec/row/pattern_comprehension.h"

#include <algorithm>
#include <mutex>

#include "base/cancel.h"
#include "cypher/eval/eval_context.h"
#include "cypher/eval/eval_expr.h"
#include "cypher/eval/pattern_hook.h"
#include "cypher/exec/row/core_text.h"
#include "cypher/exec/row/expand/expansion.h"
#include "cypher/value/compare.h"
#include "cypher/value/keys.h"
#include "cypher/value/runtime_value.h"

namespace dadavid::cypher {
namespace {

// Answers a pattern comprehension by carrying a batch of candidate rows through the pattern from
// left to right. The batch starts as one row built from the outer bindings. Each relationship step
// widens it with expand_pattern, then narrows it by an outer relationship binding, the
// relationship's property map and the target node's labels and properties. Rows left after the
// last step go through the predicate and the transform. Steps find each other's results by name in
// the rows, so unnamed pattern elements need distinct made-up names.
constexpr std::string_view kPathPrefix = "_path_";

// Rows of a comprehension bind everything as extra entries.
const RowSchemaPtr& empty_schema() {
  // Built on the first call, which C++ guards against concurrent entry, and shared from then on.
  static const RowSchemaPtr schema = std::make_shared<const RowSchema>();
  return schema;
}

// Whether every relationship bound to `rel` has each written property,
// Cypher-equal to the value written; a relationship gone, or a binding that
// is no relationship, fails. A zero-length path passes.
Result<bool, std::string> relationships_match(const EvalEnv& env, const Row& row,
                                              std::string_view rel, const PropertyMap& props) {
  // Evaluated before the binding is looked at, so an error in a written value is reported even for
  // a zero-length path.
  std::vector<std::pair<std::string_view, Value>> wanted;
  for (const PropertyEntry& e : props.entries())
    wanted.emplace_back(e.key, DADAVID_TRY(eval_expr_row(env, row, *e.value)));
  // The order does not change which relationships pass, since each entry has to hold. Entries
  // under one key are not merged here, so k: 1 beside k: 2 could not both hold.
  std::sort(wanted.begin(), wanted.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  const Slot* slot = row_get(row, rel);
  std::vector<uint64_t> ids;
  if (slot && slot->kind() == SlotKind::EdgeId) {
    ids.push_back(slot->edge_id());
  } else if (slot && slot->kind() == SlotKind::EdgeIdList) {
    ids = slot->edge_ids();
  } else {
    return false;
  }
  const core::GraphStorage* s = DADAVID_TRY(storage_of(env));
  for (uint64_t id : ids) {
    std::optional<Value> stored = DADAVID_TRY(load_edge_properties(*s, id));
    if (!stored) return false;
    for (const auto& [key, want] : wanted) {
      const Value* have = stored->find(key);
      if (!have || values_equal_truth(*have, want) != Truth::True) return false;
    }
  }
  return true;
}

// Names the pattern's elements: a written variable keeps its name, an unnamed one gets a prefix
// and a number. Both kinds share the counter, so (a)-[]->()-[]->() yields __pc_rel_1, __pc_node_2,
// __pc_rel_3, __pc_node_4. One object has to serve the whole pattern, as a second would start
// again at 1 and repeat names.
class Names {
 public:
  std::string rel(const std::optional<std::string>& v) { return v ? *v : next("__pc_rel_"); }
  // The walk's own name for a relationship variable bound outside.
  std::string bound_rel(std::string_view v) { return "__pc_bound_" + std::string(v); }
  std::string node(const std::optional<std::string>& v) { return v ? *v : next("__pc_node_"); }

 private:
  std::string next(std::string_view prefix) { return std::string(prefix) + std::to_string(++n_); }
  uint64_t n_ = 0;
};

ExpandHop hop_of_step(const RelationshipStep& step, std::string src, std::string rel,
                      std::string dst, const std::vector<std::string>& earlier, bool needs_path) {
  const RelationshipPattern& r = step.relationship;
  ExpandHop hop;
  hop.src_var = std::move(src);
  hop.rel_var = std::move(rel);
  hop.dst_var = std::move(dst);
  hop.rel_type = r.rel_type;
  hop.is_incoming = r.is_incoming;
  hop.is_undirected = r.is_undirected;
  if (r.range) {
    // A missing lower bound means 1 and a missing upper one means no limit: *..3 gives 1 to 3,
    // *2.. gives 2 to kUnbounded. A written 0 is kept.
    hop.min_hops = r.range->min.value_or(1);
    hop.max_hops = r.range->max ? uint64_t{*r.range->max} : kUnbounded;
    hop.is_var_length = true;
  }
  hop.unique_rels = earlier;
  hop.needs_path = needs_path;
  return hop;
}

// The start row: the bindings as extras, the start node as a node id; none
// when the start is not a node.
std::optional<Row> start_row(const Bindings& current, const std::string& start) {
  Row row = new_row(empty_schema());
  for (const auto& [name, slot] : current)
    if (slot.bound()) row_set(row, name, slot);
  const Slot* s = row_get(row, start);
  if (!s) return std::nullopt;
  if (s->kind() == SlotKind::NodeId) return row;
  if (s->kind() != SlotKind::Value) return std::nullopt;
  EntityRef ref = entity_id_of(s->value());
  if (ref.kind != EntityKind::Node) return std::nullopt;
  // A start held as a whole node value is replaced by its id, so the steps begin from one form.
  // The slot pointer refers into the row and must not be read after this.
  row_set(row, start, Slot::node(ref.id));
  return row;
}

}  // namespace

// The answer is an empty list, not null, when the start node has no variable, is not bound to a
// node, or nothing matches. An error in any step discards the values gathered so far.
EvalResult eval_pattern_comprehension(const EvalEnv& env, const Bindings& current,
                                      const Pattern& pattern, const Expr* predicate,
                                      const Expr& transform) {
  json::Items out;
  if (!pattern.node.variable) return Value::array(std::move(out));
  std::optional<Row> start = start_row(current, *pattern.node.variable);
  if (!start) return Value::array(std::move(out));
  RowBatch rows;
  rows.push_back(std::move(*start));
  rows = DADAVID_TRY(filter_rows_by_node_pattern(env, std::move(rows), *pattern.node.variable,
                                                 pattern.node.labels, pattern.node.properties));
  Names names;
  std::vector<std::string> earlier;
  std::string source = *pattern.node.variable;
  for (const RelationshipStep& step : pattern.rels) {
    DADAVID_TRY(check_cancelled());
    std::string rel = names.rel(step.relationship.variable);
    std::string dst = names.node(step.node.variable);
    // A relationship variable bound outside restricts the step to what it
    // holds: the walk binds a name of its own, which must key alike.
    const Slot* outside = rows.empty() ? nullptr : row_get(rows.front(), rel);
    // Outer bindings are the same in all rows, which grow from one start row, so the first row is
    // enough to read. The key is kept as its own string because expand_pattern takes the rows
    // over.
    std::optional<std::string> outside_key;
    if (outside && outside->bound()) {
      outside_key = slot_key(outside);
      // For an outer r the walk binds __pc_bound_r, and the erase below keeps the rows where both
      // key alike. The row's r stays untouched for the predicate and the transform.
      rel = names.bound_rel(rel);
    }
    ExpandHop hop = hop_of_step(step, source, rel, dst, earlier, pattern.path_variable.has_value());
    rows = DADAVID_TRY(expand_pattern(env, std::move(rows), hop));
    if (outside_key) {
      std::erase_if(rows,
                    [&](const Row& row) { return slot_key(row_get(row, rel)) != *outside_key; });
    }
    // Added only after this step's hop is built, so a hop lists the relationships before it and
    // not its own.
    earlier.push_back(rel);
    if (step.relationship.properties && !step.relationship.properties->empty()) {
      RowBatch kept;
      for (Row& row : rows)
        if (DADAVID_TRY(relationships_match(env, row, rel, *step.relationship.properties)))
          kept.push_back(std::move(row));
      rows = std::move(kept);
    }
    rows = DADAVID_TRY(filter_rows_by_node_pattern(env, std::move(rows), dst, step.node.labels,
                                                   step.node.properties));
    source = std::move(dst);
  }
  // After the loop the source is the last node, so for p = (a)-->(b)-->(c) the path is looked up
  // as _path_c.
  const std::string path_name = std::string(kPathPrefix) + source;
  CancelStride cancel;
  for (Row& row : rows) {
    DADAVID_TRY(cancel.step());
    if (pattern.path_variable) {
      if (const Slot* path = row_get(row, path_name)) row_set(row, *pattern.path_variable, *path);
    }
    if (predicate) {
      Value keep = DADAVID_TRY(eval_expr_row(env, row, *predicate));
      if (!keep.is_bool() || !keep.as_bool()) continue;
    }
    out.push_back(DADAVID_TRY(eval_expr_row(env, row, transform)));
  }
  return Value::array(std::move(out));
}

void install_row_pipeline_hooks() {
  static std::once_flag once;
  std::call_once(once, [] { install_pattern_comprehension(&eval_pattern_comprehension); });
}

}  // namespace dadavid::cypher
