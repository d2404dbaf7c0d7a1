// Readers of the configuration map most procedures take as their last
// argument, and the argument checks every procedure shares. A missing or
// null map, or a missing or null field, means the default; keys no
// procedure reads are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/errors.h"
#include "core/retrieval/retrieval_types.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

using ProcArgs = std::span<const Value>;

// The map argument, when given.
inline const Value* config_arg(ProcArgs args, size_t at) {
  return args.size() > at ? &args[at] : nullptr;
}

Result<const Value*, std::string> proc_config_field(std::string_view proc, const Value* config,
                                                    std::string_view key);
Result<uint64_t, std::string> proc_config_uint(std::string_view proc, const Value* config,
                                               std::string_view key, uint64_t fallback);
Result<std::optional<uint64_t>, std::string> proc_config_opt_uint(std::string_view proc,
                                                                  const Value* config,
                                                                  std::string_view key);
Result<float, std::string> proc_config_number(std::string_view proc, const Value* config,
                                              std::string_view key, float fallback);
Result<std::optional<std::string>, std::string> proc_config_string(std::string_view proc,
                                                                   const Value* config,
                                                                   std::string_view key);

// "SyntaxError(InvalidNumberOfArguments): procedure `<name>` takes <allowed>
// argument(s) but <given> given".
std::string wrong_argument_count(std::string_view proc, std::string_view allowed, size_t given);
// "ProcedureCallFailed: procedure `<name>` <what>".
std::string procedure_failed(std::string_view proc, std::string_view what);
std::string proc_core_failure(const core::CoreError& e);
std::string proc_retrieval_failure(const core::RetrievalError& e);

// A non-negative integer held as such (3.0 is not one).
std::optional<uint64_t> non_negative_integer(const Value& v);

// A 64-bit float cell: null when not finite.
Value float_cell(double d);

}  // namespace dadavid::cypher
