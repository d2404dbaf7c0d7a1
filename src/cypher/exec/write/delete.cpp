// DELETE: collect, then relationships, then nodes.
#include "cypher/exec/write/delete.h"
#include "cypher/exec/row/core_text.h"

#include <unordered_set>

#include "core/overlay/write_overlay.h"
#include "core/store/reads.h"
#include "core/store/writes.h"
#include "cypher/eval/eval_expr.h"
#include "cypher/eval/messages.h"

namespace dadavid::cypher {
namespace {

constexpr std::string_view kNotDeletable =
    "TypeError: DELETE expects a node, relationship, or path";
constexpr std::string_view kConnectedNode =
    "ConstraintVerificationFailed: DeleteConnectedNode: Cannot delete node, because it still has "
    "relationships. To delete this node, you must first delete its relationships.";

// Ids in first-seen order, each once.
class IdList {
 public:
  void add(uint64_t id) {
    // The set's insert reports whether the id is new, so a repeat leaves the vector alone: adding
    // 7, 3, 7 gives 7, 3.
    if (seen_.insert(id).second) ids_.push_back(id);
  }
  const std::vector<uint64_t>& ids() const { return ids_; }

 private:
  std::unordered_set<uint64_t> seen_;
  std::vector<uint64_t> ids_;
};

// Nodes and relationships go to separate lists, so a node and a relationship with the same number
// do not hide each other, and each list can be worked off as its own phase.
struct Collected {
  IdList nodes;
  IdList edges;

  void add(const EntityRef& e) { (e.kind == EntityKind::Node ? nodes : edges).add(e.id); }
};

// An entity map's "id" as a signed 64-bit integer, or none.
std::optional<uint64_t> marked_id(const Value& map) {
  const Value* id = map.find("id");
  if (!id) return std::nullopt;
  // A missing "id" and one that does not read as an integer look the same to the caller, which
  // turns both into its malformed-value text.
  auto i = read_i64(*id);
  if (!i) return std::nullopt;
  return static_cast<uint64_t>(*i);
}

// Slots that hold ids are taken directly, without building an entity value first; a slot holding a
// runtime value goes through path_to_entities, which may refuse it.
Result<void, std::string> collect_slot(const Slot& slot, Collected& out) {
  switch (slot.kind()) {
    case SlotKind::NodeId:
      out.nodes.add(slot.node_id());
      return {};
    case SlotKind::EdgeId:
      out.edges.add(slot.edge_id());
      return {};
    case SlotKind::EdgeIdList:
      for (uint64_t e : slot.edge_ids()) out.edges.add(e);
      return {};
    case SlotKind::Value: {
      auto entities = DADAVID_TRY(path_to_entities(slot.value()));
      for (const EntityRef& e : entities) out.add(e);
      return {};
    }
    // A name that is present but unbound adds nothing and is no error, unlike a name missing from
    // the row, which collect rejects.
    case SlotKind::Unbound:
      return {};
  }
  return {};
}

// No removal happens while this runs. If rows were deleted as they were evaluated, a target
// expression of a later row could read a graph that an earlier row had already changed.
Result<void, std::string> collect(const EvalEnv& env, const std::vector<Bindings>& rows,
                                  const std::vector<ExprPtr>& targets, Collected& out) {
  for (const Bindings& row : rows) {
    for (const ExprPtr& target : targets) {
      const auto* var = target->get_if<Expr::Prop>();
      // A bare variable is parsed as a property access with an empty key. It takes the slot route
      // and skips the evaluator, so its ids are collected as they stand in the row.
      if (var && var->key.empty()) {
        auto it = row.find(var->variable);
        if (it == row.end()) return err(msg::unbound_variable(var->variable));
        DADAVID_TRY(collect_slot(it->second, out));
        continue;
      }
      // Any other target, such as an element picked from a list, must yield a value that
      // path_to_entities accepts.
      Value v = DADAVID_TRY(eval_expr_bindings(env, row, *target));
      auto entities = DADAVID_TRY(path_to_entities(v));
      for (const EntityRef& e : entities) out.add(e);
    }
  }
  return {};
}

// The same relationship may come through here twice in one statement. A self-loop under DETACH
// stands in both adjacency lists, so deleting its node adds 3 to the change count: two attempts on
// the loop and one for the node.
Result<void, std::string> delete_edge(core::GraphWriteTxn& w, uint64_t edge) {
  auto removed = DADAVID_TRY(core_text(core::remove_edge(w.storage(), w.txn, edge)));
  // An empty result means the relationship was already gone. No pair is recorded then, but the
  // note and the count below still follow.
  if (removed) w.delta.removed_edges.push_back(*removed);
  core::note_edge_deleted(edge);
  w.change_count += 1;
  return {};
}

Result<std::vector<core::AdjEntry>, std::string> adjacency(core::GraphWriteTxn& w, uint64_t node,
                                                           core::AdjDirection dir) {
  return core_text(core::read_adj_entries(w.storage(), w.txn, node, dir));
}

Result<void, std::string> delete_node(core::GraphWriteTxn& w, uint64_t node, bool detach) {
  // Both lists are read before any removal: a self-loop stands in both, and
  // its second removal finds nothing.
  auto out = DADAVID_TRY(adjacency(w, node, core::AdjDirection::Outgoing));
  auto in = DADAVID_TRY(adjacency(w, node, core::AdjDirection::Incoming));
  // The lists come from the open transaction, so relationships removed earlier in the statement no
  // longer count. That is why DELETE r, n passes without DETACH when r is the last relationship of
  // n.
  if (!detach && (!out.empty() || !in.empty())) return err(std::string(kConnectedNode));
  for (const core::AdjEntry& e : out) DADAVID_TRY(delete_edge(w, e.edge_id));
  for (const core::AdjEntry& e : in) DADAVID_TRY(delete_edge(w, e.edge_id));
  // The node goes last, after its relationships, so that none is left pointing at a removed node.
  // A failure above returns before this call and before the node is counted.
  DADAVID_TRY(core_text(core::remove_node(w.storage(), w.txn, node)));
  core::note_node_deleted(node);
  w.change_count += 1;
  w.delta.needs_full_rebuild = true;
  return {};
}

}  // namespace

// The work list holds pointers into `root`, which must stay unchanged during the walk. The result
// holds plain kinds and ids and does not depend on `root` afterwards. Duplicates are kept here;
// IdList drops them later.
Result<std::vector<EntityRef>, std::string> path_to_entities(const Value& root) {
  std::vector<EntityRef> out;
  // Depth first in written order, with a work list: a value nested deeper
  // than any stack is still walked.
  std::vector<const Value*> todo{&root};
  while (!todo.empty()) {
    const Value* v = todo.back();
    todo.pop_back();
    if (v->is_null()) continue;
    if (v->is_array()) {
      const auto& items = v->as_array();
      // The list is popped from the back, so items go in last to first: for [a, b, c] the pushes
      // are c, b, a and a is handled next.
      for (auto it = items.rbegin(); it != items.rend(); ++it) todo.push_back(&*it);
      continue;
    }
    std::string_view marker = type_marker(*v);
    if (marker == kNodeMarker || marker == kEdgeMarker) {
      bool node = marker == kNodeMarker;
      auto id = marked_id(*v);
      if (!id)
        return err(std::string(node ? "DELETE: malformed node value"
                                    : "DELETE: malformed relationship value"));
      out.push_back({node ? EntityKind::Node : EntityKind::Relationship, *id});
      continue;
    }
    if (marker == kPathMarker) {
      // Relationships first, then nodes: pushed in reverse.
      const Value* nodes = v->find("nodes");
      const Value* rels = v->find("relationships");
      // The last push is popped first, so a path of n1, r1, n2 yields r1, n1, n2. A list that is
      // absent or is no array is skipped without an error, and each pushed list is then unpacked
      // by the array branch above.
      if (nodes && nodes->is_array()) todo.push_back(nodes);
      if (rels && rels->is_array()) todo.push_back(rels);
      continue;
    }
    // Numbers, strings and plain maps end here. The whole value fails, and entities already found
    // in it are dropped with `out`.
    return err(std::string(kNotDeletable));
  }
  return out;
}

Result<void, std::string> execute_delete(core::GraphWriteTxn& w, const std::vector<Bindings>& rows,
                                         const std::vector<ExprPtr>& targets, bool detach,
                                         const Value& params) {
  if (rows.empty() || targets.empty()) return {};
  Collected c;
  // A failure while collecting returns before the first removal, so a bad target in the last row
  // leaves the store as it was.
  DADAVID_TRY(collect(EvalEnv{w.handle, params}, rows, targets, c));
  // Relationships must precede nodes: with the targets n, r in that order, deleting n first would
  // meet r in its adjacency and fail without DETACH.
  for (uint64_t edge : c.edges.ids()) DADAVID_TRY(delete_edge(w, edge));
  for (uint64_t node : c.nodes.ids()) DADAVID_TRY(delete_node(w, node, detach));
  return {};
}

}  // namespace dadavid::cypher
