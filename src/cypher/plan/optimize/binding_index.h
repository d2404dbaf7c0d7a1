// Which names the rows leaving each operator bind, for every operator of a
// plan at once, built in one bottom-up pass.
//
// Operators are numbered in post-order over the links whose names flow up
// (not into a barrier projection's input), so the operators whose bindings
// reach the rows of X are exactly those numbered from first(X) to id(X).
// A name is bound at X when one of the operators binding it lies in that
// range: a binary search in the name's sorted list of binders. Building is
// linear in the plan; no per-operator name set is ever materialised, which
// a deep join tree would make quadratic, and only the names some predicate
// reads are tracked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cypher/plan/logical/logical_plan.h"

namespace dadavid::cypher {

class BindingIndex {
 public:
  // The operators that bind one name, ascending.
  using Binders = std::vector<uint32_t>;

  // Binders are kept only for `names`, the names the pending predicates
  // read; a name outside them is "bound nowhere".
  BindingIndex(const LogicalPlan& root, const std::vector<std::string_view>& names);

  // The binders of `name`, or null when nothing in the plan binds it.
  const Binders* binders(std::string_view name) const;
  // Whether the rows leaving `op` (an operator of the indexed plan) bind a
  // name with these binders.
  bool bound_at(const Binders* binders, const LogicalPlan& op) const;

 private:
  struct Span {
    uint32_t first;
    uint32_t id;
  };
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  uint32_t number(const LogicalPlan& op);

  std::unordered_map<const LogicalPlan*, Span> spans_;
  std::unordered_map<std::string, Binders, Hash, std::equal_to<>> binders_;
  uint32_t next_ = 0;
};

}  // namespace dadavid::cypher
