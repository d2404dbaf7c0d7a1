// Release, copy and equality of expression trees, each with an explicit work
// list: a tree may be as deep as the parser allows (and deeper when built by
// hand), and none of these may overflow a stack.
#include "cypher/parser/ast_expr.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

#include "cypher/parser/ast_walk.h"

namespace dadavid::cypher {
namespace {

// A property map with the same keys in the same order and no values yet.
std::optional<PropertyMap> map_shape(const std::optional<PropertyMap>& m) {
  // An absent map and an empty one must stay distinct, because same_map_keys tells them apart.
  if (!m) return std::nullopt;
  std::vector<PropertyEntry> entries;
  entries.reserve(m->size());
  for (const auto& e : m->entries()) entries.push_back(PropertyEntry{e.key, nullptr});
  return PropertyMap::from_distinct(std::move(entries));
}

NodePattern node_shape(const NodePattern& n) {
  return NodePattern{n.variable, n.labels, map_shape(n.properties)};
}

// Used in place of clone(Pattern), which would call clone_expr for each property value and so
// recurse through nested comprehensions. The values left null here become slots that clone_expr
// fills from its work list.
std::unique_ptr<Pattern> pattern_shape(const Pattern& p) {
  auto out = std::make_unique<Pattern>();
  out->node = node_shape(p.node);
  out->rels.reserve(p.rels.size());
  for (const auto& s : p.rels) {
    const auto& r = s.relationship;
    out->rels.push_back(
        RelationshipStep{RelationshipPattern{r.variable, r.rel_type, r.is_incoming, r.is_undirected,
                                             r.range, map_shape(r.properties)},
                         node_shape(s.node)});
  }
  out->path_variable = p.path_variable;
  return out;
}

// The node's own fields, with every child slot empty (lists sized already).
Expr::Node shallow_copy(const Expr& e) {
  // Lists get their final size now, because clone_expr keeps the addresses of the slots and a
  // later resize would move them. For f(a, b) the result is a call with two null arguments.
  return std::visit(
      [](const auto& n) -> Expr::Node {
        using N = std::remove_cvref_t<decltype(n)>;
        if constexpr (std::is_same_v<N, Expr::Agg>) {
          return Expr::Agg{AggregateFunction{n.function.kind, n.function.distinct, nullptr},
                           nullptr};
        } else if constexpr (std::is_same_v<N, Expr::Quantifier>) {
          return Expr::Quantifier{n.kind, n.variable, nullptr, nullptr};
        } else if constexpr (std::is_same_v<N, Expr::FunctionCall>) {
          return Expr::FunctionCall{n.name, std::vector<ExprPtr>(n.args.size())};
        } else if constexpr (std::is_same_v<N, Expr::BinaryOp>) {
          return Expr::BinaryOp{n.op, nullptr, nullptr};
        } else if constexpr (std::is_same_v<N, Expr::IsNull> ||
                             std::is_same_v<N, Expr::IsNotNull> || std::is_same_v<N, Expr::Not>) {
          return N{nullptr};
        } else if constexpr (std::is_same_v<N, Expr::Case>) {
          return Expr::Case{nullptr, std::vector<CaseArm>(n.arms.size()), nullptr};
        } else if constexpr (std::is_same_v<N, Expr::Subscript>) {
          return Expr::Subscript{nullptr, nullptr};
        } else if constexpr (std::is_same_v<N, Expr::Slice>) {
          return Expr::Slice{nullptr, nullptr, nullptr};
        } else if constexpr (std::is_same_v<N, Expr::ListComprehension>) {
          return Expr::ListComprehension{n.variable, nullptr, nullptr, nullptr};
        } else if constexpr (std::is_same_v<N, Expr::PatternComprehension>) {
          return Expr::PatternComprehension{n.pattern ? pattern_shape(*n.pattern) : nullptr,
                                            nullptr, nullptr};
        } else if constexpr (std::is_same_v<N, Expr::Reduce>) {
          return Expr::Reduce{n.accumulator, nullptr, n.variable, nullptr, nullptr};
        } else {
          // A variant that owns an ExprPtr cannot be copied, so a new one that falls through to
          // this branch stops the build until it gets its own.
          return n;  // Prop, Literal, Param, CountStar, HasLabel own no expressions
        }
      },
      e.node);
}

// Compares presence, size and keys but not values, which children_for_compare pairs up later. Keys
// within a map are distinct, so equal sizes and each key of a found in b mean the same key set:
// {x, y} matches {y, x}.
bool same_map_keys(const std::optional<PropertyMap>& a, const std::optional<PropertyMap>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->size() != b->size()) return false;
  for (const auto& e : a->entries())
    if (!std::any_of(b->begin(), b->end(), [&](const PropertyEntry& x) { return x.key == e.key; }))
      return false;
  return true;
}

bool same_node_shape(const NodePattern& a, const NodePattern& b) {
  return a.variable == b.variable && a.labels == b.labels &&
         same_map_keys(a.properties, b.properties);
}

// Leaves out the property values so that operator== on Expr can queue them; operator== on Pattern
// would recurse into them instead. Success also promises children_for_compare the same steps and
// the same maps on both sides.
bool same_pattern_shape(const Pattern& a, const Pattern& b) {
  if (!same_node_shape(a.node, b.node) || a.rels.size() != b.rels.size() ||
      a.path_variable != b.path_variable)
    return false;
  for (size_t i = 0; i < a.rels.size(); ++i) {
    const auto& x = a.rels[i].relationship;
    const auto& y = b.rels[i].relationship;
    if (x.variable != y.variable || x.rel_type != y.rel_type || x.is_incoming != y.is_incoming ||
        x.is_undirected != y.is_undirected || x.range != y.range ||
        !same_map_keys(x.properties, y.properties) ||
        !same_node_shape(a.rels[i].node, b.rels[i].node))
      return false;
  }
  return true;
}

// Everything but the child expressions.
bool shallow_equal(const Expr& a, const Expr& b) {
  // Must come first, as the std::get below throws when b holds another variant.
  if (a.kind() != b.kind()) return false;
  return std::visit(
      [&](const auto& x) -> bool {
        using N = std::remove_cvref_t<decltype(x)>;
        const N& y = std::get<N>(b.node);
        if constexpr (std::is_same_v<N, Expr::Prop>) {
          return x.variable == y.variable && x.key == y.key;
        } else if constexpr (std::is_same_v<N, Expr::Literal>) {
          return same_literal(x.value, y.value);
        } else if constexpr (std::is_same_v<N, Expr::Param>) {
          return x.name == y.name;
        } else if constexpr (std::is_same_v<N, Expr::Agg>) {
          return x.function.kind == y.function.kind &&
                 (is_percentile(x.function.kind) || x.function.distinct == y.function.distinct);
        } else if constexpr (std::is_same_v<N, Expr::Quantifier>) {
          return x.kind == y.kind && x.variable == y.variable;
        } else if constexpr (std::is_same_v<N, Expr::FunctionCall>) {
          // operator== pairs the arguments by index, so the counts have to agree: f(a) and f(a, b)
          // already differ here.
          return x.name == y.name && x.args.size() == y.args.size();
        } else if constexpr (std::is_same_v<N, Expr::BinaryOp>) {
          return x.op == y.op;
        } else if constexpr (std::is_same_v<N, Expr::Case>) {
          return x.arms.size() == y.arms.size();
        } else if constexpr (std::is_same_v<N, Expr::ListComprehension>) {
          return x.variable == y.variable;
        } else if constexpr (std::is_same_v<N, Expr::PatternComprehension>) {
          if (!x.pattern || !y.pattern) return !x.pattern && !y.pattern;
          return same_pattern_shape(*x.pattern, *y.pattern);
        } else if constexpr (std::is_same_v<N, Expr::Reduce>) {
          return x.accumulator == y.accumulator && x.variable == y.variable;
        } else if constexpr (std::is_same_v<N, Expr::HasLabel>) {
          return x.variable == y.variable && x.label == y.label;
        } else {
          return true;
        }
      },
      a.node);
}

// The child slots of a node in walk order; property maps of a pattern
// comprehension are matched by key against `other`'s, so map order does
// not matter for equality.
void children_for_compare(const Expr& e, const Expr* other, std::vector<const ExprPtr*>& out) {
  const auto* pc = e.get_if<Expr::PatternComprehension>();
  if (!pc || !other || !pc->pattern) {
    walk::for_each_child(e, [&](const ExprPtr& c) { out.push_back(&c); });
    return;
  }
  const auto& mine = *pc->pattern;
  // Relies on shallow_equal having accepted the pair: only then is `other` sure to have a pattern,
  // as many steps, and a map wherever this node has one.
  const auto& theirs = *other->get_if<Expr::PatternComprehension>()->pattern;
  // Emits this map's slots in the key order of the other map. Against {a: 1, b: 2}, the map {b: 2,
  // a: 1} yields a and then b, so 1 meets 1 and 2 meets 2.
  auto map = [&](const std::optional<PropertyMap>& m, const std::optional<PropertyMap>& order) {
    if (!m) return;
    for (const auto& e2 : order->entries())
      for (const auto& e1 : m->entries())
        if (e1.key == e2.key) out.push_back(&e1.value);
  };
  // This sequence has to match the order of walk::for_each_child, which supplies the slots of the
  // left side in operator==.
  map(mine.node.properties, theirs.node.properties);
  for (size_t i = 0; i < mine.rels.size(); ++i) {
    map(mine.rels[i].relationship.properties, theirs.rels[i].relationship.properties);
    map(mine.rels[i].node.properties, theirs.rels[i].node.properties);
  }
  out.push_back(&pc->predicate);
  out.push_back(&pc->transform);
}

}  // namespace

Expr::Expr(Node n) : node(std::move(n)) {
  uint32_t tallest = 0;
  walk::for_each_child(*this, [&](const ExprPtr& c) {
    if (c) tallest = std::max(tallest, c->height_);
  });
  // A leaf gets 1, since tallest stays 0. At the top of uint32_t the height stays put instead of
  // wrapping to 0.
  height_ = tallest == std::numeric_limits<uint32_t>::max() ? tallest : tallest + 1;
}

// Children are taken out before a node dies, so no destructor ever recurses.
Expr::~Expr() {
  std::vector<ExprPtr> pending;
  auto take = [&](ExprPtr& c) {
    if (c) pending.push_back(std::move(c));
  };
  walk::for_each_child(*this, take);
  while (!pending.empty()) {
    // e owns the node until the end of this pass. By then take has emptied its slots, so the
    // destructor that runs for it finds no children to release.
    ExprPtr e = std::move(pending.back());
    pending.pop_back();
    walk::for_each_child(*e, take);
  }
}

// Each work item pairs a source node with the slot that will own its copy. That slot lies in the
// local out or in a heap node already made, so its address holds while the tree grows. The height
// is carried over by hand, because the constructor sees only empty slots and would set 1.
ExprPtr clone_expr(const Expr& root) {
  ExprPtr out;
  struct Work {
    const Expr* src;
    ExprPtr* dst;
  };
  std::vector<Work> work{{&root, &out}};
  std::vector<const ExprPtr*> from;
  std::vector<ExprPtr*> to;
  while (!work.empty()) {
    const Work w = work.back();
    work.pop_back();
    *w.dst = std::make_unique<Expr>(shallow_copy(*w.src));
    (*w.dst)->height_ = w.src->height_;
    from.clear();
    to.clear();
    // Both nodes have the same shape, so from[i] and to[i] name the same child position. A child
    // absent in the source leaves its slot null.
    walk::for_each_child(*w.src, [&](const ExprPtr& c) { from.push_back(&c); });
    walk::for_each_child(**w.dst, [&](ExprPtr& c) { to.push_back(&c); });
    for (size_t i = 0; i < from.size(); ++i)
      if (*from[i]) work.push_back(Work{from[i]->get(), to[i]});
  }
  return out;
}

ExprPtr clone_expr(const ExprPtr& e) {
  return e ? clone_expr(*e) : nullptr;
}

std::vector<ExprPtr> clone_exprs(const std::vector<ExprPtr>& list) {
  std::vector<ExprPtr> out;
  out.reserve(list.size());
  for (const auto& e : list) out.push_back(clone_expr(e));
  return out;
}

AggregateFunction clone_aggregate_function(const AggregateFunction& f) {
  return AggregateFunction{f.kind, f.distinct, clone_expr(f.percentile)};
}

bool same_literal(const LiteralValue& a, const LiteralValue& b) {
  // Comparing bits also makes a NaN equal to its own copy, which == on doubles would not.
  if (a.is_f64() && b.is_f64())
    return std::bit_cast<uint64_t>(a.as_f64()) == std::bit_cast<uint64_t>(b.as_f64());
  return a == b;
}

// Works through pairs of nodes that hold the same position in both trees. A pair must pass
// shallow_equal before its children are listed, and the first difference ends the comparison.
bool operator==(const Expr& a, const Expr& b) {
  std::vector<std::pair<const Expr*, const Expr*>> work{{&a, &b}};
  std::vector<const ExprPtr*> xs, ys;
  while (!work.empty()) {
    const auto [x, y] = work.back();
    work.pop_back();
    if (!shallow_equal(*x, *y)) return false;
    xs.clear();
    ys.clear();
    children_for_compare(*x, nullptr, xs);
    children_for_compare(*y, x, ys);
    if (xs.size() != ys.size()) return false;
    for (size_t i = 0; i < xs.size(); ++i) {
      const Expr* cx = xs[i]->get();
      const Expr* cy = ys[i]->get();
      // Only one side has this child, such as the ELSE of a CASE. Two absent children match and
      // are not queued.
      if (!cx != !cy) return false;
      if (cx) work.emplace_back(cx, cy);
    }
  }
  return true;
}

bool same_expr(const ExprPtr& a, const ExprPtr& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

std::vector<const Expr*> all_exprs(const Expr& e) {
  std::vector<const Expr*> out{&e};
  // out is both result and queue, so nodes come level by level: for 1 + 2 * 3 the sum, its two
  // operands, then 2 and 3. An index survives the reallocation push_back may cause, where an
  // iterator would not.
  for (size_t i = 0; i < out.size(); ++i)
    walk::for_each_child(*out[i], [&](const ExprPtr& c) {
      if (c) out.push_back(c.get());
    });
  return out;
}

bool same_exprs(const std::vector<ExprPtr>& a, const std::vector<ExprPtr>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!same_expr(a[i], b[i])) return false;
  return true;
}

// Neither condition nor the left operand of a binary operator may be null; that operand is
// inspected before the operator is tested. `a = b` gives kind Eq with a and b, while `(a < b) < c`
// stays whole as Expr.
WhereClause make_where_clause(ExprPtr condition) {
  if (auto* op = condition->get_if<Expr::BinaryOp>()) {
    const auto* left = op->left->get_if<Expr::BinaryOp>();
    if (is_comparison(op->op) && !(left && is_comparison(left->op))) {
      // The first six kinds mirror Eq to Ge of BinaryOperator, so the ordinal carries over (Lt is
      // 2 in both) and the two lists must change together. The test above matters: And is 6, which
      // would turn into Kind::Expr.
      const auto kind = static_cast<WhereClause::Kind>(op->op);
      return WhereClause{kind, std::move(op->left), std::move(op->right)};
    }
  }
  return WhereClause{WhereClause::Kind::Expr, std::move(condition), nullptr};
}

// right is null for kind Expr, and the ExprPtr overload of clone_expr keeps it null.
WhereClause clone(const WhereClause& w) {
  return WhereClause{w.kind, clone_expr(w.left), clone_expr(w.right)};
}

bool operator==(const WhereClause& a, const WhereClause& b) {
  return a.kind == b.kind && same_expr(a.left, b.left) && same_expr(a.right, b.right);
}

}  // namespace dadavid::cypher
