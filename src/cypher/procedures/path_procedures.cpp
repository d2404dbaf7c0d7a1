// Argument readers and row builders around paths, triangle counting and
// label propagation ranked by PageRank.
#include "cypher/procedures/path_procedures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "core/algo/communities.h"
#include "core/algo/pagerank.h"
#include "core/algo/shortest_paths.h"
#include "core/algo/triangles.h"

namespace dadavid::cypher {

namespace {

// Answers the path, triangle and community procedures. The entry point matches the name, checks
// the argument count and hands over to one row builder, which reads its arguments, calls the
// kernels and returns rows or a message. The count check has to come first, because the path
// builder indexes its two arguments without looking at the size. Columns are attached only after
// the rows succeed, and an unknown name gives an empty outcome.
constexpr std::string_view kDijkstra = "dadavid.dijkstra";
constexpr std::string_view kShortestPath = "dadavid.shortestPath";
constexpr std::string_view kTriangleCount = "dadavid.triangleCount";
constexpr std::string_view kCommunities = "dadavid.communities";
constexpr std::array<std::string_view, 4> kPathNames = {kDijkstra, kShortestPath, kTriangleCount,
                                                        kCommunities};

// The two messages separate the kinds of failure: a string is told that an integer is needed,
// while -1, 1.5 and also 3.0 are numbers and fail the second check.
Result<uint64_t, std::string> node_id_arg(std::string_view proc, const Value& v) {
  if (!v.is_number()) return err(procedure_failed(proc, "node id must be an integer"));
  auto id = non_negative_integer(v);
  if (!id) return err(procedure_failed(proc, "node id must be a non-negative integer"));
  return *id;
}

using Rows = std::vector<std::vector<Value>>;

// Requires exactly two arguments, source then target. The weighted form adds a third cell, the
// total, to the step index and node id of the plain form.
Result<Rows, std::string> path_rows(const core::GraphHandle& h, std::string_view proc,
                                    ProcArgs args, bool weighted) {
  uint64_t src = DADAVID_TRY(node_id_arg(proc, args[0]));
  uint64_t dst = DADAVID_TRY(node_id_arg(proc, args[1]));
  Rows rows;
  if (weighted) {
    auto path = core::weighted_shortest_path(h, src, dst);
    if (!path.ok()) return err(proc_core_failure(path.error()));
    // Finding no path is a success with no rows, not an error.
    if (!*path) return rows;
    const auto& [nodes, total] = **path;
    // One row per node, with the step counted from 0 and the total of the whole path repeated on
    // each row. Nodes 4, 9, 2 with total 5.5 give (0, 4, 5.5), (1, 9, 5.5), (2, 2, 5.5).
    for (size_t i = 0; i < nodes.size(); ++i)
      rows.push_back({Value(uint64_t{i}), Value(nodes[i]), float_cell(total)});
    return rows;
  }
  auto path = core::shortest_path(h, src, dst);
  if (!path.ok()) return err(proc_core_failure(path.error()));
  if (!*path) return rows;
  // The first dereference opens the result, the second the optional path inside it.
  for (size_t i = 0; i < (*path)->size(); ++i)
    rows.push_back({Value(uint64_t{i}), Value((**path)[i])});
  return rows;
}

using NameTriple = std::array<std::optional<std::string>, 3>;

// Reads a list by position into three slots, and a slot without a string stays empty. An absent
// field leaves all three empty, and a shorter list leaves the last ones empty.
Result<NameTriple, std::string> string_triple(std::string_view proc, const Value* config,
                                              std::string_view key) {
  NameTriple out;
  const Value* v = DADAVID_TRY(proc_config_field(proc, config, key));
  if (!v) return out;
  const std::string quoted = "`" + std::string(key) + "` ";
  if (!v->is_array()) return err(procedure_failed(proc, quoted + "must be a list of strings"));
  const auto& items = v->as_array();
  if (items.size() > 3) return err(procedure_failed(proc, quoted + "accepts at most 3 entries"));
  for (size_t i = 0; i < items.size(); ++i) {
    // A null skips its slot without shifting the later ones: [null, "B"] leaves slot 0 empty and
    // puts "B" in slot 1.
    if (items[i].is_null()) continue;
    if (!items[i].is_string())
      return err(procedure_failed(proc, quoted + "entries must be strings or null"));
    out[i] = std::string(items[i].as_string());
  }
  return out;
}

Result<Rows, std::string> triangle_rows(const core::GraphHandle& h, std::string_view proc,
                                        const Value* config) {
  NameTriple types = DADAVID_TRY(string_triple(proc, config, "relTypes"));
  NameTriple labels = DADAVID_TRY(string_triple(proc, config, "labels"));
  // The fields are filled by position, three relationship types and then three labels, so this
  // order must follow the declaration of `TriangleSpec`.
  core::TriangleSpec spec{types[0], types[1], types[2], labels[0], labels[1], labels[2]};
  auto count = core::count_triangles(h, spec);
  if (!count.ok()) return err(proc_core_failure(count.error()));
  return Rows{{Value(*count)}};
}

// Groups nodes by their propagated label and ranks each group by PageRank. `maxIterations` limits
// only the label propagation; PageRank runs with the fixed settings below.
Result<Rows, std::string> community_rows(const core::GraphHandle& h, std::string_view proc,
                                         const Value* config) {
  uint64_t rounds = DADAVID_TRY(proc_config_uint(proc, config, "maxIterations", 20));
  auto top = DADAVID_TRY(proc_config_opt_uint(proc, config, "topPerCommunity"));
  auto labels = core::label_propagation(h, rounds);
  if (!labels.ok()) return err(proc_core_failure(labels.error()));
  auto ranks = core::page_rank(h, 20, 0.85f);
  if (!ranks.ok()) return err(proc_core_failure(ranks.error()));
  struct Member {
    uint64_t node;
    float score;
  };
  // An ordered map, so the communities come out in ascending id order.
  std::map<uint64_t, std::vector<Member>> groups;
  for (const auto& [node, community] : *labels) {
    auto r = ranks->find(node);
    // A node that has a label but no rank is kept, with score 0.
    groups[community].push_back({node, r == ranks->end() ? 0.0f : r->second});
  }
  Rows rows;
  for (auto& [community, members] : groups) {
    // Highest score first; ties and scores that do not compare by node id.
    std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
      if (a.score > b.score) return true;
      if (a.score < b.score) return false;
      return a.node < b.node;
    });
    // Without `topPerCommunity` the whole group is kept. A limit of 2 on five members keeps 2, a
    // limit of 9 keeps all 5, and an explicit 0 yields no rows.
    const size_t keep = top ? std::min<uint64_t>(*top, members.size()) : members.size();
    // The third cell is the rank within the community and starts at 1, unlike the path index,
    // which starts at 0.
    for (size_t i = 0; i < keep; ++i)
      rows.push_back({Value(community), Value(members[i].node), Value(uint64_t{i + 1})});
  }
  return rows;
}

}  // namespace

ProcedureOutcome run_path_procedure(const core::GraphHandle& h, std::string_view name,
                                    ProcArgs args) {
  ProcedureResult r;
  r.name = std::string(name);
  if (name == kDijkstra || name == kShortestPath) {
    // Protects `args[0]` and `args[1]` in `path_rows`.
    if (args.size() != 2) return err(wrong_argument_count(name, "2", args.size()));
    const bool weighted = name == kDijkstra;
    r.rows = DADAVID_TRY(path_rows(h, name, args, weighted));
  } else if (name == kTriangleCount) {
    if (args.size() > 1) return err(wrong_argument_count(name, "0 or 1", args.size()));
    r.rows = DADAVID_TRY(triangle_rows(h, name, config_arg(args, 0)));
  } else if (name == kCommunities) {
    if (args.size() > 1) return err(wrong_argument_count(name, "0 or 1", args.size()));
    r.rows = DADAVID_TRY(community_rows(h, name, config_arg(args, 0)));
  } else {
    // Declining is a success with an empty value, which lets the dispatcher try the next family.
    return std::optional<ProcedureResult>{};
  }
  r.columns = catalogue_columns(name);
  return std::optional<ProcedureResult>{std::move(r)};
}

std::span<const std::string_view> path_procedure_names() {
  return kPathNames;
}

}  // namespace dadavid::cypher
