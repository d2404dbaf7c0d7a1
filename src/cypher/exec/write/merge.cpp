// MERGE: find the pattern's occurrences by a search over stored records,
// else create it.
#include "cypher/exec/write/merge.h"

#include <algorithm>
#include <cmath>

#include "core/algo/node_listing.h"
#include "core/index/encoding.h"
#include "core/index/lookups.h"
#include "core/store/catalog.h"
#include "core/store/reads.h"
#include "cypher/eval/eval_expr.h"
#include "cypher/exec/row/core_text.h"
#include "cypher/exec/write/bound_entity.h"
#include "cypher/exec/write/create.h"
#include "cypher/exec/write/entity_props.h"
#include "cypher/exec/write/set_remove.h"
#include "cypher/value/compare.h"
#include "cypher/value/property_values.h"

namespace dadavid::cypher {
namespace {

// Label or type ids a pattern names; none when some name is not in the
// catalog, so that nothing can match.
using MaybeIdList = std::optional<std::vector<uint32_t>>;

// Every expected key stored with a value `values_equal` finds equal.
bool props_match(const Value& stored, const Value& expected) {
  for (const json::Member& m : expected.as_object()) {
    const Value* v = stored.find(m.key);
    // The comparison has more outcomes than true and false, and anything but a definite True is a
    // mismatch. An empty expectation never enters the loop and passes.
    if (!v || values_equal_truth(*v, m.value) != Truth::True) return false;
  }
  return true;
}

// Values whose index encodings cover every stored value that `values_equal`
// finds equal to `v`, so that looking them up finds all candidates; none
// when no such list exists (lists, maps, long strings, integers beyond 2^53,
// which equal floats they do not encode like). Zero has two float forms.
std::optional<std::vector<Value>> index_probes(const Value& v) {
  using Probes = std::optional<std::vector<Value>>;
  // From 2^53 on, neighbouring integers share a float: 9007199254740993 rounds to
  // 9007199254740992.0. Equality could then hold between values whose encodings differ, and a
  // lookup would miss them.
  constexpr double kExact = 9007199254740992.0;  // 2^53
  switch (v.kind()) {
    case json::Kind::Bool:
      return Probes{{v}};
    case json::Kind::String:
      if (v.as_string().size() > core::kMaxIndexedStringBytes) return Probes{};
      return Probes{{v}};
    case json::Kind::I64:
      if (v.as_i64() < -static_cast<int64_t>(kExact)) return Probes{};
      return Probes{{v}};
    case json::Kind::U64:
      // Both zeros compare equal but differ in their sign bit, so both forms are looked up,
      // whichever one the pattern wrote.
      if (v.as_u64() == 0) return Probes{{Value(0), Value(-0.0)}};
      if (v.as_u64() > static_cast<uint64_t>(kExact)) return Probes{};
      return Probes{{v}};
    case json::Kind::F64:
      if (v.as_f64() == 0) return Probes{{Value(0), Value(-0.0)}};
      // The negated test also turns away NaN, for which each comparison is false, and the
      // infinities. The bound itself is refused here, while the integer 2^53 is still looked up.
      if (!(std::fabs(v.as_f64()) < kExact)) return Probes{};
      return Probes{{v}};
    default:
      return Probes{};
  }
}

// After k steps `nodes` holds k + 1 ids and `used` holds k, and `last` equals the final entry of
// `nodes`. Building the path value and following the next step both depend on these staying
// aligned.
struct Partial {
  Bindings vars;               // the pattern variables matched so far
  std::vector<uint64_t> used;  // relationships of this occurrence
  uint64_t last = 0;
  std::vector<uint64_t> nodes;  // its nodes, in pattern order
};

// `reads` may be null, in which case nothing is counted. The counters cover node and relationship
// records; index lookups and adjacency reads do not show in them.
class Matcher {
 public:
  Matcher(core::GraphWriteTxn& w, MergeReads* reads) : w_(w), reads_(reads) {}

  Result<MaybeIdList, std::string> label_ids(const std::vector<std::string>& labels) {
    std::vector<uint32_t> ids;
    for (const std::string& l : labels) {
      auto id = DADAVID_TRY(core_text(core::get_label_id(s(), w_.txn, l)));
      // One unknown label settles it, because a node must carry all the labels. An empty label
      // list gives an empty id list, not none, and node_matches relies on that difference.
      if (!id) return MaybeIdList{};
      ids.push_back(*id);
    }
    return MaybeIdList{std::move(ids)};
  }

  // All types allowed when no type is written.
  Result<std::optional<MaybeIdList>, std::string> type_ids(
      const std::optional<std::string>& rel_type) {
    // The outer optional being empty means any type will do. A present list that is empty means
    // the opposite: no relationship fits.
    if (!rel_type) return std::optional<MaybeIdList>{};
    std::vector<uint32_t> ids;
    std::string_view rest = *rel_type;
    for (;;) {
      size_t bar = rest.find('|');
      // For "A|B" the first round looks up "A" and cuts two characters; the second finds no bar,
      // looks up the whole rest "B" and stops.
      auto id = DADAVID_TRY(core_text(core::get_type_id(s(), w_.txn, rest.substr(0, bar))));
      // Types are alternatives, so an unknown name is left out and the others can still match,
      // unlike an unknown label.
      if (id) ids.push_back(*id);
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 1);
    }
    return std::optional<MaybeIdList>{MaybeIdList{std::move(ids)}};
  }

  // `labels` none: a label that no node has.
  Result<bool, std::string> node_matches(uint64_t node, const MaybeIdList& labels, bool any_labels,
                                         const Value& expected) {
    // This guard also protects the dereference of `labels` below: when `any_labels` is false the
    // caller must pass a present list, as label_ids does for no labels.
    if (any_labels && !labels) return false;
    auto rec = DADAVID_TRY(core_text(core::get_node_record(s(), w_.txn, node)));
    if (reads_) ++reads_->node_records;
    // An id without a record can satisfy nothing but a pattern that asks for neither labels nor
    // properties.
    if (!rec) return !any_labels && expected.as_object().empty();
    for (uint32_t l : *labels)
      if (std::find(rec->labels.begin(), rec->labels.end(), l) == rec->labels.end()) return false;
    // Returning here saves decoding the property blob when the labels alone decide.
    if (expected.as_object().empty()) return true;
    Value stored = DADAVID_TRY(props_from_blob(rec->props));
    return props_match(stored, expected);
  }

  Result<bool, std::string> edge_matches(uint64_t edge, const Value& expected) {
    // An empty expectation passes whatever is stored: no read.
    if (expected.as_object().empty()) return true;
    auto rec = DADAVID_TRY(core_text(core::get_edge_record(s(), w_.txn, edge)));
    if (reads_) ++reads_->edge_records;
    if (!rec) return false;
    Value stored = DADAVID_TRY(props_from_blob(rec->props));
    return props_match(stored, expected);
  }

  // The first node's candidates before any test: the nodes of the first
  // label holding one expected value (by the index) or all of them; every
  // node without labels.
  Result<std::vector<uint64_t>, std::string> first_candidates(const NodePattern& n,
                                                              const Value& expected) {
    if (n.labels.empty()) return core_text(core::collect_node_ids(s(), w_.txn));
    // The first property whose lookups are all served supplies the candidates. For {tags: [1], id:
    // 5} the list has no probes, so id is tried. The result may be too wide, since other labels
    // and properties are left to node_matches.
    for (const json::Member& m : expected.as_object()) {
      auto probes = index_probes(m.value);
      if (!probes) continue;
      std::vector<uint64_t> out;
      bool served = true;
      for (const Value& probe : *probes) {
        auto found = DADAVID_TRY(
            core_text(core::index_lookup_eq_in(s(), w_.txn, n.labels.front(), m.key, probe)));
        // No result means the index cannot answer, which is different from an empty list of hits.
        // Ids gathered from an earlier probe are given up, as half an answer could hide a match
        // and lead to a needless creation.
        if (!found) {
          served = false;
          break;
        }
        out.insert(out.end(), found->begin(), found->end());
      }
      if (!served) continue;
      if (probes->size() > 1) {
        std::sort(out.begin(), out.end());
        // A node found by both probes must stay one candidate; as two it would become two
        // occurrences and run ON MATCH SET twice.
        out.erase(std::unique(out.begin(), out.end()), out.end());
      }
      return out;
    }
    return core_text(core::scan_label_idx(s(), w_.txn, n.labels.front()));
  }

  Result<std::vector<core::NeighbourEntry>, std::string> neighbours(uint64_t node) {
    return core_text(core::neighbour_ids(s(), w_.txn, node));
  }

 private:
  const core::GraphStorage& s() const { return w_.storage(); }

  core::GraphWriteTxn& w_;
  MergeReads* reads_;
};

// On a shared name the entry of `extra` wins, so variables matched by the pattern take precedence
// over those of the row.
Bindings with_entries(const Bindings& base, const Bindings& extra) {
  Bindings out = base;
  for (const auto& [name, slot] : extra) out.insert_or_assign(name, slot);
  return out;
}

void bind_if_named(Bindings& b, const std::optional<std::string>& var, Slot slot) {
  if (var) b.insert_or_assign(*var, std::move(slot));
}

Result<std::vector<Partial>, std::string> first_partials(core::GraphWriteTxn& w, Matcher& m,
                                                         const NodePattern& n,
                                                         const Bindings& bindings,
                                                         const Value& params) {
  // Evaluated before the bound check, so a null property fails even when the node is already
  // bound. The row's variables are in scope here, not those of this pattern.
  Value expected = DADAVID_TRY(eval_merge_properties(*w.handle, bindings, n.properties, params));
  std::vector<uint64_t> candidates;
  if (auto bound = bound_node_id(bindings, n.variable)) {
    candidates.push_back(*bound);
  } else {
    MaybeIdList labels = DADAVID_TRY(m.label_ids(n.labels));
    // When a written label is unknown the search is skipped. The candidate list stays empty, and
    // execute_merge goes on to create the pattern.
    if (n.labels.empty() || labels) {
      for (uint64_t id : DADAVID_TRY(m.first_candidates(n, expected)))
        if (DADAVID_TRY(m.node_matches(id, labels, !n.labels.empty(), expected)))
          candidates.push_back(id);
    }
  }
  std::vector<Partial> out;
  out.reserve(candidates.size());
  for (uint64_t id : candidates) {
    Partial p;
    bind_if_named(p.vars, n.variable, Slot::node(id));
    p.last = id;
    p.nodes.push_back(id);
    out.push_back(std::move(p));
  }
  return out;
}

// `e` is a neighbour entry of `from`. A self-loop is among them twice, once
// leaving the node and once entering it; an undirected step takes it once,
// as MATCH does, by its leaving entry.
bool direction_fits(const RelationshipPattern& rel, const core::NeighbourEntry& e, uint64_t from) {
  // For a self-loop on node 4 the leaving entry passes by its first half, while the entering one
  // has neighbour 4 and fails both. An entering entry from node 9 passes by the second half.
  if (rel.is_undirected) return e.outgoing || e.neighbour != from;
  return e.outgoing != rel.is_incoming;
}

// Each partial is replaced by all its continuations: one with three fitting neighbours becomes
// three, and one with none disappears. The result can therefore grow or shrink at each step.
Result<std::vector<Partial>, std::string> extend(core::GraphWriteTxn& w, Matcher& m,
                                                 const RelationshipStep& step,
                                                 std::vector<Partial> partials,
                                                 const Bindings& bindings, const Value& params) {
  std::vector<Partial> out;
  if (partials.empty()) return out;
  const RelationshipPattern& rel = step.relationship;
  auto types = DADAVID_TRY(m.type_ids(rel.rel_type));
  MaybeIdList node_labels = DADAVID_TRY(m.label_ids(step.node.labels));
  for (Partial& p : partials) {
    // Property maps are evaluated per partial because they may refer to variables matched earlier
    // in the pattern, whose values differ from one partial to the next.
    Bindings work = with_entries(bindings, p.vars);
    Value rel_expected =
        DADAVID_TRY(eval_merge_properties(*w.handle, work, rel.properties, params));
    Value node_expected =
        DADAVID_TRY(eval_merge_properties(*w.handle, work, step.node.properties, params));
    // The variable may come from the row or from an earlier place in this pattern. In
    // (a)-->(b)-->(a) the last step must therefore arrive back at the node where it began, and its
    // labels and properties are not tested.
    std::optional<uint64_t> fixed = bound_node_id(work, step.node.variable);
    for (const core::NeighbourEntry& e : DADAVID_TRY(m.neighbours(p.last))) {
      if (std::find(p.used.begin(), p.used.end(), e.edge) != p.used.end()) continue;
      if (!direction_fits(rel, e, p.last)) continue;
      // Direction and type are decided from the adjacency entry alone, so unfit neighbours are
      // dropped before any record is read.
      if (types &&
          (!*types || std::find((*types)->begin(), (*types)->end(), e.type) == (*types)->end()))
        continue;
      if (!DADAVID_TRY(m.edge_matches(e.edge, rel_expected))) continue;
      bool target = fixed ? e.neighbour == *fixed
                          : DADAVID_TRY(m.node_matches(e.neighbour, node_labels,
                                                       !step.node.labels.empty(), node_expected));
      if (!target) continue;
      // The partial is copied, not moved, since the remaining neighbours in this loop still extend
      // the same `p`.
      Partial next{p.vars, p.used, e.neighbour, p.nodes};
      next.nodes.push_back(e.neighbour);
      bind_if_named(next.vars, rel.variable, Slot::edge(e.edge));
      bind_if_named(next.vars, step.node.variable, Slot::node(e.neighbour));
      next.used.push_back(e.edge);
      out.push_back(std::move(next));
    }
  }
  return out;
}

}  // namespace

Result<Value, std::string> eval_merge_properties(const core::GraphHandle& graph,
                                                 const Bindings& bindings,
                                                 const std::optional<PropertyMap>& map,
                                                 const Value& params) {
  json::Members members;
  if (map) {
    EvalEnv env{&graph, params};
    members.reserve(map->size());
    for (const PropertyEntry& e : *map) {
      Value v = DADAVID_TRY(eval_expr_bindings(env, bindings, *e.value));
      // Null equals nothing, so a pattern holding it could never match and each run would create
      // another copy. It is therefore an error here, while CREATE leaves such entries out.
      if (v.is_null())
        return err(
            "SemanticError(InvalidArgumentValue): cannot merge using null property value "
            "for '" +
            e.key + "'");
      if (auto fault = check_property_value(e.key, v)) return err(std::move(*fault));
      members.push_back({e.key, std::move(v)});
    }
  }
  return Value::object(std::move(members));
}

Result<bool, std::string> node_matches_pattern(core::GraphWriteTxn& w, uint64_t node,
                                               const std::vector<std::string>& labels,
                                               const Value& expected) {
  // No counters are passed, so these reads do not show up in any MergeReads.
  Matcher m(w, nullptr);
  MaybeIdList ids = DADAVID_TRY(m.label_ids(labels));
  return m.node_matches(node, ids, !labels.empty(), expected);
}

Result<std::vector<Bindings>, std::string> execute_merge(core::GraphWriteTxn& w,
                                                         const MergeStatement& merge,
                                                         const Bindings& bindings,
                                                         const Value& params, MergeReads* reads) {
  Matcher m(w, reads);
  const Pattern& pattern = merge.pattern;
  std::vector<Partial> partials = DADAVID_TRY(first_partials(w, m, pattern.node, bindings, params));
  // Matching is finished before the first SET or creation below, so what ON MATCH SET writes
  // cannot add or remove occurrences of this call.
  for (const RelationshipStep& step : pattern.rels)
    partials = DADAVID_TRY(extend(w, m, step, std::move(partials), bindings, params));

  std::vector<Bindings> out;
  if (!partials.empty()) {
    out.reserve(partials.size());
    for (Partial& p : partials) {
      if (!merge.on_match_set.empty())
        DADAVID_TRY(apply_set_items(w, with_entries(bindings, p.vars), merge.on_match_set, params));
      // The path is read after the SET items ran, so it carries the values they wrote. Those items
      // do not see this pattern's path variable, as it is bound just afterwards.
      if (pattern.path_variable) {
        Value path = DADAVID_TRY(written_path_value(w.storage(), p.nodes, p.used));
        p.vars.insert_or_assign(*pattern.path_variable, Slot(std::move(path)));
      }
      out.push_back(std::move(p.vars));
    }
    return out;
  }
  auto made = create_pattern(w, pattern, bindings, params);
  if (!made.ok()) return err(std::move(made).error());
  if (!merge.on_create_set.empty()) {
    // Here the path variable is already among the new bindings, because create_pattern binds it
    // itself.
    DADAVID_TRY(apply_set_items(w, with_entries(bindings, *made), merge.on_create_set, params));
    if (pattern.path_variable) {
      Slot& path = made->at(*pattern.path_variable);
      // The path bound at creation holds the properties from before ON CREATE SET, so it is read
      // again and replaced. Without SET items it is still current and stays as made.
      path = Slot(DADAVID_TRY(reread_path_value(w.storage(), path.value())));
    }
  }
  out.push_back(std::move(*made));
  return out;
}

}  // namespace dadavid::cypher
