// The name sets of semantic validation and the three ways a statement's
// parts yield names: the variables a pattern binds, the free variables of an
// expression and the names a WITH or RETURN item list projects.
//
// A name set keeps its names in the order they were first added; walking it
// in that order makes the name a message shows the first offender as
// written, the same on every run. It holds views: every name it is given
// must outlive it, which holds for names taken from the statement being
// checked. Small sets are searched in place, larger ones through a hash
// index built when they grow.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cypher/parser/ast_expr.h"
#include "cypher/parser/ast_items.h"
#include "cypher/parser/ast_pattern.h"
#include "cypher/parser/ast_statement.h"

namespace dadavid::cypher {

class NameSet {
 public:
  class iterator {
   public:
    iterator(const NameSet* s, size_t i) : s_(s), i_(i) {}
    std::string_view operator*() const { return (*s_)[i_]; }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator!=(const iterator& o) const { return i_ != o.i_; }

   private:
    const NameSet* s_;
    size_t i_;
  };

  // True when the name was not there before.
  bool insert(std::string_view name);
  void insert_all(const NameSet& other);
  bool contains(std::string_view name) const;
  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  void clear() noexcept {
    size_ = 0;
    more_.clear();
    index_.clear();
  }
  std::string_view operator[](size_t i) const {
    return i < kInline ? inline_[i] : more_[i - kInline];
  }
  iterator begin() const noexcept { return {this, 0}; }
  iterator end() const noexcept { return {this, size_}; }

 private:
  // Most sets hold a few names: those live in place and are searched in
  // place, so building a set allocates nothing.
  static constexpr size_t kInline = 8;
  static constexpr size_t kScanLimit = 16;
  std::array<std::string_view, kInline> inline_{};
  std::vector<std::string_view> more_;
  size_t size_ = 0;
  std::unordered_set<std::string_view> index_;  // filled once past kScanLimit
};

// A Prop with the empty key: a plain reference to a variable.
const std::string* bare_variable_name(const Expr& e) noexcept;
inline bool is_bare_variable(const Expr& e) noexcept {
  return bare_variable_name(e) != nullptr;
}
// The `*` of a WITH or RETURN list: a call named exactly "__star__".
bool is_star_expr(const Expr& e) noexcept;
bool is_star_item(const ReturnItem& item) noexcept;
bool has_star_item(const std::vector<ReturnItem>& items) noexcept;

// The path variable, the first node's variable and every relationship and
// step-node variable, those present.
void collect_pattern_variables(const Pattern& p, NameSet& out);
// The variables an expression reads from its surroundings; names bound
// inside it (by a quantifier, comprehension or REDUCE) are left out.
void collect_expr_variables(const Expr& e, NameSet& out);
// The variables an expression may read from its surroundings, as the planner
// must count them: `collect_expr_variables`, plus every variable of a
// pattern comprehension's pattern. Such a name refers to the enclosing
// scope's variable when one is bound there (WHERE size([(p)-->(x) | 1]) > 0
// with x matched outside), which the expression alone cannot tell, so an
// operator that moves or keeps the expression counts it as read.
void collect_expr_reads(const Expr& e, NameSet& out);
// Per item its alias, else the variable of a bare reference; absent when the
// list holds the star item.
std::optional<NameSet> collect_projection_names(const std::vector<ReturnItem>& items);
// The alias of an item, else the variable of a bare reference, else nothing.
const std::string* projected_name(const ReturnItem& item) noexcept;
// The names a CALL binds for the clauses after it: its YIELD list's (the
// alias, else the field), or, with no YIELD or YIELD *, every output column
// of the built-in procedure it names under the column's own name.
void collect_call_outputs(const Clause::Call& call, NameSet& out);

// Lower-cases the ASCII letters only, as function names are compared.
std::string ascii_lower(std::string_view s);

}  // namespace dadavid::cypher
