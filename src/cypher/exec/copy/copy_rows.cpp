// Node and relationship rows into the store's batch inserts.
#include "cypher/exec/copy/copy_rows.h"

#include <algorithm>
#include <array>

#include "base/cancel.h"
#include "base/grow.h"
#include "json/writer.h"

namespace dadavid::cypher {
namespace {

// The keys of a row kind that are not properties.
template <size_t N>
using SpecialKeys = std::array<std::string_view, N>;

constexpr SpecialKeys<3> kNodeKeys = {"_id", "_labels", "_label"};
constexpr SpecialKeys<4> kEdgeKeys = {"_from", "_to", "_type", "_etype"};

// Rows stored between two polls of the cancellation hook: a chunk takes
// longer to store than a stop may wait.
constexpr size_t kRowsPerPoll = 1024;

core::CoreResult<void> poll_cancel(size_t row) {
  if (row % kRowsPerPoll == 0 && cancel_requested())
    return err(core::CoreError::invalid_argument(std::string(kCancelledMessage)));
  return {};
}

// Endpoints below this are remembered in a bitmap once asked for; larger
// ones are asked again (the batch's lookup ahead is only an aid).
constexpr core::NodeId kAskedBound = core::NodeId{1} << 28;

// Calls `f(row, special, props)` for every row in file order, `row` being its
// index in the chunk, `special[k]` the row's value of key k (null pointer
// when absent or null) and `props` the map of its other keys that are not
// null; stops at the first failure of `f`. Column rows are planned once:
// the column of each key (of equal names the last, as the row map keeps it,
// though the readers refuse such files) and the property columns in key
// order.
template <size_t N, class F>
core::CoreResult<void> for_each_row(CopyInput& in, const SpecialKeys<N>& keys, F&& f) {
  std::array<const Value*, N> special{};
  if (!in.in_columns()) {
    for (size_t r = 0; r < in.objects.size(); ++r) {
      DADAVID_TRY(poll_cancel(r + 1));
      Value props = std::move(in.objects[r]);
      std::array<Value, N> taken;
      for (size_t k = 0; k < N; ++k) {
        const Value* v = props.find(keys[k]);
        special[k] = nullptr;
        if (!v) continue;
        if (!v->is_null()) {
          taken[k] = *v;
          special[k] = &taken[k];
        }
        props.erase(keys[k]);
      }
      json::drop_null_members(props);
      DADAVID_TRY(f(r, special, props));
    }
    return {};
  }
  const io::RowTable& t = in.table;
  std::array<std::optional<size_t>, N> key_column;
  std::vector<std::pair<std::string_view, size_t>> prop_columns;
  for (size_t c = 0; c < t.names.size(); ++c) {
    auto k = std::find(keys.begin(), keys.end(), t.names[c]);
    if (k != keys.end()) {
      key_column[k - keys.begin()] = c;
      continue;
    }
    prop_columns.emplace_back(t.names[c], c);
  }
  // Sorted by name, the later of equal names first, then only it kept.
  std::stable_sort(prop_columns.begin(), prop_columns.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second > b.second;
  });
  prop_columns.erase(std::unique(prop_columns.begin(), prop_columns.end(),
                                 [](const auto& a, const auto& b) { return a.first == b.first; }),
                     prop_columns.end());
  // Rows without a property share one empty map.
  const Value no_props = Value::empty_object();
  for (size_t r = 0, n = t.row_count(); r < n; ++r) {
    DADAVID_TRY(poll_cancel(r + 1));
    const Value* row = t.row(r);
    for (size_t k = 0; k < N; ++k)
      special[k] = key_column[k] && !row[*key_column[k]].is_null() ? row + *key_column[k] : nullptr;
    json::Members members;
    members.reserve(prop_columns.size());
    for (const auto& [name, c] : prop_columns)
      if (!row[c].is_null()) members.push_back({std::string(name), row[c]});
    DADAVID_TRY(
        f(r, special, members.empty() ? no_props : Value::object_sorted(std::move(members))));
  }
  return {};
}

// A file is of nodes or of relationships by its first row; a later JSON
// Lines row with both endpoint keys would become a node carrying them as
// properties (which no export could then write back), so it fails, naming
// its line. Column files have one set of keys for every row.
core::CoreResult<void> check_no_relationship_rows(const CopyInput& in) {
  if (in.in_columns()) return {};
  for (size_t i = 0; i < in.objects.size(); ++i) {
    const Value& row = in.objects[i];
    if (row.find("_from") && row.find("_to"))
      return err(core::CoreError::io(
          "line " + std::to_string(in.lines[i]) +
          " has '_from' and '_to', the keys of a relationship, but the file's first row has "
          "not both, so the file holds nodes; load nodes and relationships from files of "
          "their own"));
  }
  return {};
}

// A value as a message shows it: its JSON text, cut short when long.
std::string value_text(const Value& v) {
  constexpr size_t kShown = 40;
  std::string text = json::to_json(v);
  if (text.size() <= kShown) return text;
  size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text + "...";
}

// A string split at ':' and ';' without empty pieces, or a list of strings.
// Anything else, or a list holding anything else, fails naming what it
// holds and `key`, its column: a node made without the labels the row
// meant to give would be found by none of them later.
Result<void, std::string> labels_of(std::string_view key, const Value& v,
                                    std::vector<std::string>& out) {
  out.clear();
  if (v.is_string()) {
    std::string_view s = v.as_string();
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
      if (i < s.size() && s[i] != ':' && s[i] != ';') continue;
      if (i > start) out.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
    return {};
  }
  const std::string holds = std::string(key) + " holds ";
  if (!v.is_array()) return err(holds + value_text(v) + ", but labels are text");
  for (const Value& e : v.as_array()) {
    if (!e.is_string()) return err(holds + value_text(e) + " in its list, but labels are text");
    out.emplace_back(e.as_string());
  }
  return {};
}

std::optional<uint64_t> node_id_of(const Value* v) {
  if (!v || !v->is_u64()) return std::nullopt;
  return v->as_u64();
}

// An endpoint of a relationship row: a non-negative integer, translated
// when the map has entries.
Result<core::NodeId, std::string> endpoint(const Value* v, const CopyIdMap& ids, const char* what,
                                           bool mapped_only) {
  auto id = node_id_of(v);
  if (!id) return err(std::string("missing or invalid ") + what + " ID");
  if (!ids.empty()) {
    if (auto mapped = ids.find(*id)) return *mapped;
  }
  if (mapped_only)
    return err(std::string(what) + " node " + std::to_string(*id) +
               " is not among the nodes this import loaded");
  return *id;
}

// The endpoints of the rows up to the first one that names none, for the
// batch to look up in id order before the inserts need them; endpoints an
// earlier chunk asked for are not asked again.
std::vector<core::NodeId> endpoints_ahead(const CopyInput& in, const CopyIdMap& ids,
                                          std::vector<bool>& asked) {
  std::vector<core::NodeId> ends;
  ends.reserve(2 * in.row_count());
  auto ask = [&](core::NodeId id) {
    if (id < kAskedBound) {
      if (id >= asked.size()) asked.resize(std::max<size_t>(id + 1, 2 * asked.size()));
      if (asked[id]) return;
      asked[id] = true;
    }
    ends.push_back(id);
  };
  auto add = [&](const Value* from, const Value* to) {
    auto src = endpoint(from, ids, "_from", false);
    auto dst = endpoint(to, ids, "_to", false);
    if (!src.ok() || !dst.ok()) return false;
    ask(*src);
    ask(*dst);
    return true;
  };
  if (!in.in_columns()) {
    for (const Value& row : in.objects)
      if (!add(row.find("_from"), row.find("_to"))) break;
    return ends;
  }
  const auto& names = in.table.names;
  auto column = [&](std::string_view key) {
    return static_cast<size_t>(names.rend() - std::find(names.rbegin(), names.rend(), key) - 1);
  };
  size_t from = column("_from"), to = column("_to");
  for (size_t r = 0, n = in.table.row_count(); r < n; ++r)
    if (!add(in.table.row(r) + from, in.table.row(r) + to)) break;
  return ends;
}

std::string_view edge_type_of(const Value* type, const Value* etype, const std::string& target) {
  if (type) return type->is_string() ? type->as_string() : std::string_view(target);
  if (etype && etype->is_string()) return etype->as_string();
  return target;
}

}  // namespace

RowPlaces::RowPlaces(std::string path) : path_(std::move(path)) {}

core::CoreError RowPlaces::error(const CopyInput& in, size_t row, std::string_view text) const {
  std::string place = "'" + path_ + "' ";
  if (!in.in_columns())
    place += "line " + std::to_string(in.lines[row]);
  else if (row < in.table.lines.size())
    place += "line " + std::to_string(in.table.lines[row]);
  else
    place += "row " + std::to_string(rows_before_ + row + 1);
  return core::CoreError::io(place + ": " + std::string(text));
}

void RowPlaces::passed(const CopyInput& in) {
  rows_before_ += in.row_count();
}

NodeRows::NodeRows(core::GraphWriteTxn& w, core::NodeBatch batch, const std::string& target,
                   CopyIdMap& ids, RowPlaces places, CopyCaller caller)
    : w_(&w),
      batch_(std::move(batch)),
      default_labels_{target},
      ids_(&ids),
      places_(std::move(places)),
      caller_(caller) {}

core::CoreResult<NodeRows> NodeRows::open(core::GraphWriteTxn& w, const std::string& target,
                                          CopyIdMap& ids, RowPlaces places, CopyCaller caller) {
  core::NodeBatch batch = DADAVID_TRY(core::NodeBatch::open(w.storage(), w.txn));
  return NodeRows(w, std::move(batch), target, ids, std::move(places), caller);
}

// A row whose labels name none gets the target, as one without `_labels`
// does; an export writes every node's labels, none as an empty list or
// text, so under an import such a row is a node without labels.
const std::vector<std::string>& NodeRows::labels_for(const Value* deciding) const {
  if (!deciding || (labels_.empty() && caller_ == CopyCaller::Statement)) return default_labels_;
  return labels_;
}

core::CoreResult<void> NodeRows::add(CopyInput& chunk) {
  DADAVID_TRY(check_no_relationship_rows(chunk));
  reserve_more(w_->delta.new_nodes, chunk.row_count());
  DADAVID_TRY(for_each_row(chunk, kNodeKeys,
                           [&](size_t row, const std::array<const Value*, 3>& special,
                               const Value& props) -> core::CoreResult<void> {
                             auto old_id = node_id_of(special[0]);
                             const Value* deciding = special[1] ? special[1] : special[2];
                             // Most rows name the labels of the row before.
                             if (deciding && !(labels_from_ && *deciding == *labels_from_)) {
                               labels_from_.reset();
                               auto read =
                                   labels_of(kNodeKeys[special[1] ? 1 : 2], *deciding, labels_);
                               if (!read.ok()) return err(places_.error(chunk, row, read.error()));
                               labels_from_ = *deciding;
                             }
                             core::NodeId node =
                                 DADAVID_TRY(batch_.insert(labels_for(deciding), props));
                             if (old_id) ids_->set(*old_id, node);
                             w_->delta.new_nodes.push_back(node);
                             ++count_;
                             return {};
                           }));
  places_.passed(chunk);
  return {};
}

core::CoreResult<uint64_t> NodeRows::finish() {
  DADAVID_TRY(batch_.finish());
  w_->change_count += count_;
  return count_;
}

EdgeRows::EdgeRows(core::GraphWriteTxn& w, core::EdgeBatch batch, const std::string& target,
                   const CopyIdMap& ids, RowPlaces places, bool mapped_endpoints_only)
    : w_(&w),
      batch_(std::move(batch)),
      target_(&target),
      ids_(&ids),
      places_(std::move(places)),
      mapped_endpoints_only_(mapped_endpoints_only) {}

core::CoreResult<EdgeRows> EdgeRows::open(core::GraphWriteTxn& w, const std::string& target,
                                          const CopyIdMap& ids, RowPlaces places,
                                          bool mapped_endpoints_only) {
  core::EdgeBatch batch = DADAVID_TRY(core::EdgeBatch::open(w.storage(), w.txn));
  return EdgeRows(w, std::move(batch), target, ids, std::move(places), mapped_endpoints_only);
}

core::CoreResult<void> EdgeRows::add(CopyInput& chunk) {
  DADAVID_TRY(batch_.look_up_nodes(endpoints_ahead(chunk, *ids_, asked_)));
  reserve_more(w_->delta.added_edges, chunk.row_count());
  reserve_more(w_->delta.new_edges, chunk.row_count());
  DADAVID_TRY(for_each_row(
      chunk, kEdgeKeys,
      [&](size_t row, const std::array<const Value*, 4>& special,
          const Value& props) -> core::CoreResult<void> {
        auto src = endpoint(special[0], *ids_, "_from", mapped_endpoints_only_);
        if (!src.ok()) return err(places_.error(chunk, row, src.error()));
        auto dst = endpoint(special[1], *ids_, "_to", mapped_endpoints_only_);
        if (!dst.ok()) return err(places_.error(chunk, row, dst.error()));
        std::string_view type = edge_type_of(special[2], special[3], *target_);
        auto edge = batch_.insert(*src, *dst, type, props);
        if (!edge.ok()) {
          const core::CoreError& e = edge.error();
          if (e.kind != core::CoreErrorKind::NodeNotFound) return err(e);
          // The source is looked for first.
          const char* end = e.id == *src ? "_from" : "_to";
          return err(places_.error(
              chunk, row,
              std::string(end) + " names node " + std::to_string(e.id) + ", which does not exist"));
        }
        w_->delta.added_edges.emplace_back(*src, *dst);
        w_->delta.new_edges.push_back(*edge);
        ++count_;
        return {};
      }));
  places_.passed(chunk);
  return {};
}

core::CoreResult<uint64_t> EdgeRows::finish() {
  DADAVID_TRY(batch_.finish());
  w_->change_count += count_;
  return count_;
}

}  // namespace dadavid::cypher
