// Checking and evaluating the WITH options of COPY and EXPORT DATABASE.
#include "cypher/exec/statement/command_options.h"

#include <algorithm>

#include "cypher/eval/eval_expr.h"
#include "cypher/value/keys.h"

namespace dadavid::cypher {

// Turns a command's option map into evaluated values that typed getters read back, with one
// wording for every failure. `evaluate` rejects unknown keys first, then evaluates the accepted
// ones into `values_`; the getters go through `find`, so an absent option gives an empty optional
// and a value of the wrong type gives an error. The command name is stored with the values because
// each message begins with it.
std::string quoted_choices(std::span<const std::string_view> choices) {
  std::string out;
  for (size_t i = 0; i < choices.size(); ++i) {
    if (i) out += i + 1 == choices.size() ? " and " : ", ";
    out += "'" + std::string(choices[i]) + "'";
  }
  return out;
}

Result<CommandOptions, std::string> CommandOptions::evaluate(
    const core::GraphHandle& graph, std::string_view command,
    const std::optional<PropertyMap>& options, const Value& params,
    std::span<const std::string_view> accepted) {
  CommandOptions out;
  out.command_ = std::string(command);
  // Without a WITH map the result still carries the command name, and each later lookup finds
  // nothing.
  if (!options) return out;
  // Of several unknown keys the first in byte order, so the message does
  // not depend on the map's order.
  const std::string* unknown = nullptr;
  for (const PropertyEntry& e : *options)
    if (std::find(accepted.begin(), accepted.end(), e.key) == accepted.end() &&
        (!unknown || e.key < *unknown))
      unknown = &e.key;
  // Reported before any expression is evaluated, so an unknown key wins over an evaluation error
  // in another option.
  if (unknown) {
    std::string list = accepted.size() == 1 ? "; the only option is " : "; the options are ";
    return err(out.command_ + ": unknown option '" + *unknown + "'" + list +
               quoted_choices(accepted));
  }
  // Walks the accepted list, not the map, so the first evaluation error reported follows the
  // command's own order.
  for (std::string_view key : accepted) {
    const Expr* e = options->find(key);
    if (!e) continue;
    auto v = eval_expr_bindings(graph, Bindings{}, *e, params);
    if (!v.ok()) return err(out.command_ + " option '" + std::string(key) + "': " + v.error());
    out.values_.emplace_back(std::string(key), std::move(v).value());
  }
  return out;
}

// The pointer refers into `values_` and is valid only while this object lives unchanged.
const Value* CommandOptions::find(std::string_view key) const {
  for (const auto& [k, v] : values_)
    if (k == key) return &v;
  return nullptr;
}

Result<std::optional<std::string>, std::string> CommandOptions::string(std::string_view key) const {
  const Value* v = find(key);
  if (!v) return std::optional<std::string>();
  if (!v->is_string()) return err(wrong_value(key, "a string"));
  return std::optional<std::string>(std::string(v->as_string()));
}

Result<std::optional<bool>, std::string> CommandOptions::boolean(std::string_view key) const {
  const Value* v = find(key);
  if (!v) return std::optional<bool>();
  if (!v->is_bool()) return err(wrong_value(key, "true or false"));
  return std::optional<bool>(v->as_bool());
}

std::string CommandOptions::wrong_value(std::string_view key, std::string_view what) const {
  const Value* v = find(key);
  return command_ + " option '" + std::string(key) + "' expected " + std::string(what) + ", got " +
         (v ? value_literal_text(*v) : std::string("nothing"));
}

std::string CommandOptions::unknown_choice(std::string_view what, std::string_view value,
                                           std::span<const std::string_view> choices) const {
  return command_ + ": unknown " + std::string(what) + " '" + std::string(value) + "'; the " +
         std::string(what) + "s are " + quoted_choices(choices);
}

}  // namespace dadavid::cypher
