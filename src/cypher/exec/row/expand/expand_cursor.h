// The working data of an expansion in progress: one input batch, the
// adjacency fetched for it, and where the walk of the current input row
// stands. The expansion operators keep a cursor between pulls and make at
// most one batch of output rows per pull from it; a cursor lives for one
// input batch.
//
// Not here: the walks themselves (expand_pattern.h, expand_chain.h).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cypher/exec/row/expand/adjacency.h"
#include "cypher/parser/ast_expr.h"
#include "cypher/plan/logical/logical_plan.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

// A predicate of one relationship, bound to `variable` while it is
// evaluated; it passes when it is true. It reads nothing else of the row,
// so it holds for a relationship once for every walk.
struct EdgeTest {
  std::string variable;
  std::shared_ptr<const Expr> predicate;
};

// The fields of one Expand: what to follow and what to bind.
struct ExpandHop {
  std::string src_var;
  std::string rel_var;  // empty: the relationship is not bound (pruned by the planner)
  std::string dst_var;
  OptionalText rel_type;  // absent: any type; "A|B": alternatives
  bool is_incoming = false;
  bool is_undirected = false;  // both directions; is_incoming is then ignored
  uint64_t min_hops = 1;
  uint64_t max_hops = 1;  // kUnbounded: no upper bound
  std::vector<std::string> unique_rels;
  bool needs_path = false;  // build "_path_" + dst_var from "_path_" + src_var
  bool is_var_length = false;
  bool reachable_only = false;  // variable length: each reached node once, no relationships
  bool reversed_walk = false;   // variable length: bind the relationships last walked first
  // Tests every relationship a walk takes must pass (a variable-length
  // hop's property map): checked as the adjacency is fetched, so a walk
  // never goes on along a relationship that fails.
  std::vector<EdgeTest> edge_tests;

  bool single_hop() const noexcept { return min_hops == 1 && max_hops == 1; }
};

// How an input row constrains the node a walk may end on.
enum class TargetRule : uint8_t { Any, Node, None };
struct TargetCheck {
  TargetRule rule = TargetRule::Any;
  uint64_t node = 0;
  bool accepts(uint64_t n) const noexcept {
    return rule == TargetRule::Any || (rule == TargetRule::Node && node == n);
  }
};

// One level of a depth-first walk: the node reached and the next of its
// pairs to try.
struct WalkFrame {
  uint64_t node = 0;
  size_t next = 0;
};

// Where the walk of one input row stands.
struct ExpandWalk {
  bool active = false;
  uint64_t source = 0;
  TargetCheck target;
  std::vector<uint64_t> bound_edges;  // relationships of unique_rels bound in the row
  // The path that ended at the source ("_path_" + src_var), with needs_path.
  std::vector<Value> prefix_nodes;
  std::vector<Value> prefix_rels;
  // Single hop: the source's pairs and the next one to try.
  std::span<const HopPair> pairs;
  size_t next_pair = 0;
  // Variable length: paths are walked depth first, one length at a time
  // (all paths of length d, then of d + 1), which gives the breadth-first
  // order of lengths while holding one path per row instead of a frontier.
  bool zero_length_done = false;
  uint64_t depth_limit = 0;
  bool reached_limit = false;  // some path of length depth_limit exists
  std::vector<WalkFrame> stack;
  std::vector<uint64_t> edges;    // the relationships of the current path
  std::vector<Value> path_nodes;  // with needs_path: prefix nodes, then one per hop
  std::vector<Value> path_rels;
  // Reachable only: the nodes the search reached, in breadth-first order,
  // and the next one to emit; `seen` is the search's scratch set.
  std::vector<uint64_t> reached;
  size_t next_reached = 0;
  std::unordered_set<uint64_t> seen;
};

struct ExpandCursor {
  RowBatch rows;
  AdjacencyMap adjacency;
  std::string src_path_name;  // "_path_" + src_var
  std::string dst_path_name;  // "_path_" + dst_var
  size_t row = 0;             // the input row being walked, or the next to start
  ExpandWalk walk;
  // Node and relationship values already made for paths in this batch.
  std::unordered_map<uint64_t, Value> node_values;
  std::unordered_map<uint64_t, Value> edge_values;

  bool done() const noexcept { return row >= rows.size(); }
};

// One hop of a fused chain: single hop, one direction, no path.
struct ExpandStep {
  std::string src_var;
  std::string rel_var;
  std::string dst_var;
  std::vector<std::string> unique_rels;
  OptionalText rel_type;
  bool is_incoming = false;
};

struct ChainCursor {
  RowBatch rows;
  std::vector<AdjacencyMap> levels;  // level i: the pairs of step i per node
  size_t row = 0;
  bool row_active = false;
  // Per step of the current row: its destination rule and the relationships
  // of its unique_rels bound in the input row.
  std::vector<TargetCheck> targets;
  std::vector<std::vector<uint64_t>> bound_edges;
  std::vector<WalkFrame> stack;  // stack[d]: the node at depth d
  std::vector<HopPair> chosen;   // the pair taken at each depth below the top

  bool done() const noexcept { return row >= rows.size(); }
};

}  // namespace dadavid::cypher
