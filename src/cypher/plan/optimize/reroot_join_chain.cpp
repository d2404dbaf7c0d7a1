// Step 10: `reroot_join_chain`.
//
//   HashJoin                               Expand(v->w)
//     X (binds v, not w)         =>          Filter v:L
//     Expand(v->w)                             X
//       LabelScan v:L
//
// A join one of whose sides is a pattern chain (filters and hops without
// paths over a scan) that shares exactly its scan variable with the
// other side is removed: the chain's hops start from the other side's rows
// instead of a second scan, and the scan's label becomes a label filter.
// The right side is grafted onto the left first. No estimate is consulted:
// expanding from rows already bound never costs more than scanning and
// joining. Joins with an optional side stay. The names each side binds come
// up with the walk, built once; a barrier's input is left alone, its own
// call having re-rooted its joins.
//
// When the label's scan is grafted onto a chain whose own scan of v has no
// label, the label goes into that scan instead if a seek then answers the
// filter right above it: MATCH (x {k: 1}) MATCH (x:L) reads the index.
//
// A chain may also share only a node above its scan with the other side,
// as in MATCH (x:L {k: $k}) MATCH (p)-[:T]->(x): grafting the other side
// onto the chain would scan every p and walk all of their hops. The chain
// is then turned round onto the other side when that side is the cheaper
// start, the hops below the shared node walked from it down to the scan's
// node, those above it as written:
//
//   HashJoin                               Filter p:M
//     X (binds x, not p, not r)  =>          Expand x<-[r:T]-p
//     Expand p-[r:T]->x                        X
//       LabelScan p:M
//
// The same rows: the chain is a straight path of hops through distinct
// node variables, walked from the shared node with the directions of the
// hops below it turned round (a variable-length hop walks the same trails
// from their other end, its relationships bound in the written order), and
// the joined rows are those of the chain whose shared node is a row of X.
// The scan's label and the chain's filters come back, each where its
// variables are bound. The other side is the cheaper start when it fixes
// the shared node, or every node it starts from, by an equality on a
// constant (a seek or a filter, indexed or not) and the chain's scan has
// none; else when the scan reads
// every node (whose walks hold those through X's nodes); else when its row
// estimate (capped by a Limit) is smaller than the scan's count, not when
// it scans every node itself without a Limit, as the estimate takes such a
// scan for a fixed number of rows. Declined, as for step 5: paths, a chain
// that comes back to a node, and without a graph handle.
#include <algorithm>
#include <utility>

#include "cypher/plan/logical/plan_copy.h"
#include "cypher/plan/optimize/estimate_cardinality.h"
#include "cypher/plan/optimize/expand_chain.h"
#include "cypher/plan/optimize/plan_variables.h"
#include "cypher/plan/optimize/push_down_predicates.h"
#include "cypher/plan/optimize/reanchor_expand_chains.h"
#include "cypher/plan/optimize/rewrite_shapes.h"
#include "cypher/plan/optimize/rewrite_steps.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

// The scan at the bottom of a pattern chain, or null when `chain` is none.
const LP::LabelScan* chain_scan(const LogicalPlan& chain) {
  const LogicalPlan* at = &chain;
  while (true) {
    if (const auto* f = at->get_if<LP::Filter>()) {
      at = f->input.get();
    } else if (const auto* e = at->get_if<LP::Expand>()) {
      if (e->needs_path) return nullptr;
      at = e->input.get();
    } else {
      return at->get_if<LP::LabelScan>();
    }
  }
}

// The chain with its scan replaced by `other` (under a label filter when
// the scan had a label). The filters standing right on the scan test its
// node alone: they go down into `other` as low as pushdown takes them,
// where that node is bound (MATCH (a {k: 1}) MATCH (n)-[*1..2]-(a)-[*1..3]-(m)
// tests a before walking on from it).
PlanPtr reroot_chain_onto(PlanPtr chain, PlanPtr other, const std::string& v,
                          const OptionalText& label) {
  PlanPtr* slot = &chain;
  PlanPtr* scan_filters = nullptr;  // the lowest hop's input: the filters on the scan
  while ((*slot)->kind() != LogicalPlanKind::LabelScan) {
    if ((*slot)->kind() != LogicalPlanKind::Filter)
      scan_filters = nullptr;
    else if (!scan_filters)
      scan_filters = slot;
    slot = single_input(**slot);
  }
  PredicateList on_scan;
  if (scan_filters) {
    for (PlanPtr* at = scan_filters; (*at)->kind() == LogicalPlanKind::Filter;) {
      auto& f = std::get<LP::Filter>((*at)->node);
      on_scan.push_back(ExtractedPredicate{std::move(f.expression), 0, 0});
      PlanPtr below = std::move(f.input);
      *at = std::move(below);
    }
    slot = scan_filters;
  }
  if (label) other = make_plan(LP::Filter{std::move(other), FilterExpr::has_label(v, *label)});
  other = push_down_predicates(std::move(other), on_scan);
  for (ExtractedPredicate& e : on_scan)
    other = make_plan(LP::Filter{std::move(other), std::move(e.predicate)});
  *slot = std::move(other);
  return chain;
}

// Whether the two sides have exactly one name in common, counted over the
// smaller set.
bool shares_exactly_one(const BoundNames& a, const BoundNames& b) {
  const BoundNames& small = a.size() <= b.size() ? a : b;
  const BoundNames& large = a.size() <= b.size() ? b : a;
  size_t common = 0;
  for (const std::string& n : small) common += large.contains(n) ? 1 : 0;
  return common == 1;
}

// Grafts `chain` onto `other` when the shapes allow (`a` and `b` are the
// names the two bind); otherwise hands both back unchanged.
struct RerootAttempt {
  PlanPtr rerooted;  // set when it applied
  PlanPtr other;
  PlanPtr chain;
};

bool label_lets_scan_seek(PlanPtr& other, const std::string& v, const std::string& label,
                          PlannerStats& stats);

RerootAttempt try_reroot_join_side(PlanPtr other, PlanPtr chain, const BoundNames& a,
                                   const BoundNames& b, PlannerStats& stats) {
  const LP::LabelScan* scan = chain_scan(*chain);
  if (!scan || a.empty() || !a.contains(scan->variable) || !b.contains(scan->variable))
    return {nullptr, std::move(other), std::move(chain)};
  if (!shares_exactly_one(a, b)) return {nullptr, std::move(other), std::move(chain)};
  const std::string v = scan->variable;
  OptionalText label = scan->label;
  const bool bare_scan = chain->kind() == LogicalPlanKind::LabelScan;
  if (label && bare_scan && label_lets_scan_seek(other, v, *label, stats)) label.reset();
  return {reroot_chain_onto(std::move(chain), std::move(other), v, label), nullptr, nullptr};
}

// Sets `label` on the unlabelled scan of `v` at the bottom of `other` when
// a seek then answers the filter right above that scan; false leaves
// `other` as it was.
bool label_lets_scan_seek(PlanPtr& other, const std::string& v, const std::string& label,
                          PlannerStats& stats) {
  PlanPtr* above = nullptr;
  PlanPtr* slot = &other;
  while ((*slot)->kind() == LogicalPlanKind::Filter || (*slot)->kind() == LogicalPlanKind::Expand) {
    above = slot;
    slot = single_input(**slot);
  }
  auto* scan = (*slot)->get_if<LP::LabelScan>();
  if (!scan || scan->variable != v || scan->label || !above ||
      (*above)->kind() != LogicalPlanKind::Filter)
    return false;
  scan->label = label;
  *above = select_seeks(std::move(*above), stats);
  if (const auto* f = (*above)->get_if<LP::Filter>()) {
    if (auto* same = f->input->get_if<LP::LabelScan>()) {
      same->label.reset();
      return false;
    }
  }
  return true;
}

// A chain as turning it round reads it, and the node it is turned round at
// (the one the other side binds): `start` counts the hops below it, so the
// far end is at `hops.size()`.
struct TurnableChain {
  ChainHops hops;
  std::vector<const FilterExpr*> filters;  // top first
  const LP::LabelScan* anchor = nullptr;
  size_t start = 0;

  // The node `start` hops up from the anchor.
  const std::string& node(size_t at) const {
    return at == 0 ? anchor->variable : hops[hops.size() - at]->dst_var;
  }
};

// The position of the lowest node of the chain above its anchor that
// `names` binds; none when there is none.
std::optional<size_t> shared_node(const TurnableChain& c, const BoundNames& names) {
  for (size_t at = 1; at <= c.hops.size(); ++at)
    if (names.contains(c.node(at))) return at;
  return std::nullopt;
}

// The rows `plan` gives at most, when a Limit caps them (the estimate
// passes a Limit's input through).
std::optional<uint64_t> limited_rows(const LogicalPlan& plan) {
  if (const auto* l = plan.get_if<LP::Limit>()) return l->count;
  if (const auto* p = plan.get_if<LP::Project>()) return limited_rows(*p->input);
  if (const auto* f = plan.get_if<LP::Filter>()) return limited_rows(*f->input);
  if (const auto* s = plan.get_if<LP::Sort>()) return limited_rows(*s->input);
  if (const auto* d = plan.get_if<LP::Distinct>()) return limited_rows(*d->input);
  return std::nullopt;
}

// Whether `plan` fixes `v` by an equality on a constant: a seek of it, or
// a filter v.key = constant, below hops and joins.
bool fixes_by_equality(const LogicalPlan& plan, const std::string& v) {
  if (const auto* s = plan.get_if<LP::NodeIndexScan>()) return s->variable == v;
  if (const auto* s = plan.get_if<LP::NodeByIdSeek>()) return s->variable == v;
  if (const auto* f = plan.get_if<LP::Filter>())
    return constant_equality_key(f->expression, v) || fixes_by_equality(*f->input, v);
  if (const auto* e = plan.get_if<LP::Expand>()) return fixes_by_equality(*e->input, v);
  if (const auto* m = plan.get_if<LP::MultiwayJoin>()) return fixes_by_equality(*m->input, v);
  if (const auto* j = plan.get_if<LP::HashJoin>())
    return fixes_by_equality(*j->left, v) || fixes_by_equality(*j->right, v);
  return false;
}

bool scans_every_node(const LogicalPlan& plan) {
  if (const auto* s = plan.get_if<LP::LabelScan>()) return !s->label;
  bool found = false;
  std::visit(
      [&](const auto& op) {
        if constexpr (requires { op.input; }) {
          if (op.input) found = scans_every_node(*op.input);
        } else if constexpr (requires { op.left; }) {
          found = scans_every_node(*op.left) || scans_every_node(*op.right);
        }
      },
      plan.node);
  return found;
}

// Whether one of the chain's filters fixes `v` by an equality on a constant.
bool chain_fixes(const TurnableChain& c, const std::string& v) {
  return std::any_of(c.filters.begin(), c.filters.end(),
                     [&](const FilterExpr* p) { return constant_equality_key(*p, v); });
}

// The position of the lowest node above the anchor that the chain's own
// filters fix by an equality on a constant, when they fix no anchor.
std::optional<size_t> fixed_node(const TurnableChain& c) {
  if (chain_fixes(c, c.anchor->variable)) return std::nullopt;
  for (size_t at = 1; at <= c.hops.size(); ++at)
    if (chain_fixes(c, c.node(at))) return at;
  return std::nullopt;
}

// Whether starting from `other`'s rows is cheaper than the chain's scan.
bool turning_round_pays(const LogicalPlan& other, const TurnableChain& c, PlannerStats& stats,
                        const KnownLabels& known) {
  if (!stats.has_graph()) return false;
  // The chain's filters on the shared node move over the other side too.
  const std::string& shared = c.node(c.start);
  const bool f = fixes_by_equality(other, shared) || chain_fixes(c, shared) || starts_fixed(other);
  const bool a = chain_fixes(c, c.anchor->variable);
  if (f != a) return f;
  // An anchor scanning every node starts the walks of every node, which
  // hold those through the other side's nodes: never fewer.
  if (!c.anchor->label) return true;
  std::optional<uint64_t> rows = limited_rows(other);
  // The estimate counts a scan of every node as a fixed guess, which says
  // nothing against a count.
  if (!rows && scans_every_node(other)) return false;
  const std::optional<uint64_t> scanned = stats.label_count_estimate(*c.anchor->label);
  if (!scanned) return false;
  const uint64_t estimate = estimate_cardinality(other, stats, known);
  return std::min(estimate, rows.value_or(estimate)) < *scanned;
}

bool reads_bound_only(const FilterExpr& p, const BoundNames& bound) {
  NameSet reads;
  predicate_variables(p, reads);
  for (std::string_view n : reads)
    if (!bound.contains(std::string(n))) return false;
  return true;
}

// The chain walked from its shared node over `other` (which binds
// `bound`): the hops below that node turned round down to the anchor, then
// the hops above it as they were. The chain's filters that read only names
// of `other` go down into it, as low as pushdown takes them (where a seek
// may answer them now); the others, and the scan's label test, stand over
// the lowest new hop that binds what they read, the lowest old one first.
PlanPtr turn_chain_onto(PlanPtr other, const TurnableChain& c, BoundNames bound,
                        PlannerStats& stats) {
  std::vector<FilterExpr> pending;
  PredicateList into_other;
  for (auto it = c.filters.rbegin(); it != c.filters.rend(); ++it) {
    FilterExpr p = clone_filter_expr(**it);
    if (reads_bound_only(p, bound)) {
      into_other.push_back(ExtractedPredicate{std::move(p), 0, 0});
    } else {
      pending.push_back(std::move(p));
    }
  }
  if (c.anchor->label)
    pending.insert(pending.begin(), FilterExpr::has_label(c.anchor->variable, *c.anchor->label));
  PlanPtr base = push_down_predicates(std::move(other), into_other);
  for (ExtractedPredicate& e : into_other)
    base = make_plan(LP::Filter{std::move(base), std::move(e.predicate)});
  base = select_seeks(std::move(base), stats);

  std::vector<bool> placed(pending.size(), false);
  size_t hops_placed = 0;
  const auto after_hop = [&](PlanPtr plan) {
    const auto& e = std::get<LP::Expand>(plan->node);
    bound.insert(e.rel_var);
    bound.insert(e.dst_var);
    const bool last = ++hops_placed == c.hops.size();
    for (size_t i = 0; i < pending.size(); ++i) {
      if (placed[i]) continue;
      if (!last && !reads_bound_only(pending[i], bound)) continue;
      plan = make_plan(LP::Filter{std::move(plan), std::move(pending[i])});
      placed[i] = true;
    }
    return plan;
  };
  // Hops are listed top first: those above the shared node, then those
  // below it.
  const size_t above = c.hops.size() - c.start;
  const ChainHops below(c.hops.begin() + static_cast<std::ptrdiff_t>(above), c.hops.end());
  PlanPtr plan = reverse_chain_onto(std::move(base), below, after_hop);
  for (size_t i = above; i-- > 0;) {
    const LP::Expand& h = *c.hops[i];
    LP::Expand e{std::move(plan), h.src_var,       h.rel_var,        h.dst_var,      h.rel_type,
                 h.is_incoming,   h.is_undirected, h.min_hops,       h.max_hops,     h.unique_rels,
                 h.needs_path,    h.is_var_length, h.reachable_only, h.reversed_walk};
    plan = after_hop(make_plan(std::move(e)));
  }
  return plan;
}

// Turns `chain` round onto `other` when it shares only a node above its
// anchor with it and that start is cheaper; null leaves both as they were.
PlanPtr try_turn_round(PlanPtr& other, PlanPtr& chain, const BoundNames& a, const BoundNames& b,
                       PlannerStats& stats, const KnownLabels& known) {
  TurnableChain c;
  c.anchor = collect_chain(*chain, c.hops, &c.filters);
  if (!c.anchor) return nullptr;
  const std::optional<size_t> start = shared_node(c, a);
  if (!start || !shares_exactly_one(a, b)) return nullptr;
  c.start = *start;
  if (!turning_round_pays(*other, c, stats, known)) return nullptr;
  PlanPtr turned = turn_chain_onto(std::move(other), c, a, stats);
  chain.reset();
  return turned;
}

// An OPTIONAL MATCH side whose pattern is a straight chain through names
// the mandatory side binds, written from elsewhere, is walked from one of
// them instead (the lowest the mandatory side fixes by an equality, else
// the lowest) when the mandatory side is the cheaper start (as for turning
// a chain round above): the join then reads the bound rows first and
// expands from their nodes alone, since its build side's scans of join
// variables are restricted to them, where the written order scans and
// expands from every node. The optional rows are the same: the chain
// walked from that node, down to its anchor and on to its far end; the
// other shared names it binds itself, and the join keeps the rows where
// they are the bound rows' too. A chain that shares no node with the
// mandatory side starts, as step 5 starts a MATCH's, at the lowest node its
// own filters fix by an equality on a constant when they fix no anchor: its
// rows do not depend on the bound rows, and it is built once.
void turn_optional_chain(LP::OptionalMatch& optional, const LogicalPlan& mandatory,
                         const BoundNames& mandatory_names, PlannerStats& stats,
                         const KnownLabels& known) {
  TurnableChain c;
  c.anchor = collect_chain(*optional.input, c.hops, &c.filters);
  if (!c.anchor || c.hops.empty() || mandatory_names.contains(c.anchor->variable)) return;
  if (std::optional<size_t> shared = shared_node(c, mandatory_names)) {
    // Of several shared nodes, one the mandatory side fixes by an equality
    // starts the fewest walks.
    for (size_t at = *shared; at <= c.hops.size(); ++at) {
      if (mandatory_names.contains(c.node(at)) && fixes_by_equality(mandatory, c.node(at))) {
        shared = at;
        break;
      }
    }
    c.start = *shared;
    if (!turning_round_pays(mandatory, c, stats, known)) return;
  } else if (const std::optional<size_t> fixed = fixed_node(c)) {
    c.start = *fixed;
  } else {
    return;
  }
  const std::string shared = c.node(c.start);
  PlanPtr turned =
      turn_chain_onto(make_plan(LP::LabelScan{shared, std::nullopt}), c, BoundNames{shared}, stats);
  optional.input = std::move(turned);
}

// A MATCH chain through several names the other side of its join binds
// (which grafting and turning round onto that side, for one shared name,
// cannot take) is walked from one of them, as an optional chain is (above),
// when the other side is the cheaper start: the join keeps every shared
// name as a key, runs the other side first and starts the chain only at
// the nodes its rows bind. True when the chain, turned or as it stood,
// should start from the other side's rows.
bool turn_chain_in_join(PlanPtr& chain, const LogicalPlan& other, const BoundNames& other_names,
                        const BoundNames& chain_names, PlannerStats& stats,
                        const KnownLabels& known) {
  if (shares_exactly_one(other_names, chain_names)) return false;
  TurnableChain c;
  c.anchor = collect_chain(*chain, c.hops, &c.filters);
  if (!c.anchor || c.hops.empty()) return false;
  // A chain that starts at a shared name already walks from it; it only
  // needs the other side's rows first.
  if (other_names.contains(c.anchor->variable)) {
    const std::string& anchor = c.anchor->variable;
    return (fixes_by_equality(other, anchor) || starts_fixed(other)) && !chain_fixes(c, anchor) &&
           !starts_fixed(*chain);
  }
  std::optional<size_t> shared = shared_node(c, other_names);
  if (!shared) return false;
  for (size_t at = *shared; at <= c.hops.size(); ++at) {
    if (other_names.contains(c.node(at)) && fixes_by_equality(other, c.node(at))) {
      shared = at;
      break;
    }
  }
  c.start = *shared;
  if (!turning_round_pays(other, c, stats, known)) return false;
  const std::string start = c.node(c.start);
  chain =
      turn_chain_onto(make_plan(LP::LabelScan{start, std::nullopt}), c, BoundNames{start}, stats);
  return true;
}

// Turns one side of an inner join by `turn_chain_in_join`, trying the
// build side first. The turned chain goes to the probe side: the join runs
// its build side, the cheaper start, first, and then scans the probe
// side's start node only where the build rows bind it.
void turn_a_chain_in_join(LP::HashJoin& join, const BoundNames& left_names,
                          const BoundNames& right_names, PlannerStats& stats,
                          const KnownLabels& known) {
  // The build side runs without the statement's write transaction: a
  // side that writes stays the probe.
  if (!plan_has_write_part(*join.left) &&
      turn_chain_in_join(join.right, *join.left, left_names, right_names, stats, known)) {
    std::swap(join.left, join.right);
    return;
  }
  turn_chain_in_join(join.left, *join.right, right_names, left_names, stats, known);
}

// Rewrites `plan` in place and returns the names its rows bind.
BoundNames reroot_in(PlanPtr& plan, PlannerStats& stats, const KnownLabels& known) {
  LogicalPlan& node = *plan;
  switch (node.kind()) {
    case LogicalPlanKind::HashJoin: {
      auto& join = std::get<LP::HashJoin>(node.node);
      BoundNames l = reroot_in(join.left, stats, known);
      BoundNames r = reroot_in(join.right, stats, known);
      const bool left_optional = join.left->kind() == LogicalPlanKind::OptionalMatch;
      const bool right_optional = join.right->kind() == LogicalPlanKind::OptionalMatch;
      if (left_optional && !right_optional) {
        turn_optional_chain(std::get<LP::OptionalMatch>(join.left->node), *join.right, r, stats,
                            known);
      } else if (right_optional && !left_optional) {
        turn_optional_chain(std::get<LP::OptionalMatch>(join.right->node), *join.left, l, stats,
                            known);
      } else if (!left_optional && !right_optional) {
        if (PlanPtr turned = try_turn_round(join.left, join.right, l, r, stats, known)) {
          plan = std::move(turned);
        } else if (PlanPtr turned = try_turn_round(join.right, join.left, r, l, stats, known)) {
          plan = std::move(turned);
        } else {
          RerootAttempt first =
              try_reroot_join_side(std::move(join.left), std::move(join.right), l, r, stats);
          if (first.rerooted) {
            plan = std::move(first.rerooted);
          } else {
            RerootAttempt second =
                try_reroot_join_side(std::move(first.chain), std::move(first.other), r, l, stats);
            if (second.rerooted) {
              plan = std::move(second.rerooted);
            } else {
              join.left = std::move(second.chain);
              join.right = std::move(second.other);
              turn_a_chain_in_join(join, l, r, stats, known);
            }
          }
        }
      }
      // Grafted, turned or not, the rows bind the names of both sides.
      return merge_bound_names(std::move(l), std::move(r));
    }
    case LogicalPlanKind::Unwind:
    case LogicalPlanKind::Expand:
    case LogicalPlanKind::Filter:
    case LogicalPlanKind::Project:
    case LogicalPlanKind::Aggregate:
    case LogicalPlanKind::Sort:
    case LogicalPlanKind::Limit:
    case LogicalPlanKind::OptionalMatch:
    case LogicalPlanKind::Distinct:
    case LogicalPlanKind::WritePart:
      if (!optimized_on_its_own(node))
        return bound_names_over(node, reroot_in(*single_input(node), stats, known));
      return bound_names_over(node, {});
    default:
      // Leaves, and operators whose inputs the step leaves alone.
      return bound_names(node);
  }
}

}  // namespace

PlanPtr reroot_join_chain(PlanPtr plan, PlannerStats& stats, const KnownLabels& known) {
  reroot_in(plan, stats, known);
  return plan;
}

}  // namespace dadavid::cypher
