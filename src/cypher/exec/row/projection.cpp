// The Project operator's body.
//
// Each row is projected in place: every item is evaluated against the
// input row first, then the row itself becomes the output (cleared first
// for a barrier). That gives exactly the rows a fresh or copied output row
// would, without copying the row. An item that reads one property of a node
// reads it for the whole batch at once when it can.
#include <string_view>
#include <utility>

#include "cypher/eval/eval_expr.h"
#include "cypher/eval/messages.h"
#include "cypher/exec/row/batch_property.h"
#include "cypher/exec/row/projection.h"
#include "cypher/exec/row/row_names.h"
#include "cypher/parser/reserved_names.h"
#include "cypher/plan/optimize/plan_variables.h"
#include "cypher/value/runtime_value.h"

namespace dadavid::cypher {
namespace {

enum class ItemKind : uint8_t { Aggregate, Variable, Expression };

struct ItemRule {
  ItemKind kind;
  const Expr* expr;
  NameSlot variable;  // the bare variable an item reads
  NameSlot output;    // its output name, read in the input, set in the output
  // A property read, read for the whole batch when every row allows it.
  std::optional<std::vector<Value>> gathered;
};

ItemKind kind_of(const Expr& e) {
  if (e.kind() == ExprKind::CountStar || e.kind() == ExprKind::Agg) return ItemKind::Aggregate;
  const auto* p = e.get_if<Expr::Prop>();
  if (p && p->key.empty()) return ItemKind::Variable;
  return ItemKind::Expression;
}

}  // namespace

std::vector<std::string> projection_output_names(const std::vector<ProjectionItem>& items) {
  std::vector<std::string> names;
  names.reserve(items.size());
  for (const ProjectionItem& item : items) names.push_back(projection_item_name(item));
  return names;
}

bool is_star_projection(const std::vector<ProjectionItem>& items) {
  if (items.size() != 1) return false;
  const auto* call = items[0].expression->get_if<Expr::FunctionCall>();
  return call && call->name == reserved::kStar;
}

Result<RowBatch, std::string> project_rows(const EvalEnv& env, RowBatch batch,
                                           const std::vector<ProjectionItem>& items,
                                           const std::vector<std::string>& names, bool is_barrier) {
  if (is_star_projection(items)) return batch;
  std::vector<ItemRule> rules;
  rules.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const Expr& e = *items[i].expression;
    const auto* p = e.get_if<Expr::Prop>();
    rules.push_back(ItemRule{kind_of(e), &e, NameSlot(p ? std::string_view(p->variable) : ""),
                             NameSlot(names[i]), std::nullopt});
    if (const Expr::Prop* read = property_read(e))
      rules.back().gathered = gather_batch_property(env, batch, *read);
  }
  std::vector<std::pair<ItemRule*, Slot>> values;
  values.reserve(rules.size());
  for (size_t r = 0; r < batch.size(); ++r) {
    Row& row = batch[r];
    values.clear();
    for (ItemRule& rule : rules) {
      switch (rule.kind) {
        case ItemKind::Aggregate: {
          if (const Slot* s = rule.output.get(row)) {
            values.emplace_back(&rule, *s);
          } else {
            values.emplace_back(&rule, Value());
          }
          break;
        }
        case ItemKind::Variable: {
          const Slot* s = rule.variable.get(row);
          if (!s) s = rule.output.get(row);
          if (s) values.emplace_back(&rule, *s);
          break;
        }
        case ItemKind::Expression: {
          if (rule.gathered) {
            values.emplace_back(&rule, (*rule.gathered)[r]);
            break;
          }
          auto v = eval_expr_row(env, row, *rule.expr);
          if (v.ok()) {
            // A WITH binds variables: one that holds an element is bound
            // as that element.
            Value value = std::move(v).value();
            values.emplace_back(&rule, is_barrier ? bound_slot(std::move(value)) : Slot(std::move(value)));
            break;
          }
          // Only a variable the row does not bind lets the item fall back on
          // a value stored under its name; a division by zero or a type
          // error is the query's error.
          const Slot* stored = msg::is_unbound_variable(v.error()) ? rule.output.get(row) : nullptr;
          if (!stored) return err(std::move(v).error());
          values.emplace_back(&rule, *stored);
          break;
        }
      }
    }
    if (is_barrier) {
      row.extras.clear();
      for (Slot& s : row.slots) s = Slot();
    }
    for (auto& [rule, slot] : values) rule->output.set(row, std::move(slot));
  }
  return batch;
}

}  // namespace dadavid::cypher
