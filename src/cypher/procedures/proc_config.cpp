// Configuration readers and the shared argument texts of the procedures.
#include "cypher/procedures/proc_config.h"

#include <cmath>

namespace dadavid::cypher {

namespace {

// Reads settings out of an optional configuration map and builds the error texts the procedures
// share. The typed readers all rest on `proc_config_field`, which reduces a missing map, a null
// map, a missing field and a null field to one null pointer; each reader then applies its default
// or returns an empty optional. A value of the wrong type is an error that names the procedure and
// the field, and never falls back to the default.
std::string field_text(std::string_view proc, std::string_view key, std::string_view kind) {
  return procedure_failed(
      proc, "configuration field `" + std::string(key) + "` must be " + std::string(kind));
}

}  // namespace

std::string procedure_failed(std::string_view proc, std::string_view what) {
  std::string t = "ProcedureCallFailed: procedure `";
  t += proc;
  t += "` ";
  t += what;
  return t;
}

// The type held by the value decides, not its numeric size: a signed 5 gives 5, a signed -1 gives
// nothing, and a float gives nothing even when it is whole.
std::optional<uint64_t> non_negative_integer(const Value& v) {
  if (v.is_u64()) return v.as_u64();
  if (v.is_i64() && v.as_i64() >= 0) return static_cast<uint64_t>(v.as_i64());
  return std::nullopt;
}

Value float_cell(double d) {
  return std::isfinite(d) ? Value(d) : Value();
}

// A null pointer is a success meaning "use the default"; the error is kept for an argument that is
// not a map. Callers must therefore test the pointer before they read through it.
Result<const Value*, std::string> proc_config_field(std::string_view proc, const Value* config,
                                                    std::string_view key) {
  if (!config || config->is_null()) return static_cast<const Value*>(nullptr);
  if (!config->is_object())
    return err(procedure_failed(proc, "configuration argument must be a map"));
  const Value* v = config->find(key);
  if (!v || v->is_null()) return static_cast<const Value*>(nullptr);
  return v;
}

Result<uint64_t, std::string> proc_config_uint(std::string_view proc, const Value* config,
                                               std::string_view key, uint64_t fallback) {
  auto v = DADAVID_TRY(proc_config_opt_uint(proc, config, key));
  // Only absence selects the fallback: an explicit 0 is returned as 0.
  return v ? *v : fallback;
}

Result<std::optional<uint64_t>, std::string> proc_config_opt_uint(std::string_view proc,
                                                                  const Value* config,
                                                                  std::string_view key) {
  const Value* v = DADAVID_TRY(proc_config_field(proc, config, key));
  if (!v) return std::optional<uint64_t>{};
  auto n = non_negative_integer(*v);
  if (!n) return err(field_text(proc, key, "a non-negative integer"));
  return n;
}

Result<float, std::string> proc_config_number(std::string_view proc, const Value* config,
                                              std::string_view key, float fallback) {
  const Value* v = DADAVID_TRY(proc_config_field(proc, config, key));
  if (!v) return fallback;
  if (!v->is_number()) return err(field_text(proc, key, "a number"));
  // Integers are accepted as well as floats, and both are narrowed to 32 bits, so 0.1 becomes the
  // nearest float.
  return static_cast<float>(v->to_double());
}

Result<std::optional<std::string>, std::string> proc_config_string(std::string_view proc,
                                                                   const Value* config,
                                                                   std::string_view key) {
  const Value* v = DADAVID_TRY(proc_config_field(proc, config, key));
  if (!v) return std::optional<std::string>{};
  if (!v->is_string()) return err(field_text(proc, key, "a string"));
  return std::optional<std::string>{std::string(v->as_string())};
}

std::string wrong_argument_count(std::string_view proc, std::string_view allowed, size_t given) {
  std::string t = "SyntaxError(InvalidNumberOfArguments): procedure `";
  t += proc;
  t += "` takes ";
  t += allowed;
  t += " argument(s) but ";
  t += std::to_string(given);
  t += " given";
  return t;
}

// The text does not name the procedure, unlike `procedure_failed`, since the core error does not
// carry it.
std::string proc_core_failure(const core::CoreError& e) {
  return "ProcedureCallFailed: " + e.message();
}

std::string proc_retrieval_failure(const core::RetrievalError& e) {
  return "ProcedureCallFailed: " + e.message();
}

}  // namespace dadavid::cypher
