// The built-in functions: one static table of {lower-case name, arity rule,
// body}, the frame every body runs in, and the dispatch of a call.
//
// Dispatch: a call's name is lowered (ASCII A-Z only; every other byte, a
// non-ASCII letter included, stays) and matched exactly against the table:
// no trimming, no prefixes, a dotted name is one entry. The answer is kept
// with the call (`Expr::eval_memo()`), so a name is resolved once
// per call site, never per row. An unknown name fails with
// "unknown function: " and the lowered name before any argument is
// evaluated; so does a function whose arity rule says that too few
// arguments mean no such function (scalar min and max). A wrong number of
// arguments fails with the function's arity message, again before any
// argument is evaluated. Everything else is the body's business: it
// evaluates the arguments it needs, in argument order, and decides what a
// null does.
//
// ADDING A FAMILY OF FUNCTIONS
//
// 1. One file per family, functions/<family>_functions.cpp, holding the
//    bodies (file-local) and one table of entries, for example:
//
//      namespace dadavid::cypher::fn {
//      namespace {
//      // left(s, n): the first n characters of s.
//      // Null: s or n null gives null. Errors: "left() first argument must
//      // be a string", ...
//      EvalResult fn_left(CallArgs& args) {
//        Value s = DADAVID_TRY(args.eval(0));   // an argument's error passes
//        Value n = DADAVID_TRY(args.eval(1));   // through unchanged
//        if (s.is_null() || n.is_null()) return Value();
//        if (!s.is_string()) return err(std::string(kLeftNeedsString));
//        ...
//        return Value(text);
//      }
//      constexpr FunctionEntry kEntries[] = {
//          {"left", Arity::exactly(2, "left() requires exactly 2 arguments"), fn_left},
//          {"trim", Arity::exactly_named(1, "() requires exactly 1 argument"), fn_trim},
//      };
//      }  // namespace
//      std::span<const FunctionEntry> string_functions() { return kEntries; }
//      }  // namespace dadavid::cypher::fn
//
// 2. Declare the table function in functions/families.h and add it to
//    `kFamilies` in functions/registry.cpp. Nothing else changes; the table
//    is sorted and checked (lower-case names, none twice) when first used,
//    and a test of the registry fails on a bad entry.
//
// A body receives `CallArgs&`:
// - `args.size()`, `args.expr(i)`: the argument expressions, unevaluated.
// - `args.eval(i)`: evaluates argument i against the caller's row with the
//   caller's evaluator instance (row or bindings); the value is the body's.
// - `args.variable_slot(i)`: when argument i is a bare variable bound in
//   the row, its slot (a node id, relationship id, id list or value), else
//   null; for fast paths that must not build an entity value (id, keys,
//   properties).
// - `args.env()`: the graph handle (may be null) and the query parameters;
//   `args.storage()` gives the storage or the "no database" error. Entity
//   reads go through eval_context.h (overlay, caches, storage) and report
//   storage failures as errors, never as false or null.
// - `args.name()`: the lowered name as matched, for messages that carry it.
// A body returns a `Value`, or `err(std::string(...))` with its message.
// Messages used by more than one family belong in eval/messages.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cypher/eval/eval_env.h"
#include "cypher/eval/functions/int_range.h"
#include "cypher/parser/ast_expr.h"
#include "cypher/value/row.h"

namespace dadavid::core {
struct GraphStorage;
}

namespace dadavid::cypher::fn {

class CallArgs;
using FunctionBody = EvalResult (*)(CallArgs& args);

inline constexpr uint8_t kUnbounded = 255;

// The number of arguments a function takes, checked before any argument is
// evaluated, and the message for any other count: the whole text, or (when
// `after_name`) the tail appended to the lowered name, so that toUpper()
// reports "toupper() requires exactly 1 argument".
struct Arity {
  uint8_t min = 0;
  uint8_t max = kUnbounded;
  std::string_view message;
  bool after_name = false;
  // Fewer than `min` arguments: no such function at all.
  bool fewer_is_unknown = false;

  static constexpr Arity any() { return {}; }
  static constexpr Arity exactly(uint8_t n, std::string_view text) { return {n, n, text}; }
  static constexpr Arity exactly_named(uint8_t n, std::string_view tail) {
    return {n, n, tail, true};
  }
  static constexpr Arity between(uint8_t lo, uint8_t hi, std::string_view text) {
    return {lo, hi, text};
  }
  static constexpr Arity at_least(uint8_t n, std::string_view text) {
    return {n, kUnbounded, text};
  }
  static constexpr Arity at_least_named(uint8_t n, std::string_view tail) {
    return {n, kUnbounded, tail, true};
  }
  // Exists only with at least `n` arguments.
  static constexpr Arity at_least_or_unknown(uint8_t n) { return {n, kUnbounded, {}, false, true}; }

  bool accepts(size_t count) const { return count >= min && (max == kUnbounded || count <= max); }
};

struct FunctionEntry {
  std::string_view name;  // lower case, exactly as matched
  Arity arity;
  FunctionBody body;
};

// The frame of one call: the argument expressions, the caller's row and its
// evaluator instance.
class CallArgs {
 public:
  using EvalFn = EvalResult (*)(const EvalEnv& env, const void* row, const Expr& e);
  using LookupFn = const Slot* (*)(const void* row, std::string_view name);

  CallArgs(const EvalEnv& env, const void* row, EvalFn eval, LookupFn lookup,
           const std::vector<ExprPtr>& args, std::string_view name)
      : env_(env), row_(row), eval_(eval), lookup_(lookup), args_(args), name_(name) {}

  size_t size() const { return args_.size(); }
  const Expr& expr(size_t i) const { return *args_[i]; }
  EvalResult eval(size_t i) const { return eval_(env_, row_, *args_[i]); }
  const Slot* variable_slot(size_t i) const;
  const EvalEnv& env() const { return env_; }
  Result<const core::GraphStorage*, std::string> storage() const;
  std::string_view name() const { return name_; }

 private:
  const EvalEnv& env_;
  const void* row_;
  EvalFn eval_;
  LookupFn lookup_;
  const std::vector<ExprPtr>& args_;
  std::string_view name_;
};

// The name with the ASCII letters A-Z lowered.
std::string lower_ascii(std::string_view name);

// The entry of a lowered name called with `arg_count` arguments; none when
// there is no such function (min and max with fewer than two arguments
// included).
const FunctionEntry* find_function(std::string_view lowered, size_t arg_count);

// Every entry, sorted by name.
std::span<const FunctionEntry* const> all_functions();
// Whether every name is lower case, none appears twice and every entry has a
// body; the registry's tests hold the families to it.
bool table_is_well_formed();

}  // namespace dadavid::cypher::fn

namespace dadavid::cypher {

// A call of a built-in function (`call` is a FunctionCall expression), over
// each row kind.
EvalResult call_builtin_function_row(const EvalEnv& env, const Row& row, const Expr& call);
EvalResult call_builtin_function_bindings(const EvalEnv& env, const Bindings& bindings,
                                          const Expr& call);

// Whether `e` calls the built-in range() with a count of arguments it takes.
bool is_range_call(const Expr& e);
// The integers of such a call over `row`, checked as range() checks them,
// without building their list: none when the call gives null.
Result<std::optional<IntRange>, std::string> eval_range_call_row(const EvalEnv& env, const Row& row,
                                                                 const Expr& e);

}  // namespace dadavid::cypher
