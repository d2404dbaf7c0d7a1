// The row grouping path: general group keys and aggregate arguments over
// property reads, evaluated on one Row per stage row in which each variable
// is a map of exactly the properties the query reads of it.
#include <algorithm>
#include <unordered_map>

#include "core/columns/column_reads.h"
#include "cypher/eval/eval_expr.h"
#include "cypher/eval/messages.h"
#include "cypher/exec/row/agg_state.h"
#include "cypher/exec/row/projection.h"
#include "cypher/exec/vectorized/gather.h"
#include "cypher/exec/vectorized/result_paths.h"
#include "cypher/value/keys.h"

namespace dadavid::cypher {
namespace {

using PropertyRefs = std::vector<std::pair<std::string, std::string>>;

// Every property read of `e` not listed yet, in order of first appearance.
void collect_property_refs(const Expr& e, PropertyRefs& refs) {
  // A null child is skipped, so the calls below need no test of their own for parts that may be
  // absent, such as a Case's subject or else branch.
  auto walk = [&](const ExprPtr& x) {
    if (x) collect_property_refs(*x, refs);
  };
  switch (e.kind()) {
    case ExprKind::Prop: {
      const auto& p = *e.get_if<Expr::Prop>();
      // A Prop with an empty key names no property, so it adds nothing to gather.
      if (p.key.empty()) return;
      // Listing a pair once keeps each property to one gather and one map member. For `n.a + m.a *
      // n.a` the list is (n, a), (m, a).
      for (const auto& [v, k] : refs)
        if (v == p.variable && k == p.key) return;
      refs.emplace_back(p.variable, p.key);
      return;
    }
    case ExprKind::FunctionCall:
      for (const ExprPtr& a : e.get_if<Expr::FunctionCall>()->args) walk(a);
      return;
    case ExprKind::BinaryOp:
      walk(e.get_if<Expr::BinaryOp>()->left);
      walk(e.get_if<Expr::BinaryOp>()->right);
      return;
    case ExprKind::IsNull:
      walk(e.get_if<Expr::IsNull>()->operand);
      return;
    case ExprKind::IsNotNull:
      walk(e.get_if<Expr::IsNotNull>()->operand);
      return;
    case ExprKind::Not:
      walk(e.get_if<Expr::Not>()->operand);
      return;
    case ExprKind::Case: {
      const auto& c = *e.get_if<Expr::Case>();
      walk(c.subject);
      for (const CaseArm& arm : c.arms) {
        walk(arm.when);
        walk(arm.then);
      }
      walk(c.else_expr);
      return;
    }
    // Kinds without a case, CountStar among them, add no references and are not descended into. A
    // kind that can hold property reads needs its own case above, or its properties are never
    // gathered.
    default:
      return;
  }
}

// The values of one variable's needed keys, one list per key, row-parallel.
struct VariableValues {
  std::string name;
  std::vector<std::string> keys;
  // columns[k][r] is the value of keys[k] at stage row r, so both outer lists must grow together.
  std::vector<std::vector<Value>> columns;
};

// Reads the ids one by one and in order, so entry r of the result belongs to stage row r and a
// repeated id is read again. A storage error or an edge that is not there fails the whole query
// rather than giving a null.
Result<std::vector<Value>, std::string> gather_edge_property(const core::GraphHandle& graph,
                                                             const std::vector<uint64_t>& ids,
                                                             const std::string& key) {
  std::vector<Value> out;
  out.reserve(ids.size());
  for (uint64_t id : ids) {
    auto v = core::get_edge_property(*graph.storage, *graph.edge_columns, id, key);
    if (!v.ok()) return err(core_error_to_string(v.error()));
    if (!v.value()) return err(msg::edge_not_found(id));
    out.push_back(std::move(*v.value()));
  }
  return out;
}

// Turns the flat (variable, key) list into one entry per variable, reading each property over the
// whole stage. Every variable must be a node or relationship variable of the chain; recognition
// checks that before this path is chosen.
Result<std::vector<VariableValues>, std::string> gather_refs(const StageEnv& env,
                                                             const VectorizedQuery& q,
                                                             const StageColumns& stage,
                                                             const PropertyRefs& refs) {
  std::vector<VariableValues> out;
  // The returned reference points into `out`, and adding another variable may move its elements.
  // It is therefore used only until the next call.
  auto values_of = [&](const std::string& name) -> VariableValues& {
    for (VariableValues& v : out)
      if (v.name == name) return v;
    out.push_back(VariableValues{name, {}, {}});
    return out.back();
  };
  for (const auto& [var, key] : refs) {
    VariableValues& v = values_of(var);
    v.keys.push_back(key);
    if (auto column = find_name(q.node_vars, var)) {
      v.columns.push_back(
          DADAVID_TRY(gather_stage_property(env.graph, stage.id_columns[*column], key)));
    } else {
      // chain_is_linear adds one relationship variable per hop, so the position of the name in
      // rel_vars is also the hop's index in edge_columns. The lookup is dereferenced untested,
      // which relies on the name being in one of the two lists.
      const size_t hop = *find_name(q.rel_vars, var);
      v.columns.push_back(
          DADAVID_TRY(gather_edge_property(env.graph, stage.edge_columns[hop], key)));
    }
  }
  return out;
}

// The Row through which row `r`'s expressions read their properties.
Row projection_row(const RowSchemaPtr& schema, const std::vector<VariableValues>& vars, size_t r) {
  // Each variable is bound to a plain map, not to a node or edge, so an expression sees just the
  // gathered properties. With refs (n, a), (n, b), row r binds n to {a: columns[0][r], b:
  // columns[1][r]}.
  Row row = new_row(schema);
  for (const VariableValues& v : vars) {
    json::Members members;
    members.reserve(v.keys.size());
    for (size_t k = 0; k < v.keys.size(); ++k)
      members.push_back(json::Member{v.keys[k], v.columns[k][r]});
    row_set(row, v.name, Slot(Value::object(std::move(members))));
  }
  return row;
}

// The row holds the key values at first and receives the aggregate results at the end; states run
// parallel to the query's aggregations.
struct Group {
  Row row;
  std::vector<AggState> states;
};

}  // namespace

// Gathers every property first, then makes one pass over the stage rows that evaluates keys, finds
// the group and updates its states. Finished groups go on in key order. An evaluation error at any
// row ends the query.
PathOutcome row_grouping(const StageEnv& env, const VectorizedQuery& q, const StageColumns& stage,
                         const std::vector<ReturnItem>& items) {
  const auto& group_by = q.aggregate->group_by;
  const auto& aggs = q.aggregate->aggregations;
  PropertyRefs refs;
  for (const ProjectionItem& g : group_by) collect_property_refs(*g.expression, refs);
  for (const AggregationItem& a : aggs) collect_property_refs(*a.argument, refs);
  const std::vector<VariableValues> vars = DADAVID_TRY(gather_refs(env, q, stage, refs));

  const EvalEnv eval{&env.graph, env.params};
  std::vector<std::string> columns;
  for (const ProjectionItem& g : group_by)
    columns.push_back(projection_column_name(*g.expression, g.alias));
  std::vector<Group> groups;
  // Maps a key text to a position in `groups`; positions stay valid while that vector grows, where
  // pointers would not.
  std::unordered_map<std::string, size_t> index;
  // Without group keys there is one group even over zero rows, so a count still yields a row with
  // 0. Its empty key text is the one every stage row produces, since no part is appended.
  if (group_by.empty()) {
    groups.push_back(Group{new_row(env.schema), std::vector<AggState>(aggs.size())});
    index.emplace(std::string(), 0);
  }
  std::string key;
  for (size_t r = 0; r < stage.rows(); ++r) {
    Row row = projection_row(env.schema, vars, r);
    key.clear();
    std::vector<Value> shown;
    shown.reserve(group_by.size());
    for (size_t k = 0; k < group_by.size(); ++k) {
      shown.push_back(DADAVID_TRY(eval_expr_row(eval, row, *group_by[k].expression)));
      append_group_key_part(key, k, shown.back());
    }
    // groups.size() is the position the new group is about to take, so the push below must happen
    // whenever the insert did.
    auto [it, inserted] = index.try_emplace(key, groups.size());
    if (inserted) {
      // The group shows the key values of the first row that reached it; later rows with the same
      // key text only update the states.
      Row group_row = new_row(env.schema);
      for (size_t k = 0; k < group_by.size(); ++k)
        row_set(group_row, columns[k], Slot(std::move(shown[k])));
      groups.push_back(Group{std::move(group_row), std::vector<AggState>(aggs.size())});
    }
    // Taken after the push above, which may reallocate the vector.
    Group& g = groups[it->second];
    for (size_t a = 0; a < aggs.size(); ++a) {
      // CountStar has no value to evaluate: it counts rows. Recognition admits it only under
      // Count.
      if (aggs[a].argument->kind() == ExprKind::CountStar) {
        ++g.states[a].count;
        continue;
      }
      Value v = DADAVID_TRY(eval_expr_row(eval, row, *aggs[a].argument));
      agg_state_update(g.states[a], aggs[a].function.kind, aggs[a].function.distinct, std::move(v));
    }
  }

  // The views point into the keys of `index`, which must stay unchanged until the loop below ends.
  // Keys are unique, so the text alone decides the order, byte by byte: a text starting with 10
  // comes before one starting with 9.
  std::vector<std::pair<std::string_view, size_t>> order(index.begin(), index.end());
  std::sort(order.begin(), order.end());
  RowBatch rows;
  rows.reserve(order.size());
  for (const auto& [k, gi] : order) {
    Group& g = groups[gi];
    // Results are stored under their output names beside the key columns, where the Project over
    // the Aggregate can read them. Each group is visited once, so its row can be moved out
    // afterwards.
    for (size_t a = 0; a < aggs.size(); ++a)
      row_set(g.row, aggs[a].output_name,
              Slot(DADAVID_TRY(agg_state_finish(g.states[a], aggs[a].function, eval))));
    rows.push_back(std::move(g.row));
  }
  return std::optional<ResultRows>(DADAVID_TRY(finish_group_rows(env, q, std::move(rows), items)));
}

}  // namespace dadavid::cypher
