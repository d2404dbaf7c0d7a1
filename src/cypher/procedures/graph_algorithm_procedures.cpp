// Argument readers and row builders around the graph kernels.
#include "cypher/procedures/graph_algorithm_procedures.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <unordered_map>

#include "core/algo/centralities.h"
#include "core/algo/communities.h"
#include "core/algo/pagerank.h"
#include "core/graphblas/matrices_gate.h"

namespace dadavid::cypher {

namespace {

// Runs the graph analytics procedures: a name is looked up in a fixed table, its arguments are
// counted, and one kernel is run whose result becomes rows sorted by node id. Control goes from
// the entry point to `compute`, which reads the configuration, calls the kernel and turns its map
// or list into rows through `rows_by_node`. Kernels that need matrices or their snapshot go
// through `through_gate`; the others take the graph handle directly. An unknown name gives an
// empty outcome, while a wrong argument count, a bad setting or a kernel error gives a message.
enum class Algo { PageRank, Harmonic, Betweenness, Degree, LabelPropagation, Wcc, Scc };

struct Entry {
  std::string_view name;
  Algo algo;
  bool takes_config;  // "0 or 1" arguments, else none
};

// Two names may share one `Algo`: `dadavid.wcc` and `dadavid.connectedComponents` run the same
// kernel, yet the result carries the name that was called. The array size is explicit, so a new
// entry must raise the 9.
constexpr std::array<Entry, 9> kEntries{{
    {"dadavid.pageRank", Algo::PageRank, true},
    {"dadavid.harmonic", Algo::Harmonic, false},
    {"dadavid.betweenness", Algo::Betweenness, false},
    {"dadavid.degree", Algo::Degree, true},
    {"dadavid.labelPropagation", Algo::LabelPropagation, true},
    {"dadavid.connectedComponents", Algo::Wcc, false},
    {"dadavid.wcc", Algo::Wcc, false},
    {"dadavid.stronglyConnectedComponents", Algo::Scc, false},
    {"dadavid.scc", Algo::Scc, false},
}};

// Built at compile time from `kEntries`, so the published names and the names `find_entry` accepts
// are the same set in the same order.
constexpr std::array<std::string_view, kEntries.size()> kAlgorithmNames = [] {
  std::array<std::string_view, kEntries.size()> names{};
  for (size_t i = 0; i < kEntries.size(); ++i) names[i] = kEntries[i].name;
  return names;
}();

// The pointer refers into the constant table and stays valid for the whole run; null means the
// name is unknown.
const Entry* find_entry(std::string_view name) {
  for (const Entry& e : kEntries)
    if (e.name == name) return &e;
  return nullptr;
}

// Keeps the order it is given, so `pairs` must already ascend by node id. `cell` turns the
// kernel's value into a `Value`, which lets one builder serve scores and integer labels.
template <class Pairs, class Cell>
std::vector<std::vector<Value>> rows_of_sorted(const Pairs& pairs, Cell cell) {
  std::vector<std::vector<Value>> rows;
  rows.reserve(pairs.size());
  for (const auto& [node, v] : pairs) rows.push_back({Value(node), cell(v)});
  return rows;
}

// Maps and lists of (node, value) pairs alike; the kernels that list their
// nodes in dense-index order hand them over sorted already.
template <class Map, class Cell>
std::vector<std::vector<Value>> rows_by_node(const Map& map, Cell cell) {
  auto by_node = [](const auto& a, const auto& b) { return a.first < b.first; };
  using V = std::decay_t<decltype(map.begin()->second)>;
  // A hash map has no useful order, so it skips the check and goes straight to the copy. Other
  // containers are tested first and, when already sorted, are read in place without a copy.
  if constexpr (!std::is_same_v<Map, std::unordered_map<uint64_t, V>>) {
    if (std::is_sorted(map.begin(), map.end(), by_node)) return rows_of_sorted(map, cell);
  }
  // The copy is needed because the input is const and a hash map cannot be sorted. Pairs for nodes
  // 7, 2, 5 come out as 2, 5, 7.
  std::vector<std::pair<uint64_t, V>> pairs(map.begin(), map.end());
  std::sort(pairs.begin(), pairs.end(), by_node);
  return rows_of_sorted(pairs, cell);
}

Value uint_cell(uint64_t v) {
  return Value(v);
}

// An absent or null `direction` means both directions. Letter case is ignored, so `out` and `Out`
// both select `OUT`; a value that is not a string already fails in `proc_config_string`.
Result<core::DegreeDirection, std::string> read_direction(std::string_view proc,
                                                          const Value* config) {
  auto text = DADAVID_TRY(proc_config_string(proc, config, "direction"));
  if (!text) return core::DegreeDirection::Both;
  std::string upper = *text;
  // Only ASCII letters are folded, so the match does not depend on the locale.
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (upper == "IN") return core::DegreeDirection::In;
  if (upper == "OUT") return core::DegreeDirection::Out;
  if (upper == "BOTH") return core::DegreeDirection::Both;
  return err(procedure_failed(proc, "direction must be `IN`, `OUT`, or `BOTH`"));
}

// A map computed on current matrices and their snapshot, under the gate.
template <class Map, class F>
core::CoreResult<Map> through_gate(const core::GraphHandle& h, bool same_index_space, F run) {
  // Filled from inside the callback, because the callback itself can only report success or an
  // error.
  Map out;
  DADAVID_TRY(core::with_current_matrices(
      h, core::MatrixTiers{}, same_index_space,
      [&](const core::GraphMatrices& m, const core::CsrSnapshot& snap) -> core::CoreResult<void> {
        // A failure here leaves only the lambda, not `through_gate`; the kernel's error is handed
        // to the gate as the callback's result.
        out = DADAVID_TRY(run(m, snap));
        return {};
      }));
  return out;
}

// Each case reads its settings before it starts the kernel, so a bad setting is reported without
// any graph work. `config` may be null, which the readers treat as all defaults.
Result<std::vector<std::vector<Value>>, std::string> compute(const core::GraphHandle& h,
                                                             const Entry& e, const Value* config) {
  auto core_fail = [](const core::CoreError& c) { return proc_core_failure(c); };
  switch (e.algo) {
    case Algo::PageRank: {
      uint64_t iterations = DADAVID_TRY(proc_config_uint(e.name, config, "iterations", 20));
      float damping = DADAVID_TRY(proc_config_number(e.name, config, "damping", 0.85f));
      auto ranks = core::page_rank_list(h, static_cast<uint32_t>(iterations), damping);
      if (!ranks.ok()) return err(core_fail(ranks.error()));
      // The score is widened from float to double, so the cell shows the float's exact value:
      // 0.85f would read as about 0.8500000238.
      return rows_by_node(*ranks, [](float s) { return float_cell(static_cast<double>(s)); });
    }
    case Algo::Harmonic:
    case Algo::Betweenness: {
      // The two centralities share one call and differ in the kernel and in the index space flag:
      // false for harmonic, true for betweenness.
      const bool harmonic = e.algo == Algo::Harmonic;
      auto scores = through_gate<core::ScoreMap>(
          h, !harmonic, [&](const core::GraphMatrices& m, const core::CsrSnapshot& snap) {
            return harmonic ? core::harmonic_centrality(m, snap)
                            : core::betweenness_centrality(m, snap);
          });
      if (!scores.ok()) return err(core_fail(scores.error()));
      return rows_by_node(*scores, float_cell);
    }
    case Algo::Degree: {
      core::DegreeDirection dir = DADAVID_TRY(read_direction(e.name, config));
      auto degrees = core::degree_centrality(h, dir);
      if (!degrees.ok()) return err(core_fail(degrees.error()));
      // The column is typed float, its values stay integers.
      return rows_by_node(*degrees, uint_cell);
    }
    case Algo::LabelPropagation: {
      uint64_t rounds = DADAVID_TRY(proc_config_uint(e.name, config, "maxIterations", 20));
      auto labels = core::label_propagation(h, rounds);
      if (!labels.ok()) return err(core_fail(labels.error()));
      return rows_by_node(*labels, uint_cell);
    }
    case Algo::Wcc: {
      auto comps = core::weakly_connected_components(h);
      if (!comps.ok()) return err(core_fail(comps.error()));
      return rows_by_node(*comps, uint_cell);
    }
    case Algo::Scc: {
      auto comps = through_gate<core::LabelMap>(
          h, true, [](const core::GraphMatrices&, const core::CsrSnapshot& snap) {
            // The kernel returns a plain map, so it is wrapped as a success to fit the result that
            // `through_gate` unwraps.
            return core::CoreResult<core::LabelMap>(core::strongly_connected_components(snap));
          });
      if (!comps.ok()) return err(core_fail(comps.error()));
      return rows_by_node(*comps, uint_cell);
    }
  }
  // Each enumerator returns inside the switch; this line gives the function a value on the
  // remaining path.
  return std::vector<std::vector<Value>>{};
}

}  // namespace

ProcedureOutcome run_graph_algorithm_procedure(const core::GraphHandle& h, std::string_view name,
                                               ProcArgs args) {
  const Entry* e = find_entry(name);
  if (!e) return std::optional<ProcedureResult>{};
  // The lookup comes first, so a name from another family is declined whatever its arguments.
  // After that, an entry with a configuration accepts none or one argument, and the others accept
  // none.
  if (e->takes_config ? args.size() > 1 : !args.empty())
    return err(wrong_argument_count(name, e->takes_config ? "0 or 1" : "0", args.size()));
  ProcedureResult r;
  r.name = std::string(name);
  r.columns = catalogue_columns(name);
  // With no arguments `config_arg` gives null, which also covers the algorithms that take no
  // configuration. An error returns here and drops the half-filled result.
  r.rows = DADAVID_TRY(compute(h, *e, config_arg(args, 0)));
  return std::optional<ProcedureResult>{std::move(r)};
}

std::span<const std::string_view> graph_algorithm_procedure_names() {
  return kAlgorithmNames;
}

}  // namespace dadavid::cypher
