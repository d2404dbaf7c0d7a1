// The reserved functions the parser builds for literal syntax: list literals
// ("__list__"), map literals ("__map__", keys and values alternating) and a
// parenthesised comparison ("__grouped__"), which keeps the comparison out
// of an enclosing comparison chain and otherwise is its argument's value.
#include <string>

#include "cypher/eval/functions/families.h"

namespace dadavid::cypher::fn {
namespace {

// __list__(e1, ..., en): the elements in order, nulls kept; no arguments give
// the empty list.
EvalResult fn_list(CallArgs& args) {
  json::Items items;
  items.reserve(args.size());
  for (size_t i = 0; i < args.size(); ++i) items.push_back(DADAVID_TRY(args.eval(i)));
  return Value::array(std::move(items));
}

// __map__(k1, v1, ..., kn, vn): each complete pair evaluated key first; a
// string key enters its value (a later one replacing an earlier), any other
// key drops the pair. A last argument without a partner is not evaluated.
EvalResult fn_map(CallArgs& args) {
  json::Members members;
  members.reserve(args.size() / 2);
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    Value key = DADAVID_TRY(args.eval(i));
    Value value = DADAVID_TRY(args.eval(i + 1));
    if (key.is_string()) members.push_back({std::string(key.as_string()), std::move(value)});
  }
  // `object` sorts by key bytes and keeps the later of two equal keys.
  return Value::object(std::move(members));
}

// __grouped__(x): the value of x, unchanged.
EvalResult fn_grouped(CallArgs& args) {
  return args.eval(0);
}

constexpr FunctionEntry kLiteralEntries[] = {
    {"__grouped__", Arity::exactly(1, "__grouped__ requires exactly 1 argument"), fn_grouped},
    {"__list__", Arity::any(), fn_list},
    {"__map__", Arity::any(), fn_map},
};

}  // namespace

std::span<const FunctionEntry> literal_functions() {
  return kLiteralEntries;
}

}  // namespace dadavid::cypher::fn
