// `query` and `explain`: Cypher text in, JSON result or plan text out. Both
// run their whole work with the interpreter lock released; statement
// execution takes the writer lock where a statement writes.
#include <optional>
#include <string>

#include "cypher/exec/statement/engine_threads.h"
#include "cypher/exec/statement/explain.h"
#include "cypher/exec/statement/run_query.h"
#include "cypher/exec/statement/statement_pipeline.h"
#include "json/reader.h"
#include "python/args.h"
#include "python/db_object.h"
#include "python/gil.h"
#include "python/interrupt.h"
#include "python/methods.h"
#include "python/results.h"

namespace dadavid::python {
namespace {

constexpr const char* kQueryParams[] = {"cypher", "params"};
constexpr const char* kExplainParams[] = {"cypher"};
constexpr const char* kParamsPrefix = "parameters must be a JSON object: ";

// The parameter text as one JSON object, or a ValueError. Touches no
// Python object: it runs with the interpreter lock released.
PyResult<json::Value> read_params(std::string_view text) {
  auto value = json::read_json(text);
  if (!value.ok()) return err(value_error_from_message(kParamsPrefix + value.error().text()));
  if (!value->is_object())
    return err(value_error_from_message(kParamsPrefix + std::string("got ") +
                                        std::string(json::kind_description(value->kind()))));
  return std::move(*value);
}

PyError cypher_error(const cypher::CypherError& e) {
  return PyError(PyError::Type::Runtime, cypher::to_string(e));
}

}  // namespace

DADAVID_FAST_METHOD(query) {
  PyObject* a[2];
  if (!bind_args({"DadavID.query", kQueryParams, 1}, args, nargs, kwnames, a)) return nullptr;
  std::string text;
  if (!convert_text(a[0], "cypher", text)) return nullptr;
  std::optional<std::string> params_text;
  if (a[1] != nullptr && a[1] != Py_None) {
    if (!convert_text(a[1], "params", params_text.emplace())) return nullptr;
  }
  const core::GraphHandle& h = handle_of(self);
  // Ctrl-C stops the statement up to its commit (python/interrupt.h).
  InterruptCheck interrupt;
  // How far a multi-statement text came before its stop.
  std::string stopped_text;
  // The parameters are read with the lock released too: with several
  // threads querying, every step taken under the lock is a step they queue
  // for.
  auto json = interrupt.run([&]() -> PyResult<std::string> {
    cypher::prepare_statement_thread();
    json::Value params = json::Value::empty_object();
    if (params_text) params = DADAVID_TRY(read_params(*params_text));
    auto result = cypher::run_query_with_params(h, text, params);
    if (!result.ok()) {
      if (cypher::is_pipeline_stop(result.error())) stopped_text = result.error().message;
      return err(cypher_error(result.error()));
    }
    return result->to_json();
  });
  if (interrupt.stopped(json.ok())) {  // the handler's exception is set
    if (!stopped_text.empty()) InterruptCheck::describe(stopped_text);
    return nullptr;
  }
  if (!json.ok()) return raise(json.error());
  return text_to_py(*json);
}

DADAVID_FAST_METHOD(explain) {
  PyObject* a[1];
  if (!bind_args({"DadavID.explain", kExplainParams, 1}, args, nargs, kwnames, a)) return nullptr;
  std::string text;
  if (!convert_text(a[0], "cypher", text)) return nullptr;
  const core::GraphHandle& h = handle_of(self);
  // Planning a long statement takes time too: Ctrl-C stops it as it stops
  // a query (python/interrupt.h).
  InterruptCheck interrupt;
  auto plan = interrupt.run([&]() -> PyResult<std::string> {
    auto rendered = cypher::explain_query(h, text);
    if (!rendered.ok()) return err(cypher_error(rendered.error()));
    return std::move(rendered).value();
  });
  if (interrupt.stopped(plan.ok())) return nullptr;  // the handler's exception is set
  if (!plan.ok()) return raise(plan.error());
  return text_to_py(*plan);
}

}  // namespace dadavid::python
