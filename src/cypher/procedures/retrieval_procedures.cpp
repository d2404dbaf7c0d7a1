// Argument and configuration readers into the retrieval parameters, and the
// row order of the retrieved nodes.
#include "cypher/procedures/retrieval_procedures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/retrieval/retrieve.h"

namespace dadavid::cypher {

namespace {

// Turns procedure arguments into retrieval parameters, runs a vector or a hybrid search, and
// returns the reached nodes as ordered rows of node id and score. The entry point picks the search
// by name and checks the argument count, which the readers rely on when they index the required
// arguments. Each search reads its settings one after another and stops at the first bad one,
// before the core is called. Both then share the sorter, which differs only in direction, and the
// step that adds the name and columns.
constexpr std::string_view kRetrieveVector = "dadavid.retrieve.vector";
constexpr std::string_view kRetrieveHybrid = "dadavid.retrieve.hybrid";
constexpr std::array<std::string_view, 2> kRetrievalNames = {kRetrieveVector, kRetrieveHybrid};

using Rows = std::vector<std::vector<Value>>;

// Null is the empty vector; integers go through a 64-bit float, like floats,
// to the nearest 32-bit float.
Result<std::vector<float>, std::string> proc_query_vector(std::string_view proc, const Value& v) {
  std::vector<float> out;
  if (v.is_null()) return out;
  if (!v.is_array()) return err(procedure_failed(proc, "query vector must be a list of numbers"));
  out.reserve(v.as_array().size());
  // One element that is not a number, a null included, rejects the whole list, so the vector keeps
  // its full length and no position is dropped.
  for (const Value& x : v.as_array()) {
    if (!x.is_number())
      return err(procedure_failed(proc, "query vector must contain only numbers"));
    out.push_back(static_cast<float>(x.to_double()));
  }
  return out;
}

// The default is 2 hops. The value is capped before it is narrowed to 8 bits: 300 becomes 255,
// where a bare cast would give 44.
Result<uint8_t, std::string> read_hops(std::string_view proc, const Value* config) {
  uint64_t hops = DADAVID_TRY(proc_config_uint(proc, config, "hops", 2));
  return static_cast<uint8_t>(std::min<uint64_t>(hops, 255));
}

// Accepts `rrf` in any mix of ASCII case, such as `RRF` or `Rrf`. The length test comes first, so
// the loop never reads past the end.
bool ascii_rrf(std::string_view s) {
  if (s.size() != 3) return false;
  for (size_t i = 0; i < 3; ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "rrf"[i]) return false;
  }
  return true;
}

// Weights win over `rrfK` when both are usable; a weight that is not a
// number counts as absent.
Result<core::FusionStrategy, std::string> proc_config_fusion(std::string_view proc,
                                                             const Value* config) {
  const Value* v = DADAVID_TRY(proc_config_field(proc, config, "fusion"));
  // An absent or null field and the string `rrf` choose the same strategy with the same constant.
  if (!v) return core::FusionStrategy::rrf(60);
  if (v->is_string() && ascii_rrf(v->as_string())) return core::FusionStrategy::rrf(60);
  if (!v->is_object())
    return err(procedure_failed(proc, "fusion must be the string `rrf` or a map"));
  const Value* vw = v->find("vectorWeight");
  const Value* tw = v->find("textWeight");
  // Both weights are needed. With `vectorWeight` alone and `rrfK` 10, this test fails and the
  // reciprocal form below is used with 10.
  if (vw && tw && vw->is_number() && tw->is_number())
    return core::FusionStrategy::weighted_sum(static_cast<float>(vw->to_double()),
                                              static_cast<float>(tw->to_double()));
  // A value such as -1 or 1.5 is not usable and falls through to the error, instead of taking the
  // default constant.
  if (const Value* k = v->find("rrfK"))
    if (auto n = non_negative_integer(*k))
      return core::FusionStrategy::rrf(static_cast<uint32_t>(*n));
  return err(procedure_failed(
      proc, "fusion map must have `rrfK` or both `vectorWeight` and `textWeight`"));
}

// Nodes with a score first, by score (ascending distances or descending
// fused scores; equal or incomparable scores fall through), then by node id.
Rows sort_retrieval_hits(core::RetrievalResult result, bool ascending) {
  struct Entry {
    uint64_t node;
    bool has_score;
    float score;
  };
  std::vector<Entry> entries;
  entries.reserve(result.nodes.size());
  for (uint64_t node : result.nodes) {
    // A node may be listed without a score. The flag records that, so the 0 put in its place is
    // not read as a real score.
    auto s = result.scores.find(node);
    entries.push_back(
        {node, s != result.scores.end(), s == result.scores.end() ? 0.0f : s->second});
  }
  std::stable_sort(entries.begin(), entries.end(), [ascending](const Entry& a, const Entry& b) {
    // Nodes without a score go last in both directions. With node 5 at 0.2, node 3 at 0.2, node 1
    // at 0.9 and node 8 without a score, ascending gives 3, 5, 1, 8 and descending gives 1, 3, 5,
    // 8.
    if (a.has_score != b.has_score) return a.has_score;
    if (a.has_score) {
      // The two tests mirror each other, so a pair that satisfies neither, such as equal scores,
      // is settled by node id.
      if (ascending ? a.score < b.score : a.score > b.score) return true;
      if (ascending ? b.score < a.score : b.score > a.score) return false;
    }
    return a.node < b.node;
  });
  Rows rows;
  rows.reserve(entries.size());
  // The second cell is null for a node without a score, and also for a score that is not finite.
  for (const Entry& e : entries)
    rows.push_back(
        {Value(e.node), e.has_score ? float_cell(static_cast<double>(e.score)) : Value()});
  return rows;
}

ProcedureResult procedure_rows_node_value(std::string_view proc, Rows rows) {
  ProcedureResult r;
  r.name = std::string(proc);
  r.columns = catalogue_columns(proc);
  r.rows = std::move(rows);
  return r;
}

// Needs at least one argument; the configuration is the second and may be left out.
Result<ProcedureResult, std::string> retrieve_vector(const core::GraphHandle& h,
                                                     std::string_view proc, ProcArgs args) {
  std::vector<float> query = DADAVID_TRY(proc_query_vector(proc, args[0]));
  const Value* config = config_arg(args, 1);
  core::VectorRetrieveParams p;
  p.k = DADAVID_TRY(proc_config_uint(proc, config, "k", 10));
  p.hops = DADAVID_TRY(read_hops(proc, config));
  // Without `maxDistance` the core receives its own constant for no distance limit.
  p.max_distance =
      DADAVID_TRY(proc_config_number(proc, config, "maxDistance", core::kNoDistanceCut));
  p.max_nodes = DADAVID_TRY(proc_config_opt_uint(proc, config, "maxNodes"));
  auto found = core::vector_retrieve(h, query, p);
  if (!found.ok()) return err(proc_retrieval_failure(found.error()));
  // These scores are distances, so the smallest comes first.
  return procedure_rows_node_value(proc, sort_retrieval_hits(std::move(found).value(), true));
}

// Needs at least two arguments, the vector and the text; the configuration is the third. Either
// query may be null.
Result<ProcedureResult, std::string> retrieve_hybrid(const core::GraphHandle& h,
                                                     std::string_view proc, ProcArgs args) {
  std::vector<float> vector = DADAVID_TRY(proc_query_vector(proc, args[0]));
  std::string text;
  // A null text leaves the string empty and is passed on like that; a value of another type is an
  // error.
  if (args[1].is_string()) {
    text = std::string(args[1].as_string());
  } else if (!args[1].is_null()) {
    return err(procedure_failed(proc, "text query argument must be a string"));
  }
  const Value* config = config_arg(args, 2);
  core::HybridParams p;
  p.vector_k = DADAVID_TRY(proc_config_uint(proc, config, "vectorK", 10));
  p.text_k = DADAVID_TRY(proc_config_uint(proc, config, "textK", 10));
  p.text_label = DADAVID_TRY(proc_config_string(proc, config, "textLabel"));
  p.text_property = DADAVID_TRY(proc_config_string(proc, config, "textProperty"));
  p.hops = DADAVID_TRY(read_hops(proc, config));
  p.max_distance =
      DADAVID_TRY(proc_config_number(proc, config, "maxDistance", core::kNoDistanceCut));
  p.max_nodes = DADAVID_TRY(proc_config_opt_uint(proc, config, "maxNodes"));
  p.vector_label = DADAVID_TRY(proc_config_string(proc, config, "vectorLabel"));
  p.fusion = DADAVID_TRY(proc_config_fusion(proc, config));
  auto found = core::hybrid_retrieve(h, vector, text, p);
  if (!found.ok()) return err(proc_retrieval_failure(found.error()));
  // Fused scores are better when larger, so the order is descending.
  return procedure_rows_node_value(proc, sort_retrieval_hits(std::move(found).value(), false));
}

}  // namespace

ProcedureOutcome run_retrieval_procedure(const core::GraphHandle& h, std::string_view name,
                                         ProcArgs args) {
  if (name == kRetrieveVector) {
    // Ensures that `args[0]` exists before `retrieve_vector` reads it.
    if (args.empty() || args.size() > 2)
      return err(wrong_argument_count(name, "1 or 2", args.size()));
    return std::optional<ProcedureResult>{DADAVID_TRY(retrieve_vector(h, name, args))};
  }
  if (name == kRetrieveHybrid) {
    // Ensures that `args[0]` and `args[1]` exist before `retrieve_hybrid` reads them.
    if (args.size() < 2 || args.size() > 3)
      return err(wrong_argument_count(name, "2 or 3", args.size()));
    return std::optional<ProcedureResult>{DADAVID_TRY(retrieve_hybrid(h, name, args))};
  }
  return std::optional<ProcedureResult>{};
}

std::span<const std::string_view> retrieval_procedure_names() {
  return kRetrievalNames;
}

}  // namespace dadavid::cypher
