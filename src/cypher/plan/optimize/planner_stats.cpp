// The store reads behind the optimizer's estimates, remembered per call.
#include "cypher/plan/optimize/planner_stats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/columns/selectivity.h"
#include "core/index/lookups.h"
#include "core/stats/edge_stats.h"
#include "core/store/catalog.h"
#include "cypher/plan/logical/type_alternatives.h"
#include "json/writer.h"

namespace dadavid::cypher {
namespace {

// The catalog id under `prefix` and the count stored for it, in one read
// transaction; a name never created reads as no id and 0.
template <class GetId, class ReadCount>
core::CoreResult<std::pair<std::optional<uint32_t>, uint64_t>> read_named_count(
    const core::GraphStorage& s, std::string_view name, GetId get_id, ReadCount read_count) {
  // Sharing one transaction means the id and its count come from the same committed state.
  core::lmdb::Txn txn = DADAVID_TRY(core::begin_read(s));
  const std::optional<uint32_t> id = DADAVID_TRY(get_id(s, txn, name));
  // An unknown name is a successful result, not a failure: the count estimates then report 0,
  // whereas the fan-out estimates need an id and report nothing.
  if (!id) return std::pair<std::optional<uint32_t>, uint64_t>{std::nullopt, 0};
  const uint64_t count = DADAVID_TRY(read_count(s, txn, *id));
  return std::pair<std::optional<uint32_t>, uint64_t>{id, count};
}

// Layout: one byte for the map, then the three ids at offsets 1, 5 and 9, 13 bytes in all. The
// fixed widths keep different triples apart without separators, and host byte order will do
// because the key is only compared within this object's map.
std::string edge_key(uint8_t which, uint32_t a, uint32_t b, uint32_t c) {
  std::string key(13, '\0');
  key[0] = static_cast<char>(which);
  std::memcpy(key.data() + 1, &a, 4);
  std::memcpy(key.data() + 5, &b, 4);
  std::memcpy(key.data() + 9, &c, 4);
  return key;
}

// Literals as stored property values: a float that is not finite has no
// stored form and reads as null.
json::Value literal_to_property_value(const LiteralValue& v) {
  if (v.is_f64()) return std::isfinite(v.as_f64()) ? v : json::Value();
  if (!v.is_array()) return v;
  json::Items items;
  items.reserve(v.size());
  // Elements are converted one by one, so a list of 1.5 and NaN becomes 1.5 and null.
  for (const json::Value& e : v.as_array()) items.push_back(literal_to_property_value(e));
  return json::Value::array(std::move(items));
}

// `key` points into the filter's expression, so this must not outlive the filter; `value` is held
// by the struct itself.
struct PropertyComparison {
  const std::string* key;
  json::Value value;
  bool property_on_left;
};

// A property read on one side and a literal on the other, in either order.
std::optional<PropertyComparison> split_property_comparison(const FilterExpr& f) {
  // Two properties, two literals or a property inside a larger expression also end without a
  // result, through the last return.
  if (!is_comparison(f.kind) || !f.left || !f.right) return std::nullopt;
  const auto* lp = f.left->get_if<Expr::Prop>();
  const auto* rp = f.right->get_if<Expr::Prop>();
  const auto* ll = f.left->get_if<Expr::Literal>();
  const auto* rl = f.right->get_if<Expr::Literal>();
  if (lp && rl) return PropertyComparison{&lp->key, literal_to_property_value(rl->value), true};
  if (rp && ll) return PropertyComparison{&rp->key, literal_to_property_value(ll->value), false};
  return std::nullopt;
}

}  // namespace

const PlannerStats::NamedCount& PlannerStats::label_entry(std::string_view label) {
  // The entry is inserted before the store is read, so a failed read leaves the default entry
  // behind and later calls return it without trying again.
  auto [it, fresh] = labels_.try_emplace(std::string(label));
  if (!fresh || !graph_) return it->second;
  ++reads_;
  auto r = read_named_count(graph_->store(), label, core::get_label_id, core::read_label_count);
  if (r.ok()) it->second = NamedCount{true, r.value().first, r.value().second};
  return it->second;
}

const PlannerStats::NamedCount& PlannerStats::type_entry(std::string_view type) {
  auto [it, fresh] = types_.try_emplace(std::string(type));
  if (!fresh || !graph_) return it->second;
  ++reads_;
  auto r = read_named_count(graph_->store(), type, core::get_type_id, core::read_type_count);
  if (r.ok()) it->second = NamedCount{true, r.value().first, r.value().second};
  return it->second;
}

std::optional<uint64_t> PlannerStats::label_count_estimate(std::string_view label) {
  if (!graph_) return std::nullopt;
  const NamedCount& e = label_entry(label);
  // A failed read gives no estimate, which differs from the estimate 0 of a label that was never
  // created.
  if (!e.ok) return std::nullopt;
  return e.count;
}

std::optional<uint64_t> PlannerStats::edge_type_count(std::string_view type) {
  if (!graph_) return std::nullopt;
  // A hop of "A|B" walks the relationships of each alternative.
  uint64_t total = 0;
  for (const std::string& alternative : type_alternatives(std::string(type))) {
    const NamedCount& e = type_entry(alternative);
    // One unreadable alternative discards the whole sum, since a partial total would pass for a
    // complete one. With counts 30 and 12, "A|B" gives 42.
    if (!e.ok) return std::nullopt;
    total += e.count;
  }
  return total;
}

std::optional<uint64_t> PlannerStats::node_count_estimate() {
  if (!graph_) return std::nullopt;
  // Two optionals are nested here: the outer one tells whether the read was tried, the inner one
  // whether it succeeded. A failure is thus remembered too.
  if (node_counter_) return *node_counter_;
  ++reads_;
  auto read = [&]() -> core::CoreResult<uint64_t> {
    core::lmdb::Txn txn = DADAVID_TRY(core::begin_read(graph_->store()));
    return core::read_u64_meta(graph_->store(), txn, core::kNextNodeId, "counter must be 8 bytes");
  };
  auto r = read();
  node_counter_ = r.ok() ? std::optional<uint64_t>(r.value()) : std::nullopt;
  return *node_counter_;
}

std::optional<uint64_t> PlannerStats::edge_stats_count(EdgeCountMap which, uint32_t first,
                                                       uint32_t type, uint32_t last,
                                                       uint64_t current_type_count) {
  // A new slot starts out absent, so each early return below leaves that absence remembered for
  // this key.
  auto [slot, fresh] =
      edge_counts_.try_emplace(edge_key(static_cast<uint8_t>(which), first, type, last));
  if (!fresh) return slot->second;
  ++reads_;
  // `graph_` is used without a test: callers must have ruled out null, as both fan-out estimates
  // do.
  core::EdgeStatsCache& cache = *graph_->edge_stats;
  // Held until the return, because `st` refers into the shared cache.
  std::lock_guard lock(cache.mutex);
  if (!cache.stats) return std::nullopt;
  const core::EdgeStats& st = *cache.stats;
  if (st.generation != graph_->snapshot->write_generation.load()) {
    // Stale statistics stay usable until the type has more than doubled;
    // a total of 2^63 or more cannot be doubled and always passes.
    auto t = st.type_edge_counts.find(type);
    // With 100 edges recorded, a current count of 200 still passes and 201 does not. A type
    // missing from the statistics counts as 0, so a single current edge is enough to reject them.
    const uint64_t then = t == st.type_edge_counts.end() ? 0 : t->second;
    if (then < (uint64_t{1} << 63) && 2 * then < current_type_count) return std::nullopt;
  }
  auto find = [](const auto& map, const auto& key) -> std::optional<uint64_t> {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
  };
  switch (which) {
    case EdgeCountMap::Outgoing:
      // `last` plays no part in the one-label lookups but is still in the slot's key, so callers
      // pass the same value, 0, each time.
      slot->second = find(st.source_label_type_counts, core::LabelTypeKey{first, type});
      break;
    case EdgeCountMap::Incoming:
      slot->second = find(st.target_label_type_counts, core::LabelTypeKey{first, type});
      break;
    case EdgeCountMap::Pair:
      slot->second = find(st.label_type_label_counts, core::LabelTypeLabelKey{first, type, last});
      break;
  }
  return slot->second;
}

std::optional<double> PlannerStats::expand_fanout_estimate(std::string_view label,
                                                           std::string_view type,
                                                           bool is_incoming) {
  if (!graph_) return std::nullopt;
  const NamedCount& l = label_entry(label);
  const NamedCount& t = type_entry(type);
  // The zero test also protects the division below.
  if (!l.ok || !t.ok || !l.id || !t.id || l.count == 0) return std::nullopt;
  const auto which = is_incoming ? EdgeCountMap::Incoming : EdgeCountMap::Outgoing;
  const auto edges = edge_stats_count(which, *l.id, *t.id, 0, t.count);
  // A recorded count of zero is treated like a missing one: the caller gets no estimate, not a
  // fan-out of 0.
  if (!edges || *edges == 0) return std::nullopt;
  // 300 matching edges over 100 nodes with the label give 3.0 per node.
  return static_cast<double>(*edges) / static_cast<double>(l.count);
}

std::optional<double> PlannerStats::label_pair_fanout(std::string_view source_label,
                                                      std::string_view type,
                                                      std::string_view target_label,
                                                      bool is_incoming) {
  if (!graph_) return std::nullopt;
  const NamedCount& s = label_entry(source_label);
  const NamedCount& t = type_entry(type);
  if (!s.ok || !t.ok || !s.id || !t.id) return std::nullopt;
  // `s` is still in use while this call may insert another label, so the map must keep its
  // elements in place as it grows.
  const NamedCount& d = label_entry(target_label);
  if (!d.ok || !d.id || s.count == 0) return std::nullopt;
  // The key follows the edge's own direction.
  const uint32_t from = is_incoming ? *d.id : *s.id;
  // For an incoming hop from label id 1 to label id 2 the edge runs from 2 to 1, so the key is (2,
  // type, 1). The divisor below stays the count of the source label in either direction.
  const uint32_t to = is_incoming ? *s.id : *d.id;
  const auto edges = edge_stats_count(EdgeCountMap::Pair, from, *t.id, to, t.count);
  if (!edges || *edges == 0) return std::nullopt;
  return static_cast<double>(*edges) / static_cast<double>(s.count);
}

bool PlannerStats::has_node_prop_index(std::string_view label, std::string_view property) {
  if (!graph_) return false;
  std::string key(label);
  // The zero byte keeps label "ab" with property "c" apart from label "a" with property "bc".
  key += '\0';
  key += property;
  auto [it, fresh] = prop_indexes_.try_emplace(std::move(key), false);
  if (!fresh) return it->second;
  ++reads_;
  auto r = core::node_prop_index_has_entries(graph_->store(), label, property);
  // A failed read counts as no index, and that answer is remembered as well.
  it->second = r.ok() && r.value();
  return it->second;
}

std::optional<double> PlannerStats::predicate_selectivity(const FilterExpr& predicate) {
  if (!graph_) return std::nullopt;
  auto cmp = split_property_comparison(predicate);
  if (!cmp) return std::nullopt;
  const FilterKind k = predicate.kind;
  const bool equality = k == FilterKind::Eq || k == FilterKind::Ne;
  // True when the literal bounds the property from above. `p < 5` compares true with true and `5 >
  // p` false with false, so both are upper bounds; `5 < p` compares true with false and is a lower
  // bound.
  const bool below = (k == FilterKind::Lt || k == FilterKind::Le) == cmp->property_on_left;
  // = and <> share one entry, as do < and <=, because the estimate calls below are not told the
  // difference. The literal's JSON text ends the key, so each distinct text has its own entry.
  std::string key(1, equality ? 'e' : below ? 'u' : 'l');
  key += *cmp->key;
  key += '\0';
  key += json::to_json(cmp->value);
  auto [it, fresh] = selectivities_.try_emplace(std::move(key));
  if (fresh) {
    ++reads_;
    core::CoreResult<std::optional<double>> r =
        equality ? core::estimate_eq_selectivity(*graph_, *cmp->key, cmp->value)
        : below  ? core::estimate_range_selectivity(*graph_, *cmp->key, std::nullopt, cmp->value)
                 : core::estimate_range_selectivity(*graph_, *cmp->key, cmp->value, std::nullopt);
    if (r.ok()) it->second = r.value();
  }
  if (!it->second || k != FilterKind::Ne) return it->second;
  // The entry holds the selectivity of equality, so <> takes the complement after the lookup and
  // never stores it: 0.2 becomes 0.8. The lower clamp keeps an estimate above 1 from turning
  // negative.
  return std::max(0.0, 1.0 - *it->second);
}

// Absent means that nothing was remembered for this node, which differs from a remembered estimate
// of 0.
std::optional<uint64_t> PlannerStats::remembered_estimate(const LogicalPlan* subtree) const {
  auto it = estimates_.find(subtree);
  if (it == estimates_.end()) return std::nullopt;
  return it->second;
}

// The key is the node's address alone, so an entry describes the subtree only while that node is
// alive and unchanged. Remembering it again replaces the old number.
void PlannerStats::remember_estimate(const LogicalPlan* subtree, uint64_t estimate) {
  estimates_[subtree] = estimate;
}

}  // namespace dadavid::cypher
