// The reserved functions the parser builds for the string and membership
// operators: a CONTAINS b, a STARTS WITH b, a ENDS WITH b, x IN list and
// s =~ pattern. NOT IN and the like are a NOT around these calls.
//
// The three string tests compare UTF-8 bytes, which for valid text is the
// same as comparing characters; they never decode.
//
// Not here: the literal functions (literal_functions.cpp), the regular
// expression engine and its cache (regex_match.h).
#include <string>

#include "cypher/eval/functions/families.h"
#include "cypher/eval/functions/regex_match.h"
#include "cypher/eval/functions/string_tests.h"
#include "cypher/value/compare.h"
#include "cypher/value/keys.h"

namespace dadavid::cypher::fn {
namespace {

// The frame of the three string tests: both operands evaluated, null when
// either is null or either is no string (no error for numbers or lists).
EvalResult string_test(CallArgs& args, StringTest test) {
  Value a = DADAVID_TRY(args.eval(0));
  Value b = DADAVID_TRY(args.eval(1));
  if (!a.is_string() || !b.is_string()) return Value();
  return Value(string_test_holds(test, a.as_string(), b.as_string()));
}

// __contains__(a, b): a CONTAINS b. An empty b is always contained.
EvalResult fn_contains(CallArgs& args) {
  return string_test(args, StringTest::Contains);
}

// __starts_with__(a, b): a STARTS WITH b.
EvalResult fn_starts_with(CallArgs& args) {
  return string_test(args, StringTest::StartsWith);
}

// __ends_with__(a, b): a ENDS WITH b.
EvalResult fn_ends_with(CallArgs& args) {
  return string_test(args, StringTest::EndsWith);
}

// __in__(x, list): x IN list, three-valued: true at the first element equal
// to x; else null when some comparison was null (3 IN [1, null]); else
// false. An empty list gives false whatever x is, null included.
// Null: a null list gives null.
// Errors: "TypeError: IN requires a list as its right operand, got " and the
// right operand's compact JSON text.
EvalResult fn_in(CallArgs& args) {
  Value x = DADAVID_TRY(args.eval(0));
  Value list = DADAVID_TRY(args.eval(1));
  if (list.is_null()) return Value();
  if (!list.is_array())
    return err("TypeError: IN requires a list as its right operand, got " + value_json_text(list));
  bool saw_null = false;
  for (const Value& element : list.as_array()) {
    Truth t = values_equal_truth(x, element);
    if (t == Truth::True) return Value(true);
    saw_null |= t == Truth::Null;
  }
  return saw_null ? Value() : Value(false);
}

// __regex__(s, pattern): s =~ pattern, true when the pattern matches the
// whole of s. A non-string subject or pattern counts as the empty text
// (123 =~ '' is true).
// Null: s or pattern null gives null.
// Errors: "invalid regex: " and the engine's message.
EvalResult fn_regex(CallArgs& args) {
  Value s = DADAVID_TRY(args.eval(0));
  Value pattern = DADAVID_TRY(args.eval(1));
  if (s.is_null() || pattern.is_null()) return Value();
  std::string_view text = s.is_string() ? s.as_string() : std::string_view();
  std::string_view pattern_text = pattern.is_string() ? pattern.as_string() : std::string_view();
  return Value(DADAVID_TRY(regex_full_match(pattern_text, text)));
}

constexpr FunctionEntry kOperatorEntries[] = {
    {"__contains__", Arity::exactly(2, "CONTAINS requires 2 arguments"), fn_contains},
    {"__ends_with__", Arity::exactly(2, "ENDS WITH requires 2 arguments"), fn_ends_with},
    {"__in__", Arity::exactly(2, "IN requires 2 arguments"), fn_in},
    {"__regex__", Arity::exactly(2, "=~ requires 2 arguments"), fn_regex},
    {"__starts_with__", Arity::exactly(2, "STARTS WITH requires 2 arguments"), fn_starts_with},
};

}  // namespace

std::span<const FunctionEntry> operator_functions() {
  return kOperatorEntries;
}

}  // namespace dadavid::cypher::fn
