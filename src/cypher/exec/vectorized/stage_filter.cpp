// Label tests, comparisons and compaction of a stage.
#include "cypher/exec/vectorized/stage_filter.h"

#include <algorithm>

#include "core/columns/column_reads.h"
#include "core/columns/selectivity.h"
#include "core/columns/text_match.h"
#include "core/store/reads.h"
#include "cypher/eval/binary_ops.h"
#include "cypher/eval/eval_expr.h"
#include "cypher/exec/row/predicate.h"
#include "cypher/exec/vectorized/gather.h"
#include "cypher/value/compare.h"

namespace dadavid::cypher {
namespace {

constexpr const char* kUnboundStageVariable = "vectorized: unbound stage variable";

template <class T>
void compact(std::vector<T>& column, const std::vector<uint8_t>& mask) {
  size_t kept = 0;
  for (size_t i = 0; i < column.size(); ++i)
    if (mask[i]) column[kept++] = column[i];
  column.resize(kept);
}

Result<void, std::string> filter_label(const StageEnv& env, const StagePredicate& p,
                                       const std::vector<std::string>& vars, StageColumns& stage) {
  auto column = find_name(vars, *p.variable);
  if (!column) return err(std::string(kUnboundStageVariable));
  const std::vector<uint64_t>& ids = stage.id_columns[*column];
  const core::GraphStorage& store = env.graph.store();
  auto count = core::label_node_count(store, *p.label);
  if (!count.ok()) return err(core_error_to_string(count.error()));
  // Probe the column's distinct ids when the label holds more nodes than
  // the column has rows; else read the label's nodes once.
  core::CoreResult<std::vector<uint64_t>> members = std::vector<uint64_t>{};
  if (count.value() > ids.size()) {
    std::vector<uint64_t> distinct = ids;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    members = core::filter_nodes_by_label(store, distinct, *p.label);
  } else if (count.value() > 0) {
    members = core::nodes_with_label(store, *p.label);
  }
  if (!members.ok()) return err(core_error_to_string(members.error()));
  std::vector<uint64_t> set = std::move(members).value();
  std::sort(set.begin(), set.end());
  std::vector<uint8_t> mask(ids.size());
  for (size_t i = 0; i < ids.size(); ++i)
    mask[i] = std::binary_search(set.begin(), set.end(), ids[i]);
  compact_stage(stage, mask);
  return {};
}

CompareOp mirrored(CompareOp op) {
  switch (op) {
    case CompareOp::Lt:
      return CompareOp::Gt;
    case CompareOp::Gt:
      return CompareOp::Lt;
    case CompareOp::Le:
      return CompareOp::Ge;
    case CompareOp::Ge:
      return CompareOp::Le;
    default:
      return op;
  }
}

// Whether no value within [min, max] can pass `p op k` (the property on
// the left; a right-hand property is mirrored first).
bool bounds_exclude(CompareOp op, const Value& k, const Value& min, const Value& max) {
  const Ordering to_min = compare_values(k, min);
  const Ordering to_max = compare_values(k, max);
  switch (op) {
    case CompareOp::Eq:
      return to_min == Ordering::Less || to_max == Ordering::Greater;
    case CompareOp::Ne:
      return false;
    case CompareOp::Lt:
      return to_min == Ordering::Less || to_min == Ordering::Equal;
    case CompareOp::Gt:
      return to_max == Ordering::Greater || to_max == Ordering::Equal;
    case CompareOp::Le:
      return to_min == Ordering::Less;
    case CompareOp::Ge:
      return to_max == Ordering::Greater;
  }
  return false;
}

// The zone-map shortcut: true when the stage is known to be empty. Any
// failure inside only skips it.
bool known_empty(const StageEnv& env, const StagePredicate& p,
                 const std::vector<std::string>& vars) {
  if (p.string_test) return false;
  const bool prop_left = p.left.prop && p.right.constant;
  const bool prop_right = p.right.prop && p.left.constant;
  if (!prop_left && !prop_right) return false;
  const Expr::Prop& prop = prop_left ? *p.left.prop : *p.right.prop;
  auto column = find_name(vars, prop.variable);
  if (!column || *column != 0) return false;
  auto bounds = core::property_value_bounds(env.graph, prop.key);
  if (!bounds.ok() || !bounds.value()) return false;
  auto k = eval_constant(env, prop_left ? *p.right.constant : *p.left.constant);
  if (!k.ok() || k.value().is_null()) return false;
  const CompareOp op = prop_left ? p.op : mirrored(p.op);
  return bounds_exclude(op, k.value(), bounds.value()->first, bounds.value()->second);
}

// Whether `l op r` keeps the row; an error of the comparison operator is
// the query's error.
Result<bool, std::string> passes(const StagePredicate& p, const Value& l, const Value& r) {
  // A string test of anything but two strings is null, which drops the row.
  if (p.string_test)
    return l.is_string() && r.is_string() &&
           string_test_holds(*p.string_test, l.as_string(), r.as_string()) != p.negated;
  if (p.from_filter) return comparison_passes(static_cast<WhereClause::Kind>(p.op), l, r);
  Value v = DADAVID_TRY(compare_op(l, r, static_cast<BinaryOperator>(p.op)));
  return v.is_bool() && v.as_bool();
}

// One operand: a constant, or a column's property dictionary-encoded.
struct OperandValues {
  bool is_column = false;
  Value scalar;
  core::DictGather column;
  const Value& at(size_t row) const {
    return is_column ? column.values[column.codes[row]] : scalar;
  }
};

Result<OperandValues, std::string> eval_operand(const StageEnv& env, const StageOperand& o,
                                                const std::vector<std::string>& vars,
                                                const StageColumns& stage) {
  OperandValues out;
  if (o.constant) {
    out.scalar = DADAVID_TRY(eval_constant(env, *o.constant));
    return out;
  }
  auto column = find_name(vars, o.prop->variable);
  if (!column) return err(std::string(kUnboundStageVariable));
  out.is_column = true;
  out.column =
      DADAVID_TRY(gather_stage_property_dict(env.graph, stage.id_columns[*column], o.prop->key));
  return out;
}

// A string test of a property against a text constant, as a test of the
// property's texts: none when the predicate has another shape or the
// constant is no text (left to the general evaluation, which also reports
// the constant's error).
struct TextTestOnProperty {
  const Expr::Prop* prop = nullptr;
  size_t column = 0;  // the property's variable among the stage's
  Value constant;     // a text
  StringTest test = StringTest::Contains;
  bool prop_left = true;
  bool negated = false;
  bool operator()(std::string_view cell) const {
    return string_test_of_cell(test, prop_left, cell, constant.as_string()) != negated;
  }
};

std::optional<TextTestOnProperty> text_test_on_property(const StageEnv& env,
                                                        const StagePredicate& p,
                                                        const std::vector<std::string>& vars) {
  const bool prop_left = p.left.prop && p.right.constant;
  if (!p.string_test || (!prop_left && !(p.right.prop && p.left.constant))) return std::nullopt;
  TextTestOnProperty t;
  t.prop = prop_left ? p.left.prop : p.right.prop;
  auto column = find_name(vars, t.prop->variable);
  if (!column) return std::nullopt;
  auto constant = eval_constant(env, prop_left ? *p.right.constant : *p.left.constant);
  if (!constant.ok() || !constant.value().is_string()) return std::nullopt;
  t.column = *column;
  t.constant = std::move(constant).value();
  t.test = *p.string_test;
  t.prop_left = prop_left;
  t.negated = p.negated;
  return t;
}

// The text test answered on the property columns without gathering
// values; false when it does not apply.
Result<bool, std::string> filter_text_test(const StageEnv& env, const StagePredicate& p,
                                           const std::vector<std::string>& vars,
                                           StageColumns& stage) {
  std::optional<TextTestOnProperty> t = text_test_on_property(env, p, vars);
  if (!t) return false;
  auto mask = core::match_node_texts(env.graph, stage.id_columns[t->column], t->prop->key, *t);
  if (!mask.ok()) return err(property_error_to_string(mask.error()));
  compact_stage(stage, mask.value());
  return true;
}

Result<void, std::string> filter_compare(const StageEnv& env, const StagePredicate& p,
                                         const std::vector<std::string>& vars,
                                         StageColumns& stage) {
  const size_t n = stage.rows();
  if (DADAVID_TRY(filter_text_test(env, p, vars, stage))) return {};
  if (known_empty(env, p, vars)) {
    compact_stage(stage, std::vector<uint8_t>(n, 0));
    return {};
  }
  OperandValues left = DADAVID_TRY(eval_operand(env, p.left, vars, stage));
  OperandValues right = DADAVID_TRY(eval_operand(env, p.right, vars, stage));
  std::vector<uint8_t> mask(n);
  if (left.is_column != right.is_column) {
    // One column against a constant: one comparison per distinct value.
    const OperandValues& column = left.is_column ? left : right;
    std::vector<uint8_t> keep(column.column.values.size());
    for (size_t c = 0; c < keep.size(); ++c) {
      const Value& v = column.column.values[c];
      keep[c] =
          DADAVID_TRY(left.is_column ? passes(p, v, right.scalar) : passes(p, left.scalar, v));
    }
    for (size_t i = 0; i < n; ++i) mask[i] = keep[column.column.codes[i]];
  } else if (!left.is_column) {
    const bool keep = DADAVID_TRY(passes(p, left.scalar, right.scalar));
    std::fill(mask.begin(), mask.end(), keep);
  } else {
    for (size_t i = 0; i < n; ++i) mask[i] = DADAVID_TRY(passes(p, left.at(i), right.at(i)));
  }
  compact_stage(stage, mask);
  return {};
}

}  // namespace

Result<std::optional<std::vector<uint64_t>>, std::string> label_nodes_passing(
    const StageEnv& env, const std::string& label, const StagePredicate& first,
    const std::vector<std::string>& vars) {
  using Ids = std::optional<std::vector<uint64_t>>;
  std::optional<TextTestOnProperty> t = text_test_on_property(env, first, vars);
  if (!t || t->column != 0) return Ids();
  const core::GraphStorage& store = env.graph.store();
  auto passing = core::with_built_columns(
      store, *env.graph.node_columns, [&](const core::PropertyColumns& set) {
        return core::ids_with_matching_text(set, t->prop->key, *t);
      });
  if (!passing.ok()) return err(core_error_to_string(passing.error()));
  if (!passing.value()) return Ids();
  auto count = core::label_node_count(store, label);
  if (!count.ok()) return err(core_error_to_string(count.error()));
  // A probe of the label index costs about what reading eight of the
  // label's nodes in order does.
  if (passing.value()->size() * 8 >= count.value()) return Ids();
  auto labelled = core::filter_nodes_by_label(store, *passing.value(), label);
  if (!labelled.ok()) return err(core_error_to_string(labelled.error()));
  return Ids(std::move(labelled).value());
}

Result<Value, std::string> eval_constant(const StageEnv& env, const Expr& e) {
  return eval_expr_row(EvalEnv{&env.graph, env.params}, new_row(env.schema), e);
}

void compact_stage(StageColumns& stage, const std::vector<uint8_t>& mask) {
  for (auto& c : stage.id_columns) compact(c, mask);
  for (auto& c : stage.edge_columns) compact(c, mask);
}

Result<void, std::string> filter_stage(const StageEnv& env, const StagePredicate& predicate,
                                       const std::vector<std::string>& vars, StageColumns& stage) {
  if (stage.id_columns.empty() || stage.id_columns.front().empty()) return {};
  if (predicate.is_label) return filter_label(env, predicate, vars, stage);
  return filter_compare(env, predicate, vars, stage);
}

}  // namespace dadavid::cypher
