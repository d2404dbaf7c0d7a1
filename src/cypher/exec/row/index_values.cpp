// Index keys, candidate values and the re-checks of the seeks.
#include "cypher/exec/row/index_values.h"

#include <cmath>

#include "core/algo/node_listing.h"
#include "core/columns/column_reads.h"
#include "core/store/reads.h"
#include "core/store/records.h"
#include "cypher/exec/row/core_text.h"
#include "cypher/value/runtime_value.h"

namespace dadavid::cypher {
namespace {

// Reads the nodes one at a time under a single read transaction. The result can be shorter than
// `ids`, so each value travels with its own id and a position in the result says nothing about the
// position in `ids`.
Result<std::vector<Candidate>, std::string> candidates_one_by_one(const core::GraphHandle& graph,
                                                                  const std::vector<uint64_t>& ids,
                                                                  std::string_view property) {
  core::GraphReadTxn r = DADAVID_TRY(core_text(core::GraphReadTxn::begin(graph)));
  std::vector<Candidate> out;
  for (uint64_t id : ids) {
    auto props = DADAVID_TRY(core_text(core::read_node_props(graph.store(), r.txn, id)));
    if (!props) continue;  // deleted since the index was read
    if (const Value* v = props->find(property)) out.push_back({id, *v});
  }
  return out;
}

}  // namespace

std::optional<IndexScalar> index_scalar_of_value(const Value& v) {
  if (v.is_bool()) return IndexScalar(v.as_bool());
  // Integers must be tried before the general number case: as a double, 9007199254740993 would
  // round to 9007199254740992 and give the key of another integer.
  if (auto i = read_i64(v)) return IndexScalar(*i);
  if (v.is_number()) return IndexScalar(v.to_double());
  if (v.is_string()) return IndexScalar(std::string(v.as_string()));
  return std::nullopt;
}

Result<std::vector<Candidate>, std::string> fetch_candidate_values(const core::GraphHandle& graph,
                                                                   const std::vector<uint64_t>& ids,
                                                                   std::string_view property) {
  auto values = core::gather_node_property(graph, ids, property);
  if (!values.ok()) {
    // Only a missing node is worth a second attempt, since the slower reads can skip it; every
    // other failure ends the call here.
    if (values.error().kind != core::CoreErrorKind::NodeNotFound)
      return err(values.error().message());
    return candidates_one_by_one(graph, ids, property);
  }
  std::vector<Candidate> out;
  // The shorter length bounds the loop, so neither vector is indexed past its end.
  const size_t n = std::min(ids.size(), values->size());
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back({ids[i], std::move((*values)[i])});
  return out;
}

Result<std::vector<uint64_t>, std::string> equal_nodes_by_scan(const core::GraphHandle& graph,
                                                               std::string_view label,
                                                               std::string_view property,
                                                               const Value& sought) {
  const std::vector<uint64_t> ids =
      DADAVID_TRY(core_text(label.empty() ? core::all_node_ids(graph.store())
                                          : core::nodes_with_label(graph.store(), label)));
  std::vector<Candidate> candidates = DADAVID_TRY(fetch_candidate_values(graph, ids, property));
  std::vector<uint64_t> kept;
  // The comparison yields a truth value with more outcomes than true and false; only a definite
  // True keeps the node.
  for (const Candidate& c : candidates)
    if (values_equal_truth(c.value, sought) == Truth::True) kept.push_back(c.id);
  return kept;
}

bool index_value_equals(const Value& a, const Value& b) {
  if (a.is_number() && b.is_number()) {
    auto ia = read_i64(a), ib = read_i64(b);
    // Two integers are compared without conversion, as 9007199254740992 and 9007199254740993
    // become the same double.
    if (ia && ib) return *ia == *ib;
    // Reached when at least one side has no signed 64-bit reading, so 2 against 2.5 compares 2.0
    // with 2.5 and fails.
    return a.to_double() == b.to_double();
  }
  // Mixed pairs, such as a number and a string, also end up here.
  return structurally_equal(a, b);
}

Ordering index_value_compare(const Value& a, const Value& b) {
  if (a.is_number() && b.is_number()) {
    auto ia = read_i64(a), ib = read_i64(b);
    if (ia && ib)
      return *ia < *ib ? Ordering::Less : *ia > *ib ? Ordering::Greater : Ordering::Equal;
    const double x = a.to_double(), y = b.to_double();
    // Both `<` and `>` are false for NaN, so without this test the next line would report Equal.
    if (std::isnan(x) || std::isnan(y)) return Ordering::Incomparable;
    return x < y ? Ordering::Less : x > y ? Ordering::Greater : Ordering::Equal;
  }
  return compare_values(a, b);
}

}  // namespace dadavid::cypher
