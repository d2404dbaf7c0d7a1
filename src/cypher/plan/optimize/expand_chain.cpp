// Reading a chain of hops and walking it from the other end.
#include "cypher/plan/optimize/expand_chain.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace dadavid::cypher {

using LP = LogicalPlan;

// Reads a straight chain of hops down to its scan and rebuilds it from the far end.
// `collect_chain` gathers pointers to the hops, top first, and `reverse_chain_onto` copies them in
// that same order, so the topmost hop becomes the lowest. The pointers lead into the old plan,
// which must stay alive until the rebuild ends. When `collect_chain` returns null, `hops` and
// `filters` may already hold entries and should be discarded. `constant_equality_key` works on a
// single predicate, independently of the chain.
const LP::LabelScan* collect_chain(const LogicalPlan& top, ChainHops& hops,
                                   std::vector<const FilterExpr*>* filters) {
  const LogicalPlan* at = &top;
  while (true) {
    if (const auto* f = at->get_if<LP::Filter>(); f && filters) {
      filters->push_back(&f->expression);
      at = f->input.get();
      continue;
    }
    const auto* e = at->get_if<LP::Expand>();
    if (!e) break;
    if (e->needs_path || e->reachable_only) return nullptr;
    if (!hops.empty() && hops.back()->src_var != e->dst_var) return nullptr;
    hops.push_back(e);
    at = e->input.get();
  }
  const auto* anchor = at->get_if<LP::LabelScan>();
  if (!anchor || hops.empty() || hops.back()->src_var != anchor->variable) return nullptr;
  std::unordered_set<std::string_view> nodes{anchor->variable};
  for (const LP::Expand* h : hops)
    if (!nodes.insert(h->dst_var).second) return nullptr;
  return anchor;
}

PlanPtr reverse_chain_onto(PlanPtr base, const ChainHops& hops,
                           const std::function<PlanPtr(PlanPtr)>& after_hop) {
  const auto in_chain = [&](const std::string& rel) {
    return std::any_of(hops.begin(), hops.end(),
                       [&](const LP::Expand* h) { return !rel.empty() && h->rel_var == rel; });
  };
  std::vector<std::string> placed;
  for (const LP::Expand* h : hops) {
    LP::Expand e;
    e.input = std::move(base);
    e.src_var = h->dst_var;
    e.rel_var = h->rel_var;
    e.dst_var = h->src_var;
    e.rel_type = h->rel_type;
    // A directed hop flips because its ends were swapped: a->b read from b is an incoming hop to
    // a.
    e.is_incoming = h->is_undirected ? h->is_incoming : !h->is_incoming;
    e.is_undirected = h->is_undirected;
    // A variable-length hop walks the same trails from their other end; its
    // list of relationships comes out last walked first, and is bound in the
    // written order again.
    e.min_hops = h->min_hops;
    e.max_hops = h->max_hops;
    e.is_var_length = h->is_var_length;
    e.reversed_walk = h->is_var_length && !h->reversed_walk;
    // The order of the hops is reversed, so the old exclusions between them no longer fit. With r2
    // above r1, r2 is now placed first without r1 in its list, and r1 then has to differ from r2.
    e.unique_rels = placed;
    for (const std::string& r : h->unique_rels)
      if (!in_chain(r)) e.unique_rels.push_back(r);
    placed.push_back(h->rel_var);
    base = make_plan(std::move(e));
    if (after_hop) base = after_hop(std::move(base));
  }
  return base;
}

const std::string* constant_equality_key(const FilterExpr& p, std::string_view variable) {
  if (p.kind != FilterKind::Eq || !p.left || !p.right) return nullptr;
  const auto is_constant = [](const Expr& e) {
    return e.kind() == ExprKind::Literal || e.kind() == ExprKind::Param;
  };
  // Both orders are tried, so 5 = a.x yields the key x just as a.x = 5 does.
  for (auto [side, other] :
       {std::pair{p.left.get(), p.right.get()}, std::pair{p.right.get(), p.left.get()}}) {
    const auto* prop = side->get_if<Expr::Prop>();
    if (prop && prop->variable == variable && !prop->key.empty() && is_constant(*other))
      return &prop->key;
  }
  return nullptr;
}

}  // namespace dadavid::cypher
