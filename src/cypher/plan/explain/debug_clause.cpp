// The debug form of clauses and the items they hold: what a `WritePart`
// carries, and what a `Sort` or a `Project` shares with the syntax tree.
#include <array>
#include <string>

#include "cypher/plan/explain/debug_parts.h"
#include "cypher/plan/explain/debug_render.h"

namespace dadavid::cypher::debug_form {
namespace {

// Writes clauses and their items as nested text, appending everything to one output string. The
// render overload for a clause visits its variant and picks the matching clause_node, which opens
// a Record and chains its fields. Each field calls render again for its value, so control moves
// down the tree until it reaches texts, flags and numbers. The order of the chained calls is the
// order of the printed fields.
constexpr std::array<std::string_view, 7> kWhereNames = {"Eq", "Ne", "Lt",  "Gt",
                                                         "Le", "Ge", "Expr"};

// Serves both match variants, which differ only in the printed name. The Record is a temporary, so
// its closing brace is written at the end of this statement.
template <class M>
void match_like(std::string& out, std::string_view name, const M& m) {
  Record(out, name).field("match_clauses", m.match_clauses).field("where_clause", m.where_clause);
}

void clause_node(std::string& out, const Clause::Match& c) {
  match_like(out, "Match", c);
}
void clause_node(std::string& out, const Clause::OptionalMatch& c) {
  match_like(out, "OptionalMatch", c);
}
void clause_node(std::string& out, const Clause::With& c) {
  Record(out, "With")
      .field("items", c.items)
      .field("where_clause", c.where_clause)
      .field("where_after", c.where_after)
      .field("order_by", c.order_by)
      .optional("skip", c.skip)
      .optional("limit", c.limit)
      .field("distinct", c.distinct);
}
void clause_node(std::string& out, const Clause::Unwind& c) {
  Record(out, "Unwind").field("expr", c.expr).field("variable", c.variable);
}
void clause_node(std::string& out, const Clause::Create& c) {
  Record(out, "Create").field("patterns", c.patterns);
}
void clause_node(std::string& out, const Clause::Merge& c) {
  Record(out, "Merge").field("merges", c.merges);
}
void clause_node(std::string& out, const Clause::Set& c) {
  Record(out, "Set").field("items", c.items);
}
void clause_node(std::string& out, const Clause::Delete& c) {
  Record(out, "Delete").field("targets", c.targets).field("detach", c.detach);
}
void clause_node(std::string& out, const Clause::Remove& c) {
  Record(out, "Remove").field("items", c.items);
}
void clause_node(std::string& out, const Clause::Call& c) {
  Record(out, "Call")
      .field("name", c.name)
      .field("args", c.args)
      .field("implicit_args", c.implicit_args)
      .field("yields", c.yields)
      .field("yield_star", c.yield_star)
      .field("resolved", c.resolved);
}

}  // namespace

void render(std::string& out, const Clause& c) {
  // Overload resolution picks the clause_node for the held alternative, so a new alternative in
  // the variant will not compile until it has an overload here.
  std::visit([&](const auto& n) { clause_node(out, n); }, c.node);
}

void render(std::string& out, const MatchClause& m) {
  Record(out, "MatchClause").field("pattern", m.pattern);
}

void render(std::string& out, const WhereClause& w) {
  // The enum value indexes the table directly, so the names must stay in the enum's order: value 2
  // prints Lt.
  const std::string_view name = kWhereNames[static_cast<size_t>(w.kind)];
  // This kind holds its whole condition in left, so only that side is printed; the comparison
  // kinds print both sides, as in Eq(left, right).
  if (w.kind == WhereClause::Kind::Expr) return tuple(out, name, w.left);
  tuple(out, name, w.left, w.right);
}

void render(std::string& out, const ReturnItem& r) {
  Record(out, "ReturnItem")
      .field("expr", r.expr)
      .field("alias", r.alias)
      .field("source_text", r.source_text);
}

void render(std::string& out, const OrderBy& o) {
  Record(out, "OrderBy").field("items", o.items);
}

void render(std::string& out, const SortItem& s) {
  Record(out, "SortItem").field("expr", s.expr).field("ascending", s.ascending);
}

void render(std::string& out, const SetItem& s) {
  if (const auto* p = std::get_if<SetItem::Property>(&s.item)) {
    Record(out, "Property")
        .field("variable", p->variable)
        .field("property", p->property)
        .field("expr", p->expr);
    return;
  }
  // Whatever is not a property must be a label assignment here; std::get throws for any other
  // alternative.
  const auto& l = std::get<SetItem::Labels>(s.item);
  Record(out, "Labels").field("variable", l.variable).field("labels", l.labels);
}

void render(std::string& out, const RemoveItem& r) {
  if (const auto* p = std::get_if<RemoveItem::Property>(&r.item)) {
    Record(out, "Property").field("variable", p->variable).field("property", p->property);
    return;
  }
  const auto& l = std::get<RemoveItem::Label>(r.item);
  Record(out, "Label").field("variable", l.variable).field("label", l.label);
}

void render(std::string& out, const MergeStatement& m) {
  Record(out, "MergeStatement")
      .field("pattern", m.pattern)
      .field("on_create_set", m.on_create_set)
      .field("on_match_set", m.on_match_set);
}

void render(std::string& out, const YieldItem& y) {
  // Printed as a bare pair in parentheses, without a type name or field labels.
  group(out, y.name, y.alias);
}

void render(std::string& out, const ResolvedCall& r) {
  // The rows are printed through a dereference, so a resolved call must hold them before it is
  // rendered.
  Record(out, "ResolvedCall").field("output_vars", r.output_vars).field("rows", *r.rows);
}

}  // namespace dadavid::cypher::debug_form

namespace dadavid::cypher {

// Entry point outside the debug_form namespace; it only forwards to the overload there.
void debug_render(std::string& out, const Clause& c) {
  debug_form::render(out, c);
}

}  // namespace dadavid::cypher
