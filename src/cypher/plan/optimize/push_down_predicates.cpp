// Step 6: one call per operator, top-down, with the name sets answered by
// the binding index built once over the plan.
#include "cypher/plan/optimize/push_down_predicates.h"

#include <algorithm>
#include <string>
#include <utility>

#include "cypher/plan/optimize/binding_index.h"
#include "cypher/plan/optimize/plan_variables.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

// A list entry with the variables it reads, each with its binders, looked
// up once.
struct Pending {
  ExtractedPredicate entry;
  std::vector<std::string> names;
  std::vector<const BindingIndex::Binders*> binders;
  uint32_t id = 0;  // the entry's place in the list given to pushdown
};
using PendingList = std::vector<Pending>;

bool reads_any(const Pending& p, const std::vector<std::string>& names) {
  for (const std::string& n : p.names)
    if (std::find(names.begin(), names.end(), n) != names.end()) return true;
  return false;
}

bool reads_only(const Pending& p, const std::vector<std::string>& names) {
  for (const std::string& n : p.names)
    if (std::find(names.begin(), names.end(), n) == names.end()) return false;
  return true;
}

// The names an operator binds with a value its input's rows may hold
// differently (a projection's columns, an UNWIND's variable); a bare
// reference projected under its own name keeps it.
std::vector<std::string> rebound_names(const LogicalPlan& op) {
  std::vector<std::string> out;
  if (const auto* p = op.get_if<LP::Project>()) {
    for (const ProjectionItem& item : p->items) {
      std::string name = projection_item_name(item);
      const std::string* same = bare_variable_name(*item.expression);
      if (!same || *same != name) out.push_back(std::move(name));
    }
  } else if (const auto* u = op.get_if<LP::Unwind>()) {
    out.push_back(u->variable);
  }
  return out;
}

// The grouping keys an aggregate passes through unchanged: bare references
// under their own name.
std::vector<std::string> passed_keys(const LP::Aggregate& a) {
  std::vector<std::string> out;
  for (const ProjectionItem& item : a.group_by) {
    const std::string* v = bare_variable_name(*item.expression);
    if (v && (!item.alias || *item.alias == *v)) out.push_back(*v);
  }
  return out;
}

PlanPtr* input_of(LogicalPlan& node) {
  PlanPtr* input = nullptr;
  std::visit(
      [&](auto& op) {
        if constexpr (requires { op.input; }) input = &op.input;
      },
      node.node);
  return input;
}

// The variable of the scan a pattern chain (hops and filters over a scan)
// starts from; null for any other plan.
const std::string* start_variable(const LogicalPlan& plan) {
  if (const auto* scan = plan.get_if<LP::LabelScan>()) return &scan->variable;
  if (const auto* e = plan.get_if<LP::Expand>()) return start_variable(*e->input);
  if (const auto* f = plan.get_if<LP::Filter>()) return start_variable(*f->input);
  return nullptr;
}

void append(PendingList& to, PendingList& from) {
  for (Pending& p : from) to.push_back(std::move(p));
  from.clear();
}

class Pushdown {
 public:
  explicit Pushdown(const BindingIndex& index) : index_(index) {}

  PlanPtr push(PlanPtr plan, PendingList& list) {
    if (list.empty()) return plan;
    LogicalPlan& node = *plan;
    switch (node.kind()) {
      case LogicalPlanKind::SingleRow:
      case LogicalPlanKind::LabelScan:
      case LogicalPlanKind::NodeByIdSeek:
      case LogicalPlanKind::NodeIndexScan:
      case LogicalPlanKind::NodeRangeScan:
        return place_all(std::move(plan), list);
      case LogicalPlanKind::Unwind:
      case LogicalPlanKind::Expand:
      case LogicalPlanKind::MultiwayJoin:
      // Extraction leaves no `Filter` where pushdown goes; one met anyway
      // binds nothing and is crossed like any operator with one input.
      case LogicalPlanKind::Filter:
        return through_one_input(std::move(plan), list);
      case LogicalPlanKind::Project:
        if (std::get<LP::Project>(node.node).is_barrier) return place_all(std::move(plan), list);
        return through_projection(std::move(plan), list);
      case LogicalPlanKind::HashJoin:
        return through_join(std::move(plan), list);
      case LogicalPlanKind::Sort:
      case LogicalPlanKind::Distinct: {
        PlanPtr* input = input_of(node);
        *input = push(std::move(*input), list);
        return plan;
      }
      case LogicalPlanKind::Aggregate:
        return through_aggregate(std::move(plan), list);
      case LogicalPlanKind::Limit:
        return through_limit(std::move(plan), list);
      default:
        // Optional parts, write parts, procedure calls and the operators the
        // later steps make are not entered.
        return plan;
    }
  }

 private:
  bool placeable(const Pending& p, const LogicalPlan& op) const {
    for (const BindingIndex::Binders* b : p.binders)
      if (!index_.bound_at(b, op)) return false;
    return true;
  }

  // Every entry placeable at `op`, in list order, becomes a `Filter` over
  // it, the earliest lowest; the rest stay in the list in order.
  PlanPtr place_all(PlanPtr op, PendingList& list) {
    const LogicalPlan& anchor = *op;
    PendingList rest;
    for (Pending& p : list) {
      if (placeable(p, anchor)) {
        op = make_plan(LP::Filter{std::move(op), std::move(p.entry.predicate)});
      } else {
        rest.push_back(std::move(p));
      }
    }
    list = std::move(rest);
    return op;
  }

  PlanPtr through_one_input(PlanPtr plan, PendingList& list) {
    PlanPtr* input = input_of(*plan);
    const LogicalPlan& below_op = **input;
    const std::vector<std::string> rebound = rebound_names(*plan);
    PendingList below, rest;
    for (Pending& p : list)
      (placeable(p, below_op) && !reads_any(p, rebound) ? below : rest).push_back(std::move(p));
    list.clear();
    *input = push(std::move(*input), below);
    append(rest, below);
    plan = place_all(std::move(plan), rest);
    list = std::move(rest);
    return plan;
  }

  PlanPtr through_join(PlanPtr plan, PendingList& list) {
    auto& join = std::get<LP::HashJoin>(plan->node);
    // Nothing is placed inside an OPTIONAL MATCH side: an entry the other
    // side binds as well goes there instead of coming back above the join,
    // so that `MATCH (x {k: $v}) OPTIONAL MATCH (x)-->(y)` seeks x whichever
    // side the join put first. The entry reads only names the mandatory
    // side binds, whose values the joined rows keep.
    // Of an inner join of two pattern chains, an entry both bind goes to the
    // one that starts at the one variable it reads, unless both do: there it
    // fixes where that side starts (a seek, a filter right over the scan),
    // and the side run first restricts the other to its nodes, so
    // `MATCH (a {k: 7})-->(b) MATCH (b)-[*1..3]-(c)-->(a)` expands from the
    // a with k 7 whichever side the join put first.
    const bool left_optional = join.left->kind() == LogicalPlanKind::OptionalMatch;
    const bool inner = !left_optional && join.right->kind() != LogicalPlanKind::OptionalMatch;
    const std::string* left_start = start_variable(*join.left);
    const std::string* right_start = start_variable(*join.right);
    PendingList left, right, rest;
    for (Pending& p : list) {
      const bool to_right = inner && left_start && right_start && reads_only(p, {*right_start}) &&
                            !reads_only(p, {*left_start});
      if (placeable(p, *join.left) && !(left_optional && placeable(p, *join.right)) &&
          !(to_right && placeable(p, *join.right))) {
        left.push_back(std::move(p));
      } else if (placeable(p, *join.right)) {
        right.push_back(std::move(p));
      } else {
        rest.push_back(std::move(p));
      }
    }
    list.clear();
    join.left = push(std::move(join.left), left);
    join.right = push(std::move(join.right), right);
    append(rest, left);
    append(rest, right);
    plan = place_all(std::move(plan), rest);
    list = std::move(rest);
    return plan;
  }

  // A column may take the name of an input variable: an entry from above
  // goes below only when it reads none of the names the projection gives
  // new values, and is otherwise placed above it by the rule for operators
  // with one input.
  PlanPtr through_projection(PlanPtr plan, PendingList& list) {
    const LogicalPlan& input = *std::get<LP::Project>(plan->node).input;
    const std::vector<std::string> rebound = rebound_names(*plan);
    const auto same_values = [&](const Pending& p) { return !reads_any(p, rebound); };
    PendingList rest = through_scope(
        *plan, list, [&](const Pending& p) { return placeable(p, input) && same_values(p); },
        same_values);
    plan = place_all(std::move(plan), rest);
    list = std::move(rest);
    return plan;
  }

  // Above an aggregate the rows are groups: an entry from above goes below
  // only when it reads nothing but grouping keys, which hold one value per
  // group. Without keys even a predicate that reads no names stays above:
  // below, a false one would leave the one row of an empty aggregate.
  // Nothing is placed directly above the aggregate.
  PlanPtr through_aggregate(PlanPtr plan, PendingList& list) {
    const auto& agg = std::get<LP::Aggregate>(plan->node);
    const std::vector<std::string> keys = passed_keys(agg);
    list = through_scope(
        *plan, list, [&](const Pending& p) { return !agg.group_by.empty() && reads_only(p, keys); },
        [](const Pending&) { return false; });
    return plan;
  }

  // The common part of the two operators that open a scope. Entries that
  // stood below `op` go back below it; those that find no lower place are
  // placed directly over its input, where every name they read is bound as
  // it was for them, unless `may_rise` says they read the same values above
  // `op`. Entries from above go below when `passes` allows. Returns the
  // entries left for `op` and the operators above it: those from above that
  // stayed, then those that came back up.
  template <class Passes, class MayRise>
  PendingList through_scope(LogicalPlan& op, PendingList& list, Passes passes, MayRise may_rise) {
    PlanPtr* input = input_of(op);
    PendingList below, rest;
    std::vector<uint32_t> from_below;
    for (Pending& p : list) {
      if (p.entry.scope_depth > 0) {
        --p.entry.scope_depth;
        from_below.push_back(p.id);
        below.push_back(std::move(p));
      } else {
        (passes(p) ? below : rest).push_back(std::move(p));
      }
    }
    list.clear();
    *input = push(std::move(*input), below);
    for (Pending& p : below) {
      const bool stood_below =
          std::find(from_below.begin(), from_below.end(), p.id) != from_below.end();
      if (!stood_below || may_rise(p)) {
        rest.push_back(std::move(p));
      } else {
        *input = make_plan(LP::Filter{std::move(*input), std::move(p.entry.predicate)});
      }
    }
    return rest;
  }

  PlanPtr through_limit(PlanPtr plan, PendingList& list) {
    auto& limit = std::get<LP::Limit>(plan->node);
    PendingList below, kept;
    for (Pending& p : list) {
      if (p.entry.limit_depth > 0) {
        --p.entry.limit_depth;
        below.push_back(std::move(p));
      } else {
        kept.push_back(std::move(p));
      }
    }
    list.clear();
    limit.input = push(std::move(limit.input), below);
    for (Pending& p : below) {
      ++p.entry.limit_depth;
      kept.push_back(std::move(p));
    }
    list = std::move(kept);
    return plan;
  }

  const BindingIndex& index_;
};

}  // namespace

PlanPtr push_down_predicates(PlanPtr plan, PredicateList& predicates) {
  if (predicates.empty()) return plan;
  PendingList list;
  list.reserve(predicates.size());
  std::vector<std::string_view> read;
  for (ExtractedPredicate& e : predicates) {
    Pending p{std::move(e), {}, {}, static_cast<uint32_t>(list.size())};
    NameSet names;
    predicate_variables(p.entry.predicate, names);
    for (std::string_view n : names) p.names.emplace_back(n);
    list.push_back(std::move(p));
  }
  predicates.clear();
  for (const Pending& p : list) read.insert(read.end(), p.names.begin(), p.names.end());
  const BindingIndex index(*plan, read);
  for (Pending& p : list)
    for (const std::string& n : p.names) p.binders.push_back(index.binders(n));
  plan = Pushdown(index).push(std::move(plan), list);
  for (Pending& p : list) predicates.push_back(std::move(p.entry));
  return plan;
}

}  // namespace dadavid::cypher
