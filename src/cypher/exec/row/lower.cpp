// Lowering, one rule per plan kind; the fusion rules are spelled out at the
// Expand, Filter and Limit cases.
#include "cypher/exec/row/lower.h"

#include <algorithm>
#include <optional>
#include <type_traits>

#include "cypher/eval/functions/registry.h"
#include "cypher/exec/row/pattern_comprehension.h"
#include "cypher/exec/row/projection.h"
#include "cypher/plan/initial/skip_limit.h"
#include "cypher/plan/logical/plan_copy.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

// A hop that may join a chain or a fused filter: one hop, one direction, no
// path, a single relationship.
bool plain_single_hop(const LP::Expand& e) {
  return e.min_hops == 1 && e.max_hops == 1 && !e.is_undirected && !e.needs_path &&
         !e.is_var_length;
}

ExpandStep step_of(const LP::Expand& e) {
  return ExpandStep{e.src_var, e.rel_var, e.dst_var, e.unique_rels, e.rel_type, e.is_incoming};
}

ExpandHop hop_of(const LP::Expand& e) {
  ExpandHop s;
  s.src_var = e.src_var;
  s.rel_var = e.rel_var;
  s.dst_var = e.dst_var;
  s.rel_type = e.rel_type;
  s.is_incoming = e.is_incoming;
  s.is_undirected = e.is_undirected;
  s.min_hops = e.min_hops;
  s.max_hops = e.max_hops;
  s.unique_rels = e.unique_rels;
  s.needs_path = e.needs_path;
  s.is_var_length = e.is_var_length;
  s.reachable_only = e.reachable_only;
  s.reversed_walk = e.reversed_walk;
  return s;
}

bool is_leaf_kind(LogicalPlanKind k) {
  switch (k) {
    case LogicalPlanKind::SingleRow:
    case LogicalPlanKind::NodeByIdSeek:
    case LogicalPlanKind::NodeIndexScan:
    case LogicalPlanKind::NodeRangeScan:
    case LogicalPlanKind::TriangleCount:
    case LogicalPlanKind::PathCount:
    case LogicalPlanKind::GroupedDegree:
    case LogicalPlanKind::VectorTopK:
    case LogicalPlanKind::OptionalDegree:
      return true;
    default:
      return false;
  }
}

// The names an operator binds over its input other than by passing the
// input's binding on: a label scan of such a name below it makes rows whose
// binding never reaches the join above, so a restriction must not thin it.
std::vector<std::string> rebound_names(const LogicalPlan& plan) {
  std::vector<std::string> out;
  const auto not_passed = [&](const std::vector<ProjectionItem>& items) {
    const std::vector<std::string> names = projection_output_names(items);
    for (size_t i = 0; i < items.size(); ++i) {
      const auto* ref = items[i].expression->get_if<Expr::Prop>();
      if (!ref || !ref->key.empty() || ref->variable != names[i]) out.push_back(names[i]);
    }
  };
  if (const auto* p = plan.get_if<LP::Project>()) not_passed(p->items);
  if (const auto* a = plan.get_if<LP::Aggregate>()) {
    not_passed(a->group_by);
    for (const AggregationItem& agg : a->aggregations) out.push_back(agg.output_name);
  }
  if (const auto* u = plan.get_if<LP::Unwind>()) out.push_back(u->variable);
  if (const auto* c = plan.get_if<LP::ProcedureCall>()) out = c->output_vars;
  if (const auto* c = plan.get_if<LP::CorrelatedIndexSeek>()) out.push_back(c->variable);
  return out;
}

bool is_constant(const Expr& e) {
  return e.kind() == ExprKind::Literal || e.kind() == ExprKind::Param;
}

// Whether `e` is `variable`.key = constant (either way round), or a
// conjunction of such equalities: a test of one relationship alone, which
// can neither fail nor read the row.
bool is_key_equality(const Expr& e, const std::string& variable) {
  const auto* b = e.get_if<Expr::BinaryOp>();
  if (!b) return false;
  if (b->op == BinaryOperator::And)
    return is_key_equality(*b->left, variable) && is_key_equality(*b->right, variable);
  if (b->op != BinaryOperator::Eq) return false;
  for (auto [side, other] :
       {std::pair{b->left.get(), b->right.get()}, std::pair{b->right.get(), b->left.get()}}) {
    const auto* prop = side->get_if<Expr::Prop>();
    if (prop && prop->variable == variable && !prop->key.empty() && is_constant(*other))
      return true;
  }
  return false;
}

// all(x IN rel_var WHERE <key equalities of x>) as a test of each
// relationship of the walk that binds `rel_var`.
std::optional<EdgeTest> edge_test_of(const FilterExpr& f, const std::string& rel_var) {
  if (f.kind != FilterKind::Expr || !f.left || rel_var.empty()) return std::nullopt;
  const auto* q = f.left->get_if<Expr::Quantifier>();
  if (!q || q->kind != QuantifierKind::All || !q->list || !q->predicate) return std::nullopt;
  const auto* list = q->list->get_if<Expr::Prop>();
  if (!list || !list->key.empty() || list->variable != rel_var) return std::nullopt;
  if (!is_key_equality(*q->predicate, q->variable)) return std::nullopt;
  return EdgeTest{q->variable, std::shared_ptr<const Expr>(clone_expr(*q->predicate))};
}

class Lowering {
 public:
  explicit Lowering(const ScanRestrictions& r) : restrictions_(r) {}

  StatePtr lower(const LogicalPlan& plan) {
    if (is_leaf_kind(plan.kind())) {
      // Evaluated whole on the first pull, from a copy of the node.
      LeafState s;
      s.plan = clone_logical_plan(plan);
      return make_state(std::move(s));
    }
    if (restrictions_.empty() || all_hidden_) {
      return std::visit([&](const auto& op) { return lower_op(op); }, plan.node);
    }
    // Below a Limit or an OPTIONAL MATCH every row counts, the ones that
    // join nothing too: a Limit keeps the first rows of all its input, and
    // an OPTIONAL MATCH makes its row of nulls only when its input has no
    // row at all. Below an operator that binds a name anew, that name's
    // scans bind what the rows above never join on.
    const bool hide_all =
        plan.kind() == LogicalPlanKind::Limit || plan.kind() == LogicalPlanKind::OptionalMatch;
    const std::vector<std::string> rebound =
        hide_all ? std::vector<std::string>{} : rebound_names(plan);
    const size_t hidden_before = hidden_.size();
    hidden_.insert(hidden_.end(), rebound.begin(), rebound.end());
    all_hidden_ = hide_all;
    StatePtr out = std::visit([&](const auto& op) { return lower_op(op); }, plan.node);
    all_hidden_ = false;
    hidden_.resize(hidden_before);
    return out;
  }

 private:
  StatePtr lower_op(const LP::LabelScan& op) {
    LabelScanState s;
    s.variable = op.variable;
    s.label = op.label;
    if (auto it = restrictions_.find(op.variable);
        it != restrictions_.end() && !all_hidden_ &&
        std::find(hidden_.begin(), hidden_.end(), op.variable) == hidden_.end())
      s.restriction = it->second;
    return make_state(std::move(s));
  }

  StatePtr lower_op(const LP::Expand& op) {
    // Chain rule: collect the hops that connect, top first.
    std::vector<const LP::Expand*> hops;
    if (plain_single_hop(op)) {
      hops.push_back(&op);
      for (;;) {
        const LP::Expand* below = hops.back()->input->get_if<LP::Expand>();
        if (!below || !plain_single_hop(*below) || below->dst_var != hops.back()->src_var) break;
        hops.push_back(below);
      }
    }
    if (hops.size() >= 2) {
      ExpandChainState s;
      std::vector<const std::string*> reached;
      for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
        s.steps.push_back(step_of(**it));
        reached.push_back(&(*it)->dst_var);
      }
      s.input = lower(*hops.back()->input);
      return restricted(make_state(std::move(s)), reached);
    }
    ExpandState s;
    s.hop = hop_of(op);
    s.input = lower(*op.input);
    return restricted(make_state(std::move(s)), {&op.dst_var});
  }

  // The rows of `state`, an expansion binding the nodes `reached`, kept
  // only where each restricted one of them binds a listed node, as a label
  // scan of it would be: a row of any other node joins nothing, and the
  // hops above never walk on from it.
  StatePtr restricted(StatePtr state, const std::vector<const std::string*>& reached) {
    if (restrictions_.empty() || all_hidden_) return state;
    RestrictState r;
    for (const std::string* v : reached) {
      auto it = restrictions_.find(*v);
      if (it == restrictions_.end() ||
          std::find(hidden_.begin(), hidden_.end(), *v) != hidden_.end())
        continue;
      if (std::none_of(r.restrictions.begin(), r.restrictions.end(),
                       [&](const auto& e) { return e.first == *v; }))
        r.restrictions.emplace_back(*v, it->second);
    }
    if (r.restrictions.empty()) return state;
    r.input = std::move(state);
    return make_state(std::move(r));
  }

  StatePtr lower_op(const LP::Filter& op) {
    if (StatePtr fused = intersect_under_label_tests(op)) return fused;
    if (StatePtr fused = walk_under_edge_tests(op)) return fused;
    const LP::Expand* e = op.input->get_if<LP::Expand>();
    if (e && plain_single_hop(*e) && op.expression.kind != FilterKind::HasLabel) {
      ExpandFilterState s;
      s.expression = clone_filter_expr(op.expression);
      s.src_var = e->src_var;
      s.rel_var = e->rel_var;
      s.dst_var = e->dst_var;
      s.unique_rels = e->unique_rels;
      s.rel_type = e->rel_type;
      s.is_incoming = e->is_incoming;
      s.input = lower(*e->input);
      return restricted(make_state(std::move(s)), {&e->dst_var});
    }
    FilterState s;
    s.expression = clone_filter_expr(op.expression);
    s.input = lower(*op.input);
    return make_state(std::move(s));
  }

  StatePtr lower_op(const LP::Limit& op) {
    LimitState s;
    s.skip = op.skip;
    s.count = op.count;
    s.drains_input = plan_has_write_part(*op.input);
    if (const LP::Sort* sort = op.input->get_if<LP::Sort>()) {
      // Top-k rule: the sort keeps only the rows the limit can pass on.
      StatePtr sorted = sort_state(*sort, saturating_add(op.skip, op.count));
      s.input = std::move(sorted);
    } else {
      s.input = lower(*op.input);
    }
    return make_state(std::move(s));
  }

  StatePtr sort_state(const LP::Sort& op, std::optional<uint64_t> limit) {
    SortState s;
    s.limit = limit;
    s.items = clone(op.items);
    s.input = lower(*op.input);
    return make_state(std::move(s));
  }
  StatePtr lower_op(const LP::Sort& op) { return sort_state(op, std::nullopt); }

  StatePtr lower_op(const LP::HashJoin& op) {
    HashJoinState s;
    const LP::OptionalMatch* left_opt = op.left->get_if<LP::OptionalMatch>();
    const LP::OptionalMatch* right_opt = op.right->get_if<LP::OptionalMatch>();
    if (const LP::OptionalMatch* opt = left_opt ? left_opt : right_opt; opt && opt->join_filter)
      s.join_filter = clone_filter_expr(*opt->join_filter);
    if (left_opt) {
      s.null_vars = left_opt->null_vars;
      s.build_plan = left_opt->input.get();
      s.probe_plan = op.right.get();
    } else if (right_opt) {
      s.null_vars = right_opt->null_vars;
      s.build_plan = right_opt->input.get();
      s.probe_plan = op.left.get();
    } else {
      s.build_plan = op.right.get();
      s.probe_plan = op.left.get();
    }
    return make_state(std::move(s));
  }

  StatePtr lower_op(const LP::Project& op) {
    ProjectState s;
    s.items = clone_projection_items(op.items);
    s.is_barrier = op.is_barrier;
    s.names = projection_output_names(s.items);
    s.input = lower(*op.input);
    return make_state(std::move(s));
  }

  StatePtr lower_op(const LP::Aggregate& op) {
    AggregateState s;
    s.group_by = clone_projection_items(op.group_by);
    s.aggregations = clone_aggregations(op.aggregations);
    s.input = lower(*op.input);
    return make_state(std::move(s));
  }

  StatePtr lower_op(const LP::Distinct& op) {
    DistinctState s;
    s.keys = op.keys;
    s.input = lower(*op.input);
    return make_state(std::move(s));
  }

  StatePtr lower_op(const LP::OptionalMatch& op) {
    OptionalMatchState s;
    s.null_vars = op.null_vars;
    s.input = lower(*op.input);
    if (op.join_filter) {
      // With no join above, everything the test reads is bound inside.
      FilterState f;
      f.expression = clone_filter_expr(*op.join_filter);
      f.input = std::move(s.input);
      s.input = make_state(std::move(f));
    }
    return make_state(std::move(s));
  }

  StatePtr lower_op(const LP::Unwind& op) {
    UnwindState s;
    s.variable = op.variable;
    s.expr = clone_expr(*op.expr);
    s.over_range = is_range_call(*s.expr);
    s.input = lower(*op.input);
    return make_state(std::move(s));
  }

  StatePtr lower_op(const LP::CorrelatedIndexSeek& op) {
    CorrelatedIndexSeekState s;
    s.variable = op.variable;
    s.label = op.label;
    s.property = op.property;
    s.key = clone_expr(*op.key);
    s.input = lower(*op.input);
    return make_state(std::move(s));
  }

  StatePtr lower_op(const LP::ProcedureCall& op) {
    ProcedureCallState s;
    s.output_vars = op.output_vars;
    s.rows = op.rows;
    s.input = lower(*op.input);
    return make_state(std::move(s));
  }

  StatePtr lower_op(const LP::WritePart& op) {
    WritePartState s;
    s.part = clone(op.part);
    s.input = lower(*op.input);
    return make_state(std::move(s));
  }

  StatePtr lower_op(const LP::MultiwayJoin& op) {
    MultiwayJoinState s;
    s.closing_src_var = op.closing_src_var;
    s.closing_dst_var = op.closing_dst_var;
    s.closing_rel_var = op.closing_rel_var;
    s.closing_unique_rels = op.closing_unique_rels;
    s.closing_rel_type = op.closing_rel_type;
    s.closing_is_incoming = op.closing_is_incoming;
    s.closing_is_undirected = op.closing_is_undirected;
    s.input = lower(*op.input);
    return make_state(std::move(s));
  }

  // The label tests of an intersection's new node, stacked right above it
  // with other filters or alone, go into the intersection: it drops the
  // neighbours that lack a label before it intersects, as the plain plan
  // tests them before it closes the cycle, instead of making a row for
  // each. The other filters stay above, in their order.
  StatePtr intersect_under_label_tests(const LP::Filter& top) {
    std::vector<const LP::Filter*> chain{&top};
    while (const auto* f = chain.back()->input->get_if<LP::Filter>()) chain.push_back(f);
    const auto* intersect = chain.back()->input->get_if<LP::ExpandIntersect>();
    if (!intersect) return nullptr;
    std::vector<std::string> labels;
    std::vector<const LP::Filter*> rest;
    for (const LP::Filter* f : chain) {
      if (f->expression.kind == FilterKind::HasLabel &&
          f->expression.variable == intersect->dst_var)
        labels.push_back(f->expression.label);
      else
        rest.push_back(f);
    }
    if (labels.empty()) return nullptr;
    return filters_over(intersect_state(*intersect, std::move(labels)), rest);
  }

  // The filters `rest` (listed top first) over `state`, in their order.
  StatePtr filters_over(StatePtr state, const std::vector<const LP::Filter*>& rest) {
    for (auto f = rest.rbegin(); f != rest.rend(); ++f) {
      FilterState s;
      s.expression = clone_filter_expr((*f)->expression);
      s.input = std::move(state);
      state = make_state(std::move(s));
    }
    return state;
  }

  // The tests of every relationship of a variable-length walk, stacked
  // right above it with other filters or alone (the form a property map on
  // the hop takes, all(x IN r WHERE x.key = constant)), go into the walk:
  // it leaves a relationship that fails out of its adjacency and never goes
  // on along it, where the filter would test each whole path built. The
  // same rows: a path passes exactly when each of its relationships does,
  // the zero-length one too. The other filters stay above, in their order.
  StatePtr walk_under_edge_tests(const LP::Filter& top) {
    std::vector<const LP::Filter*> chain{&top};
    while (const auto* f = chain.back()->input->get_if<LP::Filter>()) chain.push_back(f);
    const auto* walk = chain.back()->input->get_if<LP::Expand>();
    if (!walk || !walk->is_var_length) return nullptr;
    std::vector<EdgeTest> tests;
    std::vector<const LP::Filter*> rest;
    for (const LP::Filter* f : chain) {
      if (std::optional<EdgeTest> t = edge_test_of(f->expression, walk->rel_var)) {
        tests.push_back(std::move(*t));
      } else {
        rest.push_back(f);
      }
    }
    if (tests.empty()) return nullptr;
    ExpandState e;
    e.hop = hop_of(*walk);
    e.hop.edge_tests = std::move(tests);
    e.input = lower(*walk->input);
    return filters_over(restricted(make_state(std::move(e)), {&walk->dst_var}), rest);
  }

  StatePtr lower_op(const LP::ExpandIntersect& op) { return intersect_state(op, {}); }

  StatePtr intersect_state(const LP::ExpandIntersect& op, std::vector<std::string> dst_labels) {
    ExpandIntersectState s;
    s.dst_labels = std::move(dst_labels);
    s.src_var = op.src_var;
    s.rel_var = op.rel_var;
    s.dst_var = op.dst_var;
    s.unique_rels = op.unique_rels;
    s.closing_dst_var = op.closing_dst_var;
    s.closing_rel_var = op.closing_rel_var;
    s.closing_unique_rels = op.closing_unique_rels;
    s.rel_type = op.rel_type;
    s.closing_rel_type = op.closing_rel_type;
    s.is_incoming = op.is_incoming;
    s.closing_is_incoming = op.closing_is_incoming;
    s.input = lower(*op.input);
    return make_state(std::move(s));
  }

  // Taken by `lower` before the visit, as a leaf: its input runs whole on
  // the first pull.
  StatePtr lower_op(const LP::OptionalDegree&) { return nullptr; }

  // The leaf kinds are taken by `lower` before the visit.
  template <class Op>
  StatePtr lower_op(const Op&) {
    static_assert(
        !requires(const Op& op) { op.input; }, "every operator with an input has its own rule");
    return nullptr;
  }

  const ScanRestrictions& restrictions_;
  // Restricted names whose scans below the operator being lowered must
  // read every node (see `lower`); with `all_hidden_` none is restricted.
  std::vector<std::string> hidden_;
  bool all_hidden_ = false;
};

}  // namespace

StatePtr lower_plan(const LogicalPlan& plan, const ScanRestrictions& restrictions) {
  install_row_pipeline_hooks();
  return Lowering(restrictions).lower(plan);
}

namespace {

bool names_one_of(const std::vector<std::string>& vars, const std::string& name) {
  return std::find(vars.begin(), vars.end(), name) != vars.end();
}

// The walk down a plan as far as `lower` restricts scans and expansions of
// `vars`, the names an operator binds anew dropped on the way; `answer`
// settles it at an operator, or gives nothing to go on below it.
template <class Answer>
bool restrictions_reach(const LogicalPlan& plan, std::vector<std::string> vars,
                        const Answer& answer) {
  // The operators below which `lower` restricts nothing, or not these names.
  if (plan.kind() == LogicalPlanKind::HashJoin || plan.kind() == LogicalPlanKind::Limit ||
      plan.kind() == LogicalPlanKind::OptionalMatch)
    return false;
  for (const std::string& name : rebound_names(plan))
    vars.erase(std::remove(vars.begin(), vars.end(), name), vars.end());
  if (const std::optional<bool> settled = answer(plan, vars)) return *settled;
  bool reached = false;
  std::visit(
      [&](const auto& op) {
        if constexpr (requires { op.input; })
          reached = op.input && restrictions_reach(*op.input, vars, answer);
      },
      plan.node);
  return reached;
}

}  // namespace

bool restricted_at_every_start(const LogicalPlan& plan, std::vector<std::string> vars) {
  return restrictions_reach(
      plan, std::move(vars),
      [](const LogicalPlan& p, const std::vector<std::string>& names) -> std::optional<bool> {
        if (const auto* scan = p.get_if<LP::LabelScan>())
          return names_one_of(names, scan->variable);
        return std::nullopt;
      });
}

bool restricted_anywhere(const LogicalPlan& plan, std::vector<std::string> vars) {
  return restrictions_reach(
      plan, std::move(vars),
      [](const LogicalPlan& p, const std::vector<std::string>& names) -> std::optional<bool> {
        const auto* scan = p.get_if<LP::LabelScan>();
        const auto* e = p.get_if<LP::Expand>();
        if ((scan && names_one_of(names, scan->variable)) || (e && names_one_of(names, e->dst_var)))
          return true;
        return std::nullopt;
      });
}

bool restricted_by_an_expansion(const LogicalPlan& plan, std::vector<std::string> vars) {
  return restrictions_reach(
      plan, std::move(vars),
      [](const LogicalPlan& p, const std::vector<std::string>& names) -> std::optional<bool> {
        const auto* e = p.get_if<LP::Expand>();
        if (e && names_one_of(names, e->dst_var)) return true;
        return std::nullopt;
      });
}

}  // namespace dadavid::cypher
