// The one table of built-in functions, joined from the family tables, and
// the dispatch of a call through it.
#include "cypher/eval/functions/registry.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "core/graph_handle.h"
#include "cypher/eval/eval_impl.h"
#include "cypher/eval/functions/families.h"
#include "cypher/eval/messages.h"
#include "cypher/eval/row_access.h"
#include "cypher/value/value_limits.h"

namespace dadavid::cypher::fn {
namespace {

using FamilyFn = std::span<const FunctionEntry> (*)();

// The order here does not affect lookup, since build_table sorts the joined entries by name. The
// functions are listed rather than their spans, so each family's entries are fetched only when the
// table is built.
constexpr FamilyFn kFamilies[] = {
    literal_functions, string_functions, list_functions,     convert_functions, operator_functions,
    math_functions,    graph_functions,  temporal_functions, vector_functions,
};

bool is_lower_ascii(std::string_view name) {
  return std::none_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Built once, on first use, and never changed after: the sorted entries of
// every family. A malformed table (an upper-case name, a name twice) is a
// programming error caught by the registry's tests.
std::vector<const FunctionEntry*> build_table() {
  // Holds pointers into the families' own arrays, not copies, so those arrays must live as long as
  // the program.
  std::vector<const FunctionEntry*> table;
  for (FamilyFn family : kFamilies)
    for (const FunctionEntry& e : family()) table.push_back(&e);
  // find_function's binary search depends on this order, and table_is_well_formed relies on it to
  // bring equal names next to each other.
  std::sort(table.begin(), table.end(),
            [](const FunctionEntry* a, const FunctionEntry* b) { return a->name < b->name; });
  return table;
}

const std::vector<const FunctionEntry*>& table() {
  // Initialization of a local static is thread-safe, and the vector stays fixed afterwards, so an
  // index kept in a call's memo remains valid.
  static const std::vector<const FunctionEntry*> t = build_table();
  return t;
}

// The kept answer of a call site: 0 not resolved, kUnknown no function, else
// the table index plus one.
constexpr uint32_t kUnknown = UINT32_MAX;

// The answer depends only on the call's name, its argument count and the fixed table, so resolving
// a call again would store the same number. An entry at index 4 is kept as 5, and callers subtract
// one to read it back; the shift leaves 0 free to mean not resolved.
uint32_t resolve(const Expr& e, const Expr::FunctionCall& call) {
  uint32_t kept = e.eval_memo().load();
  if (kept != 0) return kept;
  const FunctionEntry* found = find_function(lower_ascii(call.name), call.args.size());
  const auto& t = table();
  uint32_t answer = kUnknown;
  // A linear search by pointer turns the entry into its index; it runs only while the memo is
  // still 0.
  if (found) answer = static_cast<uint32_t>(std::find(t.begin(), t.end(), found) - t.begin()) + 1;
  e.eval_memo().store(answer);
  return answer;
}

std::string arity_message(const FunctionEntry& e) {
  if (e.arity.after_name) return msg::cat(e.name, e.arity.message);
  return std::string(e.arity.message);
}

// CallArgs carries the row as an untyped pointer, and this restores its type. RowT must be the
// type of the row given to the same CallArgs, or the cast reads the wrong object.
template <class RowT>
EvalResult eval_erased(const EvalEnv& env, const void* row, const Expr& e) {
  return detail::eval(env, *static_cast<const RowT*>(row), e);
}

template <class RowT>
const Slot* lookup_erased(const void* row, std::string_view name) {
  return RowAccess<RowT>::lookup(*static_cast<const RowT*>(row), name);
}

}  // namespace

const Slot* CallArgs::variable_slot(size_t i) const {
  // A bare variable is a Prop with an empty key; a property access such as n.name has a key and
  // gives null, as does any other expression.
  const auto* p = args_[i]->get_if<Expr::Prop>();
  if (!p || !p->key.empty()) return nullptr;
  return lookup_(row_, p->variable);
}

Result<const core::GraphStorage*, std::string> CallArgs::storage() const {
  if (!env_.graph) return err(std::string(msg::kNoGraph));
  return env_.graph->storage.get();
}

// The explicit range test ignores the locale and leaves the bytes of multi-byte UTF-8 characters
// unchanged.
std::string lower_ascii(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

const FunctionEntry* find_function(std::string_view lowered, size_t arg_count) {
  const auto& t = table();
  auto it =
      std::lower_bound(t.begin(), t.end(), lowered,
                       [](const FunctionEntry* e, std::string_view n) { return e->name < n; });
  // lower_bound gives the first name not less than the one sought, so "lef" can land on "left" and
  // must be rejected here.
  if (it == t.end() || (*it)->name != lowered) return nullptr;
  if ((*it)->arity.fewer_is_unknown && arg_count < (*it)->arity.min) return nullptr;
  return *it;
}

std::span<const FunctionEntry* const> all_functions() {
  return table();
}

bool table_is_well_formed() {
  const auto& t = table();
  for (size_t i = 0; i < t.size(); ++i) {
    if (!is_lower_ascii(t[i]->name) || !t[i]->body) return false;
    // Comparing neighbours finds every duplicate because the table is sorted.
    if (i > 0 && t[i - 1]->name == t[i]->name) return false;
  }
  return true;
}

}  // namespace dadavid::cypher::fn

namespace dadavid::cypher::detail {

template <class RowT>
EvalResult call_builtin(const EvalEnv& env, const RowT& row, const Expr& e) {
  const auto& call = *e.get_if<Expr::FunctionCall>();
  uint32_t id = fn::resolve(e, call);
  // This must come before the table access, as kUnknown is no index.
  if (id == fn::kUnknown) return err(msg::unknown_function(fn::lower_ascii(call.name)));
  const fn::FunctionEntry& entry = *fn::table()[id - 1];
  if (!entry.arity.accepts(call.args.size())) return err(fn::arity_message(entry));
  fn::CallArgs args(env, &row, fn::eval_erased<RowT>, fn::lookup_erased<RowT>, call.args,
                    entry.name);
  EvalResult result = entry.body(args);
  // A function that makes a long value from a short one (toUpper, a list
  // function) is held to the same limits as the builders that check first.
  if (result.ok()) {
    if (auto over = value_over_limit(*result)) return err(std::move(*over));
  }
  return result;
}

DADAVID_EVAL_INSTANTIATE(call_builtin, Expr)

}  // namespace dadavid::cypher::detail

namespace dadavid::cypher {

EvalResult call_builtin_function_row(const EvalEnv& env, const Row& row, const Expr& call) {
  return detail::call_builtin(env, row, call);
}

EvalResult call_builtin_function_bindings(const EvalEnv& env, const Bindings& bindings,
                                          const Expr& call) {
  return detail::call_builtin(env, bindings, call);
}

// Shares the memo with call_builtin, so whichever runs first resolves the name for both. A range()
// call with an unaccepted argument count gives false here, and call_builtin reports the arity
// message for it.
bool is_range_call(const Expr& e) {
  const auto* call = e.get_if<Expr::FunctionCall>();
  if (!call) return false;
  const uint32_t id = fn::resolve(e, *call);
  if (id == fn::kUnknown) return false;
  const fn::FunctionEntry& entry = *fn::table()[id - 1];
  return entry.name == "range" && entry.arity.accepts(call->args.size());
}

// Checks neither the name nor the argument count, so `e` must already have passed is_range_call.
Result<std::optional<IntRange>, std::string> eval_range_call_row(const EvalEnv& env, const Row& row,
                                                                 const Expr& e) {
  const auto& call = *e.get_if<Expr::FunctionCall>();
  fn::CallArgs args(env, &row, fn::eval_erased<Row>, fn::lookup_erased<Row>, call.args, "range");
  return fn::range_spec(args);
}

}  // namespace dadavid::cypher
