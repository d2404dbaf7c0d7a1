// Name sets and the name collectors of validation.
#include "cypher/validate/names.h"

#include "cypher/parser/keyword.h"
#include "cypher/parser/procedure_columns.h"
#include "cypher/parser/reserved_names.h"

namespace dadavid::cypher {

// An empty index means that the set is still small enough to scan, not that it holds no names.
// Once built, the index covers every name in the set, so a miss there is final.
bool NameSet::contains(std::string_view name) const {
  if (!index_.empty()) return index_.find(name) != index_.end();
  for (size_t i = 0; i < size_; ++i)
    if ((*this)[i] == name) return true;
  return false;
}

// The first eight names go into the inline array and the ninth becomes more_[0], matching the
// split in operator[]. A duplicate changes nothing and keeps its first position.
bool NameSet::insert(std::string_view name) {
  if (contains(name)) return false;
  if (size_ < kInline)
    inline_[size_] = name;
  else
    more_.push_back(name);
  ++size_;
  // size_ already counts the new name. At 16 names the set is still scanned; the 17th fills the
  // index from the whole set, and later names are added one at a time. Skipping that step would
  // make contains miss them.
  if (!index_.empty()) {
    index_.insert(name);
  } else if (size_ > kScanLimit) {
    for (std::string_view n : *this) index_.insert(n);
  }
  return true;
}

void NameSet::insert_all(const NameSet& other) {
  for (std::string_view n : other) insert(n);
}

// The pointer leads into the expression itself and is valid as long as that is. For n.age the key
// is not empty, so the result is null.
const std::string* bare_variable_name(const Expr& e) noexcept {
  const auto* p = e.get_if<Expr::Prop>();
  return (p && p->key.empty()) ? &p->variable : nullptr;
}

bool is_star_expr(const Expr& e) noexcept {
  const auto* c = e.get_if<Expr::FunctionCall>();
  return c && c->name == reserved::kStar;
}

bool is_star_item(const ReturnItem& item) noexcept {
  return item.expr && is_star_expr(*item.expr);
}

bool has_star_item(const std::vector<ReturnItem>& items) noexcept {
  for (const ReturnItem& i : items)
    if (is_star_item(i)) return true;
  return false;
}

// An explicit YIELD list decides alone. Otherwise the columns come from the built-in table, and a
// procedure not found there adds no names.
void collect_call_outputs(const Clause::Call& call, NameSet& out) {
  if (call.yields && !call.yield_star) {
    for (const YieldItem& y : *call.yields) out.insert(y.alias ? *y.alias : y.name);
    return;
  }
  if (auto columns = builtin_procedure_columns(call.name))
    for (const ProcColumnSpec& c : *columns) out.insert(c.name);
}

// Adds names in the order they stand in the pattern, which is the order a later walk of the set
// reports them in.
void collect_pattern_variables(const Pattern& p, NameSet& out) {
  if (p.path_variable) out.insert(*p.path_variable);
  if (p.node.variable) out.insert(*p.node.variable);
  for (const RelationshipStep& s : p.rels) {
    if (s.relationship.variable) out.insert(*s.relationship.variable);
    if (s.node.variable) out.insert(*s.node.variable);
  }
}

namespace {

// Whether a pattern comprehension's pattern variables count as read.
enum class PatternNames : bool { Local, Read };

void collect(const Expr& e, NameSet& out, PatternNames pattern_names);

void collect_opt(const ExprPtr& e, NameSet& out, PatternNames pattern_names) {
  if (e) collect(*e, out, pattern_names);
}

// Adds the names of `inner` that are not bound locally.
void add_unbound(const NameSet& inner, const NameSet& locals, NameSet& out) {
  for (std::string_view n : inner)
    if (!locals.contains(n)) out.insert(n);
}

void collect_pattern_comprehension(const Expr::PatternComprehension& pc, NameSet& out,
                                   PatternNames pattern_names) {
  const Pattern& p = *pc.pattern;
  // The first node always refers to the enclosing scope.
  if (p.node.variable) out.insert(*p.node.variable);
  NameSet locals;
  if (p.path_variable) locals.insert(*p.path_variable);
  for (const RelationshipStep& s : p.rels) {
    if (s.relationship.variable) locals.insert(*s.relationship.variable);
    if (s.node.variable) locals.insert(*s.node.variable);
  }
  // In Read mode the pattern's names go straight to the output. Clearing the locals then keeps
  // add_unbound from holding anything back.
  if (pattern_names == PatternNames::Read) {
    for (std::string_view n : locals) out.insert(n);
    locals.clear();
  }
  // Gathered apart from out, so that filtering by the locals cannot touch names already there from
  // surrounding expressions.
  NameSet inner;
  collect_opt(pc.predicate, inner, pattern_names);
  collect_opt(pc.transform, inner, pattern_names);
  auto map = [&](const std::optional<PropertyMap>& m) {
    if (m)
      for (const PropertyEntry& e : *m) collect_opt(e.value, inner, pattern_names);
  };
  map(p.node.properties);
  for (const RelationshipStep& s : p.rels) {
    map(s.relationship.properties);
    map(s.node.properties);
  }
  add_unbound(inner, locals, out);
}

// Adds to out and never removes from it, so one set can gather several expressions. The pattern
// mode is passed down unchanged, which lets it reach comprehensions nested at any depth.
void collect(const Expr& e, NameSet& out, PatternNames pattern_names) {
  std::visit(
      [&](const auto& n) {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, Expr::Prop>) {
          out.insert(n.variable);
        } else if constexpr (std::is_same_v<N, Expr::HasLabel>) {
          out.insert(n.variable);
        } else if constexpr (std::is_same_v<N, Expr::Agg>) {
          collect_opt(n.argument, out, pattern_names);
        } else if constexpr (std::is_same_v<N, Expr::FunctionCall>) {
          for (const ExprPtr& a : n.args) collect_opt(a, out, pattern_names);
        } else if constexpr (std::is_same_v<N, Expr::BinaryOp>) {
          collect_opt(n.left, out, pattern_names);
          collect_opt(n.right, out, pattern_names);
        } else if constexpr (std::is_same_v<N, Expr::Subscript>) {
          collect_opt(n.expr, out, pattern_names);
          collect_opt(n.index, out, pattern_names);
        } else if constexpr (std::is_same_v<N, Expr::IsNull> ||
                             std::is_same_v<N, Expr::IsNotNull> || std::is_same_v<N, Expr::Not>) {
          collect_opt(n.operand, out, pattern_names);
        } else if constexpr (std::is_same_v<N, Expr::Case>) {
          collect_opt(n.subject, out, pattern_names);
          for (const CaseArm& arm : n.arms) {
            collect_opt(arm.when, out, pattern_names);
            collect_opt(arm.then, out, pattern_names);
          }
          collect_opt(n.else_expr, out, pattern_names);
        } else if constexpr (std::is_same_v<N, Expr::Slice>) {
          collect_opt(n.expr, out, pattern_names);
          collect_opt(n.start, out, pattern_names);
          collect_opt(n.end, out, pattern_names);
        } else if constexpr (std::is_same_v<N, Expr::Quantifier>) {
          // The list is evaluated outside the variable's scope, so its names go to out unfiltered.
          // In any(x IN x WHERE x > y) the second x is an outer variable: the result is x and y.
          collect_opt(n.list, out, pattern_names);
          NameSet inner, locals;
          collect_opt(n.predicate, inner, pattern_names);
          locals.insert(n.variable);
          add_unbound(inner, locals, out);
        } else if constexpr (std::is_same_v<N, Expr::ListComprehension>) {
          // Same scoping as the quantifier, with the transform also inside the variable's scope.
          collect_opt(n.list, out, pattern_names);
          NameSet inner, locals;
          collect_opt(n.predicate, inner, pattern_names);
          collect_opt(n.transform, inner, pattern_names);
          locals.insert(n.variable);
          add_unbound(inner, locals, out);
        } else if constexpr (std::is_same_v<N, Expr::Reduce>) {
          // The initial value and the list are read before either name is bound; the step
          // expression alone sees both. reduce(s = a, n IN ns | s + n + k) yields a, ns and k.
          collect_opt(n.initial, out, pattern_names);
          collect_opt(n.list, out, pattern_names);
          NameSet inner, locals;
          collect_opt(n.expression, inner, pattern_names);
          locals.insert(n.accumulator);
          locals.insert(n.variable);
          add_unbound(inner, locals, out);
        } else if constexpr (std::is_same_v<N, Expr::PatternComprehension>) {
          if (n.pattern) collect_pattern_comprehension(n, out, pattern_names);
        }
        // Literal, Param and CountStar read no variable.
      },
      e.node);
}

}  // namespace

void collect_expr_variables(const Expr& e, NameSet& out) { collect(e, out, PatternNames::Local); }

void collect_expr_reads(const Expr& e, NameSet& out) { collect(e, out, PatternNames::Read); }

// The alias wins over the variable: n AS m gives m. An unaliased n.age gives null. The pointer
// leads into the item, so it must not outlive it.
const std::string* projected_name(const ReturnItem& item) noexcept {
  if (item.alias) return &*item.alias;
  return item.expr ? bare_variable_name(*item.expr) : nullptr;
}

// Absent means the names depend on the surrounding scope, which differs from an empty set. Items
// without a name are left out: n, n.age, count(*) AS c gives n and c.
std::optional<NameSet> collect_projection_names(const std::vector<ReturnItem>& items) {
  if (has_star_item(items)) return std::nullopt;
  NameSet names;
  for (const ReturnItem& i : items)
    if (const std::string* n = projected_name(i)) names.insert(*n);
  return names;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = fold_ascii(c);
  return out;
}

}  // namespace dadavid::cypher
