// The HashJoin operator. On the first pull the build side runs to completion
// as a nested pipeline (with no write to hand; inside a write statement it
// reads through the statement's transaction, as every read does) and its
// rows are hashed on the variables both sides bind; the probe side is then
// lowered, with every label scan of a join variable restricted to the nodes
// the build side bound to it, and streamed. Each probe row is joined with the
// build rows of its key, in build order; two rows join when the key texts
// of every join variable are equal (a node joins the same node, 2 joins
// 2.0). Without a common variable the join is a cross product.
//
// The left outer form (one side an OPTIONAL MATCH, whose input is built)
// produces a probe row without partner once, its optional variables null;
// its probe side is never restricted, since every probe row must appear.
// In a read-only run the outer form reads its probe side first instead, up
// to 65,536 rows: when the side ends there, the build side's label scans of
// join variables are restricted to the nodes those probe rows bind (a build
// row of any other node joins no probe row, and unmatched build rows are
// never emitted), so `MATCH (x {k: $v}) OPTIONAL MATCH (x)<-[:T]-(p)` expands
// from x alone instead of from every node. The buffered rows are then
// joined first, in their order; a longer probe side builds unrestricted. A
// probe side's error waits until the build side has run, so the build
// side's error still comes first, as when it was built before.
// A probe row that lacks a key variable never joins, outer form included.
// A probe side that writes runs to its end before the build side, so the
// build side reads what it wrote.
// With a join filter (the OPTIONAL MATCH's WHERE that reads the probe
// side's variables) a joined row is kept only when it passes, and the
// probe row gets its nulls when none of its partners did.
//
// The join makes at most 256 rows per pull from the probe batch at hand,
// so a probe row matching many build rows never fills a buffer.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cypher/exec/row/lower.h"
#include "cypher/exec/row/next_batch.h"
#include "cypher/exec/row/ops/ops.h"
#include "cypher/exec/row/predicate.h"
#include "cypher/exec/row/projection.h"
#include "cypher/exec/row/row_names.h"
#include "cypher/exec/row/run_pipeline.h"
#include "cypher/value/keys.h"

namespace dadavid::cypher {
namespace {

// The key texts of the join variables of a row, each preceded by its
// length when there are several, so that no two lists share one text. Reads each name as `row_get`
// does, through one cached slot index per name.
class JoinKeys {
 public:
  explicit JoinKeys(const std::vector<std::string>& names) : names_(names.begin(), names.end()) {}

  // False when the row does not hold one of the names (missing or unbound).
  bool of(const Row& row, std::string& key) {
    key.clear();
    if (names_.size() == 1) {
      const Slot* s = names_[0].get(row);
      if (s) append_slot_key(key, s);
      return s != nullptr;
    }
    for (NameSlot& name : names_) {
      const Slot* s = name.get(row);
      if (!s) return false;
      scratch_.clear();
      append_slot_key(scratch_, s);
      key += std::to_string(scratch_.size());
      key += ':';
      key += scratch_;
    }
    return true;
  }

 private:
  std::vector<NameSlot> names_;
  std::string scratch_;
};

// Copies every bound slot and extra entry of `source` into `target`, the
// source's replacing the target's under the same name.
void merge_row_bindings(Row& target, const Row& source) {
  if (target.schema == source.schema) {
    for (uint32_t i = 0; i < source.slots.size(); ++i)
      if (source.slots[i].bound()) row_slot_store(target.slots, i, clone_slot(source.slots[i]));
  } else if (source.schema) {
    for (size_t i = 0; i < source.slots.size(); ++i)
      if (source.slots[i].bound())
        row_set(target, source.schema->names[i], clone_slot(source.slots[i]));
  }
  for (const ExtraEntry& e : source.extras) row_set(target, e.name, clone_slot(e.slot));
}

// Binds each name the row does not hold to null; bound names keep their
// values.
void fill_null_vars(Row& row, const std::vector<std::string>& names) {
  for (const std::string& name : names)
    if (!row_get(row, name)) row_set(row, name, Slot(Value()));
}

// The build rows grouped by key, each group's rows together in build
// order, found through an open-addressing table of key hashes: a lookup
// reads one entry of a flat array and compares one key, where a map of
// nodes would chase a pointer per step.
class BuildTable {
 public:
  // Rows without a key are released: they never join.
  void build(RowBatch rows, JoinKeys& keys) {
    size_t capacity = 16;
    while (capacity < 2 * rows.size()) capacity *= 2;
    entries_.assign(capacity, Entry{});
    std::vector<uint32_t> group_of(rows.size(), kNone);
    std::vector<uint32_t> sizes;
    std::string key;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (!keys.of(rows[i], key)) continue;
      const uint64_t hash = std::hash<std::string_view>{}(key);
      Entry& e = entries_[position(hash, key)];
      if (e.group == kNone) {
        e = Entry{hash, static_cast<uint32_t>(keys_.size())};
        keys_.push_back(key);
        sizes.push_back(0);
      }
      group_of[i] = e.group;
      ++sizes[e.group];
    }
    begin_.assign(sizes.size() + 1, 0);
    for (size_t g = 0; g < sizes.size(); ++g) begin_[g + 1] = begin_[g] + sizes[g];
    std::vector<uint32_t> fill(begin_.begin(), begin_.end() - 1);
    rows_.resize(begin_.back());
    for (size_t i = 0; i < rows.size(); ++i)
      if (group_of[i] != kNone) rows_[fill[group_of[i]]++] = std::move(rows[i]);
  }

  // The build rows of `key`, in build order; empty when none has it.
  std::span<const Row> find(const std::string& key) const {
    if (entries_.empty()) return {};
    const Entry& e = entries_[position(std::hash<std::string_view>{}(key), key)];
    if (e.group == kNone) return {};
    return std::span<const Row>(rows_).subspan(begin_[e.group],
                                               begin_[e.group + 1] - begin_[e.group]);
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Entry {
    uint64_t hash = 0;
    uint32_t group = kNone;
  };

  // The position of the entry holding `key`, or of the empty entry where
  // it would go.
  size_t position(uint64_t hash, const std::string& key) const {
    const size_t mask = entries_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Entry& e = entries_[i];
      if (e.group == kNone || (e.hash == hash && keys_[e.group] == key)) return i;
    }
  }

  std::vector<Entry> entries_;  // at least twice as many as keys: never full
  std::vector<std::string> keys_;
  std::vector<uint32_t> begin_;  // per group, into rows_; one more at the end
  std::vector<Row> rows_;
};

struct JoinRunner final : HashJoinProbe {
  std::vector<std::string> key_vars;  // empty: the cross product
  BuildTable build_table;
  RowBatch build_rows;  // the cross product's build side
  StatePtr probe_state;
  // Probe batches read before the build (the outer form), joined first.
  std::vector<RowBatch> read_ahead;
  size_t next_read_ahead = 0;

  // The probe batch being joined: the row at `probe_row`, its partners and
  // the next of them to join.
  RowBatch probe_batch;
  size_t probe_row = 0;
  bool row_started = false;
  std::span<const Row> partners;
  size_t next_partner = 0;

  std::optional<WhereClause> join_filter;
  bool partner_passed = false;  // the current probe row's, with a join filter
};

std::vector<std::string> common_names(const LogicalPlan& build, const LogicalPlan& probe) {
  BoundNameSet build_names, probe_names;
  collect_plan_bound_names(build, build_names);
  collect_plan_bound_names(probe, probe_names);
  const bool probe_smaller = probe_names.size() <= build_names.size();
  const BoundNameSet& small = probe_smaller ? probe_names : build_names;
  const BoundNameSet& large = probe_smaller ? build_names : probe_names;
  std::vector<std::string> out;
  for (const std::string& name : small)
    if (large.contains(name)) out.push_back(name);
  return out;
}

// The node ids the build rows bind to each join variable; variables that
// bind no node get no entry.
ScanRestrictions build_restrictions(const RowBatch& rows, const std::vector<std::string>& vars) {
  ScanRestrictions out;
  for (const std::string& var : vars) {
    NameSlot name(var);
    NodeIdSet ids;
    for (const Row& row : rows) {
      const Slot* s = name.get(row);
      if (s && s->kind() == SlotKind::NodeId) ids.insert(s->node_id());
    }
    if (!ids.empty()) out.emplace(var, std::move(ids));
  }
  return out;
}

constexpr size_t kReadAheadRows = 65536;

// The node ids the rows bind to each join variable, as `build_restrictions`
// gives them for one batch.
ScanRestrictions restrictions_of(const std::vector<RowBatch>& batches,
                                 const std::vector<std::string>& vars) {
  ScanRestrictions out;
  for (const RowBatch& batch : batches)
    for (auto& [var, ids] : build_restrictions(batch, vars)) out[var].merge(ids);
  return out;
}

// The outer form's build side, restricted when the probe side ends within
// the read-ahead; the probe rows read stay in the runner.
Result<RowBatch, std::string> build_after_probe(const HashJoinState& s, const PullContext& ctx,
                                                JoinRunner& r) {
  r.probe_state = lower_plan(*s.probe_plan);
  size_t rows = 0;
  bool ended = false;
  std::optional<std::string> probe_error;
  while (rows <= kReadAheadRows) {
    BatchResult batch = next_batch(*r.probe_state, ctx);
    if (!batch.ok()) {
      probe_error = std::move(batch.error());
      break;
    }
    if (batch->empty()) {
      ended = true;
      break;
    }
    rows += batch->size();
    r.read_ahead.push_back(std::move(*batch));
  }
  ScanRestrictions restrictions;
  if (ended) restrictions = restrictions_of(r.read_ahead, r.key_vars);
  RowBatch build = DADAVID_TRY(run_row_pipeline(*s.build_plan, ctx.read_only(), restrictions));
  if (probe_error) return err(std::move(*probe_error));
  return build;
}

// Runs the probe side to its end, its rows kept in the runner: a probe side
// that writes (MATCH () CREATE () WITH * MATCH ()) must have written before
// the build side reads, so that the build side sees what it wrote.
Result<void, std::string> drain_probe(const HashJoinState& s, const PullContext& ctx,
                                      JoinRunner& r) {
  r.probe_state = lower_plan(*s.probe_plan);
  for (;;) {
    RowBatch batch = DADAVID_TRY(next_batch(*r.probe_state, ctx));
    if (batch.empty()) return {};
    r.read_ahead.push_back(std::move(batch));
  }
}

Result<std::unique_ptr<JoinRunner>, std::string> start_join(const HashJoinState& s,
                                                            const PullContext& ctx) {
  auto runner = std::make_unique<JoinRunner>();
  runner->key_vars = common_names(*s.build_plan, *s.probe_plan);
  const bool writes_first = ctx.write && plan_has_write_part(*s.probe_plan);
  if (writes_first) DADAVID_TRY(drain_probe(s, ctx, *runner));
  // The read-ahead only where the probe side can hold no node this
  // statement created, which a restricted scan would take for stored.
  const bool read_ahead = s.null_vars && !runner->key_vars.empty() && !ctx.write;
  RowBatch build = read_ahead ? DADAVID_TRY(build_after_probe(s, ctx, *runner))
                              : DADAVID_TRY(run_row_pipeline(*s.build_plan, ctx.read_only()));
  if (s.join_filter) runner->join_filter = DADAVID_TRY(filter_expr_to_where_clause(*s.join_filter));
  if (runner->key_vars.empty()) {
    runner->build_rows = std::move(build);
    if (!writes_first) runner->probe_state = lower_plan(*s.probe_plan);
    return runner;
  }
  if (!read_ahead && !writes_first) {
    ScanRestrictions restrictions;
    if (!s.null_vars) restrictions = build_restrictions(build, runner->key_vars);
    runner->probe_state = lower_plan(*s.probe_plan, restrictions);
    drop_scan_restrictions(restrictions);
  }
  JoinKeys keys(runner->key_vars);
  runner->build_table.build(std::move(build), keys);
  return runner;
}

// The next probe batch: the read-ahead first, then the probe side's.
BatchResult next_probe_batch(JoinRunner& r, const PullContext& ctx) {
  if (r.next_read_ahead < r.read_ahead.size()) return std::move(r.read_ahead[r.next_read_ahead++]);
  return next_batch(*r.probe_state, ctx);
}

// Joins the probe rows of the runner's batch into `out` until it holds 256
// rows or the batch is done.
Result<void, std::string> join_more(JoinRunner& r,
                                    const std::optional<std::vector<std::string>>& null_vars,
                                    JoinKeys& keys, const EvalEnv& env, RowBatch& out) {
  std::string key;
  while (out.size() < kBatchRows && r.probe_row < r.probe_batch.size()) {
    Row& probe = r.probe_batch[r.probe_row];
    if (!r.row_started) {
      r.row_started = true;
      r.next_partner = 0;
      r.partners = {};
      r.partner_passed = false;
      if (r.key_vars.empty()) {
        r.partners = r.build_rows;
      } else if (!keys.of(probe, key)) {
        // Without a key a probe row never joins, in the outer join too.
        probe = Row();
        ++r.probe_row;
        r.row_started = false;
        continue;
      } else {
        r.partners = r.build_table.find(key);
      }
      if (r.partners.empty() && null_vars) {
        fill_null_vars(probe, *null_vars);
        out.push_back(std::move(probe));
      }
    }
    const std::span<const Row> partners = r.partners;
    if (r.join_filter) {
      // Filtered: the probe row stays for its nulls, so every partner joins
      // a copy.
      while (out.size() < kBatchRows && r.next_partner < partners.size()) {
        Row joined = clone_row(probe);
        merge_row_bindings(joined, partners[r.next_partner++]);
        if (!DADAVID_TRY(eval_predicate(env, joined, *r.join_filter))) continue;
        r.partner_passed = true;
        out.push_back(std::move(joined));
      }
      if (r.next_partner < partners.size()) return {};
      if (!partners.empty() && !r.partner_passed && null_vars) {
        if (out.size() == kBatchRows) return {};  // the nulls go first next time
        fill_null_vars(probe, *null_vars);
        out.push_back(std::move(probe));
      }
    } else {
      while (out.size() < kBatchRows && r.next_partner < partners.size()) {
        const size_t i = r.next_partner++;
        // The last partner takes the probe row itself.
        Row joined = i + 1 < partners.size() ? clone_row(probe) : std::move(probe);
        merge_row_bindings(joined, partners[i]);
        out.push_back(std::move(joined));
      }
      if (r.next_partner < partners.size()) return {};
    }
    probe = Row();
    ++r.probe_row;
    r.row_started = false;
  }
  return {};
}

}  // namespace

BatchResult pull_hash_join(HashJoinState& s, const PullContext& ctx) {
  if (!s.probe) s.probe = DADAVID_TRY(start_join(s, ctx));
  JoinRunner& r = static_cast<JoinRunner&>(*s.probe);
  JoinKeys keys(r.key_vars);
  RowBatch out;
  for (;;) {
    if (r.probe_row >= r.probe_batch.size()) {
      r.probe_batch = DADAVID_TRY(next_probe_batch(r, ctx));
      r.probe_row = 0;
      r.row_started = false;
      if (r.probe_batch.empty()) return out;
    }
    DADAVID_TRY(join_more(r, s.null_vars, keys, ctx.env, out));
    if (out.size() == kBatchRows || (!out.empty() && r.probe_row >= r.probe_batch.size()))
      return out;
  }
}

}  // namespace dadavid::cypher
