// The WITH map of a bulk-data command (COPY, EXPORT DATABASE), checked and
// evaluated before the command reads or writes anything. An option the
// command does not know, a value that fails to evaluate, and a value of the
// wrong type or outside its set each fail the statement at once, naming the
// key or the value and listing what the command accepts: an option passed
// over would do something else than asked, silently (a misspelt `header`
// reads the first row as column names).
//
// Messages, with <command> the statement's name:
//   "<command>: unknown option '<key>'; the options are 'a', 'b' and 'c'"
//   "<command> option '<key>': <evaluation error>"
//   "<command> option '<key>' expected <what>, got <value>"
//   "<command>: unknown <what> '<value>'; the <what>s are 'x' and 'y'"
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/graph_handle.h"
#include "cypher/parser/ast_pattern.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

class CommandOptions {
 public:
  // Every option of `options` evaluated once, with no variables bound and
  // the statement's parameters; each key must be one of `accepted`.
  static Result<CommandOptions, std::string> evaluate(const core::GraphHandle& graph,
                                                      std::string_view command,
                                                      const std::optional<PropertyMap>& options,
                                                      const Value& params,
                                                      std::span<const std::string_view> accepted);

  bool has(std::string_view key) const { return find(key) != nullptr; }
  // The option's value when given; a value of another type is the error.
  Result<std::optional<std::string>, std::string> string(std::string_view key) const;
  Result<std::optional<bool>, std::string> boolean(std::string_view key) const;

  // "<command> option '<key>' expected <what>, got <value>".
  std::string wrong_value(std::string_view key, std::string_view what) const;
  // "<command>: unknown <what> '<value>'; the <what>s are ...".
  std::string unknown_choice(std::string_view what, std::string_view value,
                             std::span<const std::string_view> choices) const;

  std::string_view command() const { return command_; }

 private:
  const Value* find(std::string_view key) const;

  std::string command_;
  std::vector<std::pair<std::string, Value>> values_;
};

// The names quoted and joined: "'a'", "'a' and 'b'", "'a', 'b' and 'c'".
std::string quoted_choices(std::span<const std::string_view> choices);

}  // namespace dadavid::cypher
