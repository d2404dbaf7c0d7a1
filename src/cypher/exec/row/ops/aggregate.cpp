// The Aggregate operator: pulls its whole input on the first pull, puts
// every row into its group and hands out one row per group.
//
// A group is named by its key text: for each grouping item a part, the
// parts joined by NUL bytes. A node or relationship bound to a bare
// variable keys by its id (0x01, "N" or "E", the decimal id); every other
// item by the `number_key` of its value, so 1 and 1.0 are one group and the
// group's row shows the value of its first row. Without grouping items every
// row falls into one group that exists from the start, so an aggregate over
// no rows still answers one row (count 0, sum 0, avg null, ...).
//
// Groups come out in the byte order of their key texts, not in input order:
// groups of nodes and relationships first, then by the key's kind letter
// ("F", "J", "N") and text ("N10" before "N9").
#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cypher/eval/eval_expr.h"
#include "cypher/exec/row/agg_state.h"
#include "cypher/exec/row/batch_expr.h"
#include "cypher/exec/row/batch_property.h"
#include "cypher/exec/row/call_rows.h"
#include "cypher/exec/row/next_batch.h"
#include "cypher/exec/row/ops/ops.h"
#include "cypher/exec/row/projection.h"
#include "cypher/exec/row/row_names.h"
#include "cypher/validate/names.h"
#include "cypher/value/keys.h"
#include "cypher/value/runtime_value.h"

namespace dadavid::cypher {
namespace {

struct GroupingRule {
  BatchExpr expr;
  std::optional<NameSlot> variable;  // the item is a bare variable
  NameSlot column;                   // where the group's row shows it
  const Expr::Prop* read = nullptr;  // the item is a node property read
};

constexpr size_t kNoGroup = static_cast<size_t>(-1);

struct AggregateRule {
  const AggregationItem& item;
  std::optional<BatchExpr> argument;  // absent for count(*)
  NameSlot output;
  // count(DISTINCT v) of a bare variable: its slot, whose nodes and
  // relationships are told apart by id instead of by their values.
  std::optional<NameSlot> counted_entity;
};

// The node or relationship the slot holds, as an id or as an entity value;
// Neither for anything else (then it is counted by value).
EntityRef entity_in(const Slot* slot) {
  if (!slot) return {};
  switch (slot->kind()) {
    case SlotKind::NodeId:
      return {EntityKind::Node, slot->node_id()};
    case SlotKind::EdgeId:
      return {EntityKind::Relationship, slot->edge_id()};
    case SlotKind::Value:
      return entity_id_of(slot->value());
    default:
      return {};
  }
}

// The states of every group, m per group, in chunks of 1024 groups: no
// allocation per group, and growing never moves a state (a vector's
// doubling would copy them all and hold both copies at once).
class GroupStates {
 public:
  explicit GroupStates(size_t m) : m_(m) {}
  void add_group() {
    if (groups_ % kChunkGroups == 0)
      chunks_.push_back(std::make_unique<AggState[]>(kChunkGroups * m_));
    ++groups_;
  }
  AggState& at(size_t group, size_t i) {
    return chunks_[group / kChunkGroups][(group % kChunkGroups) * m_ + i];
  }

 private:
  static constexpr size_t kChunkGroups = 1024;
  size_t m_;
  size_t groups_ = 0;
  std::vector<std::unique_ptr<AggState[]>> chunks_;
};

bool is_count_star(const AggregationItem& a) {
  return a.function.kind == AggregateKind::Count && a.argument->kind() == ExprKind::CountStar;
}

void append_id_part(std::string& key, char letter, uint64_t id) {
  key += '\x01';
  key += letter;
  key += std::to_string(id);
}

// Appends the item's key part to `key` and leaves the value the group row
// shows in `shown`.
Result<void, std::string> key_part(GroupingRule& rule, const EvalEnv& env, const RowBatch& batch,
                                   size_t r, std::string& key, Slot& shown) {
  if (rule.variable) {
    if (const Slot* s = rule.variable->get(batch[r])) {
      if (s->kind() == SlotKind::NodeId) {
        append_id_part(key, 'N', s->node_id());
        shown = *s;
        return {};
      }
      if (s->kind() == SlotKind::EdgeId) {
        append_id_part(key, 'E', s->edge_id());
        shown = *s;
        return {};
      }
    }
  }
  Value v = DADAVID_TRY(rule.expr.value(env, batch, r));
  append_number_key(key, v);
  shown = Slot(std::move(v));
  return {};
}

// The cell of each aggregate's argument in a procedure's rows (none for
// count(*)), when every argument is count(*) or a bare output variable of
// the call; none otherwise.
std::optional<std::vector<std::optional<size_t>>> argument_columns(
    const std::vector<AggregateRule>& aggregates, const CallRows& call) {
  std::vector<std::optional<size_t>> columns;
  for (const AggregateRule& a : aggregates) {
    if (!a.argument) {
      columns.emplace_back();
      continue;
    }
    const std::string* name = bare_variable_name(*a.item.argument);
    if (!name) return std::nullopt;
    const auto column = call.column(*name);
    if (!column) return std::nullopt;
    columns.emplace_back(*column);
  }
  return columns;
}

// The one group's updates, read from the cells: what the pull loop below
// does with the rows the call would make, without making them.
void aggregate_call_rows(std::vector<AggregateRule>& aggregates,
                         const std::vector<std::optional<size_t>>& columns, const CallRows& call,
                         GroupStates& states) {
  for (const ValueRow& row : call.rows())
    for (size_t i = 0; i < aggregates.size(); ++i) {
      const AggregateRule& a = aggregates[i];
      AggState& state = states.at(0, i);
      if (!columns[i]) {
        ++state.count;
        continue;
      }
      const Value& cell = row[*columns[i]];
      if (a.counted_entity) {
        const EntityRef e = entity_id_of(cell);
        if (e.kind != EntityKind::Neither) {
          agg_state_count_distinct_entity(state, e.kind == EntityKind::Relationship, e.id);
          continue;
        }
      }
      agg_state_update(state, a.item.function.kind, a.item.function.distinct, cell);
    }
  call.consume();
}

Result<RowBatch, std::string> aggregate_batch(AggregateState& s, const PullContext& ctx) {
  const EvalEnv& env = ctx.env;
  std::vector<std::string> columns;
  columns.reserve(s.group_by.size());
  for (const ProjectionItem& item : s.group_by)
    columns.push_back(projection_column_name(*item.expression, item.alias));
  std::vector<GroupingRule> grouping;
  grouping.reserve(s.group_by.size());
  for (size_t i = 0; i < s.group_by.size(); ++i) {
    const Expr& e = *s.group_by[i].expression;
    const auto* p = e.get_if<Expr::Prop>();
    std::optional<NameSlot> variable;
    if (p && p->key.empty()) variable.emplace(p->variable);
    grouping.push_back(
        GroupingRule{BatchExpr(e), std::move(variable), NameSlot(columns[i]), property_read(e)});
  }
  std::vector<AggregateRule> aggregates;
  aggregates.reserve(s.aggregations.size());
  for (const AggregationItem& a : s.aggregations) {
    std::optional<BatchExpr> argument;
    if (!is_count_star(a)) argument.emplace(*a.argument);
    std::optional<NameSlot> entity;
    if (a.function.kind == AggregateKind::Count && a.function.distinct)
      if (const std::string* name = bare_variable_name(*a.argument)) entity.emplace(*name);
    aggregates.push_back(
        AggregateRule{a, std::move(argument), NameSlot(a.output_name), std::move(entity)});
  }

  // Group g has its row at rows[g] and its states in `states`.
  const size_t m = aggregates.size();
  std::vector<Row> rows;
  GroupStates states(m);
  std::unordered_map<std::string, size_t> index;
  if (grouping.empty()) {
    rows.push_back(new_row(ctx.schema));
    states.add_group();
    index.emplace(std::string(), 0);
    if (const auto call = call_rows_alone(*s.input))
      if (const auto columns = argument_columns(aggregates, *call))
        aggregate_call_rows(aggregates, *columns, *call, states);
  }
  std::string key;
  std::vector<Slot> shown(grouping.size());
  for (;;) {
    RowBatch batch = DADAVID_TRY(next_batch(*s.input, ctx));
    if (batch.empty()) break;
    // One property read as the only key: gathered dictionary-encoded, so
    // that each distinct value of the batch makes its key text and finds its
    // group once, not once per row. Groups still open in row order, each
    // showing its first row's value.
    std::optional<core::DictGather> coded;
    if (grouping.size() == 1 && grouping[0].read)
      coded = gather_batch_property_dict(env, batch, *grouping[0].read);
    std::vector<size_t> group_of_code;
    if (coded) group_of_code.assign(coded->values.size(), kNoGroup);
    for (GroupingRule& g : grouping)
      if (!coded) g.expr.start(env, batch);
    for (AggregateRule& a : aggregates)
      if (a.argument) a.argument->start(env, batch);
    for (size_t r = 0; r < batch.size(); ++r) {
      size_t g = 0;
      if (coded) {
        const uint32_t code = coded->codes[r];
        g = group_of_code[code];
        if (g == kNoGroup) {
          const Value& v = coded->values[code];
          key.clear();
          append_number_key(key, v);
          auto [it, inserted] = index.try_emplace(key, rows.size());
          if (inserted) {
            Row row = new_row(ctx.schema);
            grouping[0].column.set(row, Slot(v));
            rows.push_back(std::move(row));
            states.add_group();
          }
          g = group_of_code[code] = it->second;
        }
      } else if (!grouping.empty()) {
        key.clear();
        for (size_t i = 0; i < grouping.size(); ++i) {
          if (i) key += '\0';
          DADAVID_TRY(key_part(grouping[i], env, batch, r, key, shown[i]));
        }
        auto [it, inserted] = index.try_emplace(key, rows.size());
        if (inserted) {
          Row row = new_row(ctx.schema);
          for (size_t i = 0; i < grouping.size(); ++i)
            grouping[i].column.set(row, std::move(shown[i]));
          rows.push_back(std::move(row));
          states.add_group();
        }
        g = it->second;
      }
      for (size_t i = 0; i < m; ++i) {
        AggregateRule& a = aggregates[i];
        AggState& state = states.at(g, i);
        if (!a.argument) {
          ++state.count;
          continue;
        }
        if (a.counted_entity) {
          const EntityRef e = entity_in(a.counted_entity->get(batch[r]));
          if (e.kind != EntityKind::Neither) {
            agg_state_count_distinct_entity(state, e.kind == EntityKind::Relationship, e.id);
            continue;
          }
        }
        Value v = DADAVID_TRY(a.argument->value(env, batch, r));
        agg_state_update(state, a.item.function.kind, a.item.function.distinct, std::move(v));
      }
    }
  }

  std::vector<std::pair<std::string_view, size_t>> order;
  order.reserve(index.size());
  for (const auto& [k, g] : index) order.emplace_back(k, g);
  std::sort(order.begin(), order.end());
  RowBatch out;
  out.reserve(order.size());
  for (const auto& [k, g] : order) {
    Row& row = rows[g];
    for (size_t i = 0; i < m; ++i) {
      AggState& state = states.at(g, i);
      agg_state_settle(state);
      Value v = DADAVID_TRY(agg_state_finish(state, aggregates[i].item.function, env));
      aggregates[i].output.set(row, Slot(std::move(v)));
      state = AggState();  // what it held is no longer needed
    }
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace

BatchResult pull_aggregate(AggregateState& s, const PullContext& ctx) {
  if (!s.pending_rows) {
    RowBatch rows = DADAVID_TRY(aggregate_batch(s, ctx));
    s.pending_rows.emplace();
    s.pending_rows->append(std::move(rows));
  }
  return drain_pending(s.pending_rows);
}

}  // namespace dadavid::cypher
