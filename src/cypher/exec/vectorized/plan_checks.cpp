// The checks recognition makes on items and expressions: which property
// reads, aggregates and expressions the column paths can compute, and how a
// plain projection's ORDER BY maps onto its columns. Pure functions of
// their inputs.
#include <algorithm>

#include "cypher/exec/vectorized/vectorized_query.h"
#include "cypher/plan/text/expr_text.h"

namespace dadavid::cypher {

// The first match wins when a name occurs twice.
std::optional<size_t> find_name(const std::vector<std::string>& names, std::string_view name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return i;
  return std::nullopt;
}

// Gives the variable's column and a pointer to the key inside `e`, so the expression must outlive
// the result. A bare variable, with its empty key, is not a property read, nor is a property of a
// variable outside `vars`.
std::optional<std::pair<size_t, const std::string*>> property_read_of(
    const Expr& e, const std::vector<std::string>& vars) {
  const auto* p = e.get_if<Expr::Prop>();
  if (!p || p->key.empty()) return std::nullopt;
  auto column = find_name(vars, p->variable);
  if (!column) return std::nullopt;
  return std::pair{*column, &p->key};
}

// An empty list passes, which is the case of an aggregate without group keys.
bool group_keys_are_simple(const std::vector<ProjectionItem>& items,
                           const std::vector<std::string>& vars) {
  return std::all_of(items.begin(), items.end(), [&](const ProjectionItem& item) {
    return property_read_of(*item.expression, vars).has_value();
  });
}

// A property argument passes with whichever function it has. A bare node passes only for a plain
// count: column_grouping counts rows for it, which would be wrong for count(DISTINCT n) when a
// node fills several rows.
bool aggregates_are_simple(const std::vector<AggregationItem>& items,
                           const std::vector<std::string>& vars) {
  for (const AggregationItem& a : items) {
    const Expr& arg = *a.argument;
    if (arg.kind() == ExprKind::CountStar) {
      if (a.function.kind != AggregateKind::Count) return false;
      continue;
    }
    if (property_read_of(arg, vars)) continue;
    const auto* p = arg.get_if<Expr::Prop>();
    const bool bare_node = p && p->key.empty() && find_name(vars, p->variable);
    if (bare_node && a.function.kind == AggregateKind::Count && !a.function.distinct) continue;
    return false;
  }
  return true;
}

// Walks the whole tree and refuses an expression kind it does not list, so a new kind stays out
// until a case is added here.
bool expr_uses_only(const Expr& e, const std::vector<std::string>& node_vars,
                    const std::vector<std::string>& rel_vars) {
  // An absent child passes, such as the subject or ELSE that a CASE may leave out.
  auto all = [&](const ExprPtr& x) { return !x || expr_uses_only(*x, node_vars, rel_vars); };
  switch (e.kind()) {
    case ExprKind::Prop: {
      const auto& p = *e.get_if<Expr::Prop>();
      // A whole node or relationship is refused; only its properties may be read.
      if (p.key.empty()) return false;
      return find_name(node_vars, p.variable) || find_name(rel_vars, p.variable);
    }
    case ExprKind::Literal:
    case ExprKind::Param:
      return true;
    case ExprKind::FunctionCall: {
      const auto& f = *e.get_if<Expr::FunctionCall>();
      return std::all_of(f.args.begin(), f.args.end(), all);
    }
    case ExprKind::BinaryOp: {
      const auto& b = *e.get_if<Expr::BinaryOp>();
      return all(b.left) && all(b.right);
    }
    case ExprKind::IsNull:
      return all(e.get_if<Expr::IsNull>()->operand);
    case ExprKind::IsNotNull:
      return all(e.get_if<Expr::IsNotNull>()->operand);
    case ExprKind::Not:
      return all(e.get_if<Expr::Not>()->operand);
    case ExprKind::Case: {
      const auto& c = *e.get_if<Expr::Case>();
      if (!all(c.subject) || !all(c.else_expr)) return false;
      return std::all_of(c.arms.begin(), c.arms.end(),
                         [&](const CaseArm& arm) { return all(arm.when) && all(arm.then); });
    }
    default:
      return false;
  }
}

// The pointers refer to names the predicate holds, so they must not outlive it. Repeats stay: a
// comparison of a.x with a.y lists a twice.
std::vector<const std::string*> predicate_variables(const StagePredicate& p) {
  if (p.is_label) return {p.variable};
  std::vector<const std::string*> out;
  if (p.left.prop) out.push_back(&p.left.prop->variable);
  if (p.right.prop) out.push_back(&p.right.prop->variable);
  return out;
}

// Name i belongs to item i, which lets resolve_sort_keys go from a matching name back to its
// expression.
std::vector<std::string> projection_column_names(const std::vector<ProjectionItem>& items) {
  std::vector<std::string> names;
  names.reserve(items.size());
  for (const ProjectionItem& item : items)
    names.push_back(item.alias ? *item.alias : expr_to_text(*item.expression));
  return names;
}

// All or nothing: one ORDER BY item that is not a node's property, directly or through a column
// name, gives nullopt for the list. The keys point into `order_by` and `items`, which must outlive
// them.
std::optional<std::vector<SortKey>> resolve_sort_keys(const std::vector<SortItem>& order_by,
                                                      const std::vector<ProjectionItem>& items,
                                                      const std::vector<std::string>& node_vars,
                                                      const std::vector<std::string>& rel_vars) {
  const std::vector<std::string> names = projection_column_names(items);
  std::vector<SortKey> keys;
  for (const SortItem& s : order_by) {
    const auto* p = s.expr->get_if<Expr::Prop>();
    if (!p) return std::nullopt;
    if (!p->key.empty()) {
      auto column = find_name(node_vars, p->variable);
      if (!column) return std::nullopt;
      const std::string text = p->variable + "." + p->key;
      // A column that carries the key's name must be that very read, or
      // the ORDER BY would mean the column and not the property.
      for (size_t i = 0; i < names.size(); ++i) {
        // With RETURN b.age AS age ORDER BY a.age, the column named age reads another variable, so
        // resolution gives up. With RETURN a.age AS x ORDER BY a.age no column carries the name,
        // and the property is sorted on directly.
        if (names[i] != p->key && names[i] != text) continue;
        const auto* q = items[i].expression->get_if<Expr::Prop>();
        if (!q || q->variable != p->variable || q->key != p->key) return std::nullopt;
      }
      keys.push_back(SortKey{&p->key, *column, s.ascending});
      continue;
    }
    // This comes before the column lookup, so a name that is both a pattern variable and a column
    // is given up on, not taken for the column.
    if (find_name(node_vars, p->variable) || find_name(rel_vars, p->variable)) return std::nullopt;
    auto named = find_name(names, p->variable);
    if (!named) return std::nullopt;
    // The column must itself be a node's property: after RETURN a.age AS x, ORDER BY x sorts on
    // a's age, while a column computed as a.age + 1 gives nullopt.
    auto read = property_read_of(*items[*named].expression, node_vars);
    if (!read) return std::nullopt;
    // The read holds column then key, and SortKey takes them the other way round.
    keys.push_back(SortKey{read->second, read->first, s.ascending});
  }
  return keys;
}

}  // namespace dadavid::cypher
