// The list functions: size (of lists and strings), head, last, tail, range
// and coalesce.
//
// Lists are values with shared payloads: taking an element out, or the rest
// of a list, copies element handles, never their contents.
//
// Not here: split and reverse (string_functions.cpp), the list literal
// (literal_functions.cpp), IN (operator_functions.cpp).
#include <string>

#include "base/cancel.h"

#include "cypher/eval/functions/families.h"
#include "cypher/eval/functions/int_range.h"
#include "cypher/value/runtime_value.h"
#include "cypher/value/utf8_chars.h"

namespace dadavid::cypher::fn {
namespace {

// range() builds its whole list at once; a count above this fails instead of
// exhausting memory (10 million elements are 160 MB of values).
constexpr uint64_t kRangeLimit = 10'000'000;

// size(x): the number of characters of a string, or of elements of a list
// (a nested list counts as one).
// Null: null gives null.
// Errors: "size() argument must be a list or string" for anything else
// (numbers, booleans, maps, nodes, paths, temporal values).
EvalResult fn_size(CallArgs& args) {
  Value x = DADAVID_TRY(args.eval(0));
  if (x.is_null()) return Value();
  if (x.is_string()) return Value(static_cast<uint64_t>(char_count(x.as_string())));
  if (x.is_array()) return Value(static_cast<uint64_t>(x.as_array().size()));
  return err(std::string("size() argument must be a list or string"));
}

// Evaluates the one list argument of head, last and tail: the list, none for
// null, or `not_list` for anything else.
Result<std::optional<Value>, std::string> list_argument(CallArgs& args, std::string_view not_list) {
  Value x = DADAVID_TRY(args.eval(0));
  if (x.is_null()) return std::optional<Value>{};
  if (!x.is_array()) return err(std::string(not_list));
  return std::optional<Value>(std::move(x));
}

// head(list): the first element; null for an empty list.
// Null: null gives null.
// Errors: "head() requires a list argument" (strings included).
EvalResult fn_head(CallArgs& args) {
  auto list = DADAVID_TRY(list_argument(args, "head() requires a list argument"));
  if (!list || list->as_array().empty()) return Value();
  return list->as_array().front();
}

// last(list): the last element; null for an empty list.
// Null: null gives null.
// Errors: "last() requires a list argument".
EvalResult fn_last(CallArgs& args) {
  auto list = DADAVID_TRY(list_argument(args, "last() requires a list argument"));
  if (!list || list->as_array().empty()) return Value();
  return list->as_array().back();
}

// tail(list): every element but the first, in order; [] for [].
// Null: null gives null.
// Errors: "tail() requires a list argument".
EvalResult fn_tail(CallArgs& args) {
  auto list = DADAVID_TRY(list_argument(args, "tail() requires a list argument"));
  if (!list) return Value();
  const json::Items& items = list->as_array();
  if (items.empty()) return *list;
  return Value::array(json::Items(items.begin() + 1, items.end()));
}

// The number of integers start, start + step, ... that lie on the near side
// of `end` (inclusive) in the step's direction. No element beyond `end` is
// counted, so the sequence never needs a value outside the signed 64-bit
// range: the walk stops exactly where the next addition would overflow.
uint64_t range_count(int64_t start, int64_t end, int64_t step) {
  if (step > 0 ? start > end : start < end) return 0;
  // The distance fits an unsigned 64-bit number whichever the signs.
  uint64_t distance = step > 0 ? static_cast<uint64_t>(end) - static_cast<uint64_t>(start)
                               : static_cast<uint64_t>(start) - static_cast<uint64_t>(end);
  uint64_t magnitude = step > 0 ? static_cast<uint64_t>(step) : 0 - static_cast<uint64_t>(step);
  return distance / magnitude + 1;
}

// range(start, end [, step]): start, start + step, ... while not past end
// (inclusive) in the step's direction; step 1 by default.
// Null: a null start or end gives null without looking at the step; a null
// step gives null.
// Errors, in this order: "range() start must be an integer", "range() end
// must be an integer", "range() step must be an integer", "range() step must
// not be zero"; "range() would produce more than 10000000 elements".
EvalResult fn_range(CallArgs& args) {
  const std::optional<IntRange> range = DADAVID_TRY(range_spec(args));
  if (!range) return Value();
  json::Items items;
  items.reserve(range->count);
  CancelStride cancel;
  for (uint64_t i = 0; i < range->count; ++i) {
    DADAVID_TRY(cancel.step());
    items.emplace_back(range->at(i));
  }
  return Value::array(std::move(items));
}

// coalesce(x1, x2, ...): the first argument that is not null; the ones after
// it are not evaluated. No arguments, or only nulls, give null.
// Errors: an argument's error ends the call, even when a later one would
// have been non-null.
EvalResult fn_coalesce(CallArgs& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    Value v = DADAVID_TRY(args.eval(i));
    if (!v.is_null()) return v;
  }
  return Value();
}

constexpr FunctionEntry kListEntries[] = {
    {"coalesce", Arity::any(), fn_coalesce},
    {"head", Arity::exactly(1, "head() requires exactly 1 argument"), fn_head},
    {"last", Arity::exactly(1, "last() requires exactly 1 argument"), fn_last},
    {"range", Arity::between(2, 3, "range() requires 2 or 3 arguments"), fn_range},
    {"size", Arity::exactly(1, "size() requires exactly 1 argument"), fn_size},
    {"tail", Arity::exactly(1, "tail() requires exactly 1 argument"), fn_tail},
};

}  // namespace

std::span<const FunctionEntry> list_functions() {
  return kListEntries;
}

Result<std::optional<IntRange>, std::string> range_spec(CallArgs& args) {
  Value start_v = DADAVID_TRY(args.eval(0));
  Value end_v = DADAVID_TRY(args.eval(1));
  if (start_v.is_null() || end_v.is_null()) return std::optional<IntRange>();
  std::optional<int64_t> start = read_i64(start_v);
  if (!start) return err(std::string("range() start must be an integer"));
  std::optional<int64_t> end = read_i64(end_v);
  if (!end) return err(std::string("range() end must be an integer"));
  int64_t step = 1;
  if (args.size() == 3) {
    Value step_v = DADAVID_TRY(args.eval(2));
    if (step_v.is_null()) return std::optional<IntRange>();
    std::optional<int64_t> s = read_i64(step_v);
    if (!s) return err(std::string("range() step must be an integer"));
    if (*s == 0) return err(std::string("range() step must not be zero"));
    step = *s;
  }
  uint64_t count = range_count(*start, *end, step);
  if (count > kRangeLimit)
    return err("range() would produce more than " + std::to_string(kRangeLimit) + " elements");
  return std::optional<IntRange>(IntRange{*start, step, count});
}

}  // namespace dadavid::cypher::fn
