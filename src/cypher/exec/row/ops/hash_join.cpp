// The HashJoin operator, of two sides: the build side, hashed on the
// variables both sides bind, and the probe side, streamed, each probe row
// joined with the build rows of its key, in build order; two rows join when
// the key texts of every join variable are equal (a node joins the same
// node, 2 joins 2.0). Without a common variable the join is a cross
// product. An empty side means no row and no work: the other never runs.
//
// Which side runs first follows where the work is. The inner form runs its
// build side to completion first, as a nested pipeline (with no write to
// hand; inside a write statement it reads through the statement's
// transaction, as every read does), and then lowers its probe side with
// every label scan of a join variable, and every expansion that reaches
// one, restricted to the nodes the build rows bind to it (lower.h). When
// the build side starts from the join variables and the probe side does
// not (`MATCH (x {k: 1}) MATCH (x)-[*1..3]-(y)`, the later MATCH built) it
// reads the probe rows first instead and restricts the build side to their
// nodes, as the outer form does. A build side that reaches a join variable
// only past its start reads a chunk of probe rows first, and runs over
// their nodes when the probe side ends within it; a cross product reads a
// batch of each side before the rest of its build side, and a side without
// a row leaves the other's work undone. Either way the rows come in the same order, each
// probe row's partners in build order.
//
// The left outer form (one side an OPTIONAL MATCH, whose input is built)
// produces a probe row without partner once, its optional variables null.
// It reads its probe side, the rows bound before the OPTIONAL MATCH, first:
// the build side's label scans of join variables are restricted to the
// nodes those rows bind (a build row of any other node joins no probe row,
// and unmatched build rows are never emitted), so `MATCH (x {k: $v})
// OPTIONAL MATCH (x)<-[:T]-(p)` expands from x alone instead of from every
// node.
//
// Read first, the probe rows come a chunk at a time when the build side
// starts from the join variables, the build side run again for each, so
// that its work follows the rows read and a long probe side is never held
// whole; otherwise the probe side is read whole and built once. A probe
// side's error waits until the build side has run, so the build side's
// error still comes first.
// A probe row that lacks a key variable never joins, outer form included.
// A probe side that writes runs to its end before the build side, so the
// build side reads what it wrote.
// With a join filter (the OPTIONAL MATCH's WHERE that reads the probe
// side's variables) a joined row is kept only when it passes, and the
// probe row gets its nulls when none of its partners did.
//
// The join makes at most 256 rows per pull from the probe batch at hand,
// so a probe row matching many build rows never fills a buffer.
#include <algorithm>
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
#include "cypher/value/runtime_value.h"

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
  // Probe rows read before the build side (the outer form, a probe side
  // that writes), joined first; the outer form reads them a chunk at a time.
  std::vector<RowBatch> read_ahead;
  size_t next_read_ahead = 0;
  bool probe_ended = false;  // the probe side's rows are all in `read_ahead`
  bool probe_first = false;  // the probe rows are read before the build side
  size_t chunk_rows = 0;     // the probe rows per build; 0: the probe side whole
  bool no_rows = false;      // one side is empty: the join makes no row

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

// The node ids the rows bind to each join variable, for the label scans of
// that variable on the other side. A variable gets an entry, empty when the
// rows bind no node at all, when every row that binds it binds a node (as
// an id or as a node value) or null: a row of the other side whose node is
// not listed joins none of these rows, and a null joins no node. A variable
// that some row binds to any other value gets no entry.
ScanRestrictions restrictions_of(std::span<const RowBatch> batches,
                                 const std::vector<std::string>& vars) {
  ScanRestrictions out;
  for (const std::string& var : vars) {
    NameSlot name(var);
    NodeIdSet ids;
    bool nodes_only = true;
    for (const RowBatch& rows : batches) {
      for (const Row& row : rows) {
        const Slot* s = name.get(row);
        if (!s) continue;
        if (s->kind() == SlotKind::NodeId) {
          ids.insert(s->node_id());
        } else if (s->kind() != SlotKind::Value || s->value().is_null()) {
          nodes_only = nodes_only && s->kind() == SlotKind::Value;
        } else if (EntityRef e = entity_id_of(s->value()); e.kind == EntityKind::Node) {
          ids.insert(e.id);
        } else {
          nodes_only = false;
        }
        if (!nodes_only) break;
      }
      if (!nodes_only) break;
    }
    if (nodes_only) out.emplace(var, std::move(ids));
  }
  return out;
}

ScanRestrictions restrictions_of(const RowBatch& rows, const std::vector<std::string>& vars) {
  return restrictions_of(std::span<const RowBatch>(&rows, 1), vars);
}

// Rows of the outer form's probe side per build: enough that building
// again for the next chunk costs little beside the rows, few enough that
// a long probe side is never held whole.
constexpr size_t kChunkRows = 65536;

// Reads the next chunk of probe rows into the runner (all of them when the
// chunk is unbounded); an error of the probe side ends the reading.
Result<void, std::string> read_probe_chunk(const PullContext& ctx, JoinRunner& r,
                                           std::optional<std::string>& probe_error) {
  r.read_ahead.clear();
  r.next_read_ahead = 0;
  size_t rows = 0;
  while (r.chunk_rows == 0 || rows < r.chunk_rows) {
    BatchResult batch = next_batch(*r.probe_state, ctx);
    if (!batch.ok()) {
      probe_error = std::move(batch.error());
      return {};
    }
    if (batch->empty()) {
      r.probe_ended = true;
      return {};
    }
    rows += batch->size();
    r.read_ahead.push_back(std::move(*batch));
  }
  return {};
}

// Builds the table (or the cross product's rows) from `build`.
void take_build(JoinRunner& r, RowBatch build) {
  if (r.key_vars.empty()) {
    r.build_rows = std::move(build);
    return;
  }
  JoinKeys keys(r.key_vars);
  r.build_table = BuildTable();
  r.build_table.build(std::move(build), keys);
}

// The probe side read first, one chunk: the probe rows are read and the
// build side runs over the nodes they bind to the join variables only, so
// `MATCH (x {k: $v}) OPTIONAL MATCH (x)<-[:T]-(p)` expands from x alone
// instead of from every node (a build row of any other node joins no probe
// row, and unmatched build rows are never emitted). False when the probe
// side has no more rows.
Result<bool, std::string> build_for_next_chunk(const HashJoinState& s, const PullContext& ctx,
                                               JoinRunner& r) {
  std::optional<std::string> probe_error;
  if (r.probe_ended) {
    if (r.next_read_ahead > 0) return false;  // the probe side's rows were joined
  } else {
    DADAVID_TRY(read_probe_chunk(ctx, r, probe_error));
  }
  if (r.read_ahead.empty() && !probe_error) return false;
  // After an error of the probe side the build side still runs, whole, so
  // that its own error comes first, as when it ran before the probe side.
  ScanRestrictions restrictions;
  if (!r.key_vars.empty() && !probe_error) restrictions = restrictions_of(r.read_ahead, r.key_vars);
  RowBatch build = DADAVID_TRY(run_row_pipeline(*s.build_plan, ctx.read_only(), restrictions));
  if (probe_error) return err(std::move(*probe_error));
  take_build(r, std::move(build));
  return true;
}

// The inner form with the probe side's first chunk read before the build
// side (see start_join). A probe side's error waits for the build side's.
Result<std::unique_ptr<JoinRunner>, std::string> start_after_probe_chunk(
    const HashJoinState& s, const PullContext& ctx, std::unique_ptr<JoinRunner> runner) {
  JoinRunner& r = *runner;
  std::optional<std::string> probe_error;
  r.chunk_rows = kChunkRows;
  DADAVID_TRY(read_probe_chunk(ctx, r, probe_error));
  r.chunk_rows = 0;
  if (r.probe_ended && r.read_ahead.empty() && !probe_error) {
    r.no_rows = true;
    return runner;
  }
  ScanRestrictions restrictions;
  if (r.probe_ended && !probe_error) restrictions = restrictions_of(r.read_ahead, r.key_vars);
  RowBatch build = DADAVID_TRY(run_row_pipeline(*s.build_plan, ctx.read_only(), restrictions));
  if (probe_error) return err(std::move(*probe_error));
  if (build.empty()) {
    r.no_rows = true;
    r.probe_state.reset();
    return runner;
  }
  take_build(r, std::move(build));
  return runner;
}

// The cross product: the build side's first batch, then the probe side's,
// then the rest of the build side. A side without a row ends the join
// there, the other side's work left undone. A probe side's error waits for
// the build side's.
Result<std::unique_ptr<JoinRunner>, std::string> start_cross_product(
    const HashJoinState& s, const PullContext& ctx, std::unique_ptr<JoinRunner> runner) {
  JoinRunner& r = *runner;
  const PullContext build_ctx = ctx.read_only();
  StatePtr build_state = lower_plan(*s.build_plan);
  RowBatch build = DADAVID_TRY(next_batch(*build_state, build_ctx));
  if (build.empty()) {
    r.no_rows = true;
    r.probe_state.reset();
    return runner;
  }
  std::optional<std::string> probe_error;
  r.chunk_rows = 1;  // one batch
  DADAVID_TRY(read_probe_chunk(ctx, r, probe_error));
  r.chunk_rows = 0;
  if (r.probe_ended && r.read_ahead.empty() && !probe_error) {
    r.no_rows = true;
    return runner;
  }
  DADAVID_TRY(pull_to_end(*build_state, build_ctx, build));
  if (probe_error) return err(std::move(*probe_error));
  take_build(r, std::move(build));
  return runner;
}

Result<std::unique_ptr<JoinRunner>, std::string> start_join(const HashJoinState& s,
                                                            const PullContext& ctx) {
  auto runner = std::make_unique<JoinRunner>();
  JoinRunner& r = *runner;
  r.key_vars = common_names(*s.build_plan, *s.probe_plan);
  if (s.join_filter) r.join_filter = DADAVID_TRY(filter_expr_to_where_clause(*s.join_filter));
  r.probe_state = lower_plan(*s.probe_plan);
  // A probe side that writes (MATCH () CREATE () WITH * MATCH ()) runs to
  // its end first, so that the build side reads what it wrote.
  if (ctx.write && plan_has_write_part(*s.probe_plan)) {
    std::optional<std::string> probe_error;
    DADAVID_TRY(read_probe_chunk(ctx, r, probe_error));
    if (probe_error) return err(std::move(*probe_error));
    if (r.read_ahead.empty()) {
      r.no_rows = true;
      return runner;
    }
    // An inner join's build rows of nodes the probe side does not bind join
    // nothing either.
    if (!s.null_vars && !r.key_vars.empty()) {
      ScanRestrictions restrictions = restrictions_of(r.read_ahead, r.key_vars);
      take_build(r, DADAVID_TRY(run_row_pipeline(*s.build_plan, ctx.read_only(), restrictions)));
      return runner;
    }
  }
  // The outer form reads its probe side, the rows that are bound, before
  // the OPTIONAL MATCH; the inner form does when only its build side starts
  // from the join variables, so that the build's work follows the probe
  // rows. They come a chunk at a time when the build side starts from the
  // join variables (each build then costs what its chunk binds), else whole,
  // built once.
  const bool build_anchored =
      !r.key_vars.empty() && restricted_at_every_start(*s.build_plan, r.key_vars);
  r.probe_first =
      s.null_vars || (build_anchored && !restricted_at_every_start(*s.probe_plan, r.key_vars));
  if (r.probe_first) {
    if (!r.probe_ended) r.chunk_rows = build_anchored ? kChunkRows : 0;
    r.no_rows = !DADAVID_TRY(build_for_next_chunk(s, ctx, r));
    return runner;
  }
  // A probe side that wrote was read whole above.
  const bool probe_read = r.probe_ended;
  // A build side that reaches a join variable past its start, by an
  // expansion, drops the rows of other nodes there when it knows the probe
  // rows (`(:L)-[*1..3]-(a)-[*1..3]-(b)` beside the one row binding a): a
  // probe side that ends within a chunk is read first and the build runs
  // over its nodes; a longer one joins the build run whole, as below. Only
  // a probe side that the build rows would not restrict is read first: it
  // does the same work either way.
  if (!probe_read && !r.key_vars.empty() && restricted_by_an_expansion(*s.build_plan, r.key_vars) &&
      !restricted_anywhere(*s.probe_plan, r.key_vars))
    return start_after_probe_chunk(s, ctx, std::move(runner));
  if (!probe_read && r.key_vars.empty()) return start_cross_product(s, ctx, std::move(runner));
  // The inner form: the build side first; when it has no row the probe side
  // is never run, as no probe row could join.
  RowBatch build = DADAVID_TRY(run_row_pipeline(*s.build_plan, ctx.read_only()));
  if (build.empty()) {
    r.no_rows = true;
    r.probe_state.reset();
    return runner;
  }
  if (!r.key_vars.empty()) {
    // Every label scan of a join variable on the probe side reads only the
    // nodes the build rows bind to it (none at all when they bind none).
    ScanRestrictions restrictions = restrictions_of(build, r.key_vars);
    r.probe_state = lower_plan(*s.probe_plan, restrictions);
    drop_scan_restrictions(restrictions);
  }
  take_build(r, std::move(build));
  return runner;
}

// The next probe batch: the read-ahead first, then the probe side's; for
// a probe side read first in chunks, the next chunk after its build.
BatchResult next_probe_batch(JoinRunner& r, const HashJoinState& s, const PullContext& ctx) {
  for (;;) {
    if (r.next_read_ahead < r.read_ahead.size())
      return std::move(r.read_ahead[r.next_read_ahead++]);
    if (!r.probe_ended || !r.probe_first) break;
    return RowBatch{};
  }
  if (r.probe_first && r.chunk_rows != 0) {
    if (!DADAVID_TRY(build_for_next_chunk(s, ctx, r))) return RowBatch{};
    return next_probe_batch(r, s, ctx);
  }
  if (r.probe_ended) return RowBatch{};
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
  if (r.no_rows) return RowBatch{};
  JoinKeys keys(r.key_vars);
  RowBatch out;
  for (;;) {
    if (r.probe_row >= r.probe_batch.size()) {
      r.probe_batch = DADAVID_TRY(next_probe_batch(r, s, ctx));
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
