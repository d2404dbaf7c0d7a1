// The vector methods: `upsert_vector`, `vector_search`,
// `configure_vector_index` and `remove_vector`.
#include "core/vector/vector_index.h"
#include "core/vector/vector_search.h"
#include "json/reader.h"
#include "json/writer.h"
#include "python/args.h"
#include "python/db_object.h"
#include "python/gil.h"
#include "python/interrupt.h"
#include "python/methods.h"
#include "python/results.h"
#include "text/unicode_lower.h"

namespace dadavid::python {

namespace {

// Exposes the vector store and its index to Python. Each method binds its arguments into a slot
// array, converts them to C++ values, makes one core call on the object's graph handle and turns a
// core error into a Python exception. Conversion comes first because it reads Python objects,
// while the core call runs through without_gil or an InterruptCheck and touches only the converted
// copies. Raising and building the return value wait until that call has returned.
constexpr const char* kUpsertParams[] = {"id", "vector"};
// A name's position is its slot in the array that bind_args fills, so "label" is a[2]. Reordering
// the names means renumbering the slots in vector_search.
constexpr const char* kVectorSearchParams[] = {"vector", "k", "label", "properties",
                                               "rescore_factor"};
constexpr const char* kConfigureParams[] = {"metric", "quantization", "reindex"};
constexpr const char* kId[] = {"id"};

PyError vector_error(const core::VectorError& e) {
  return PyError(PyError::Type::Runtime, e.message());
}

// Turns a core result into one that raise() can report. The void case needs its own branch because
// a void result has no value to move out.
template <class T>
PyResult<T> lifted(core::VectorResult<T> r) {
  if (!r.ok()) return err(vector_error(r.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

// The `properties` filter, from its text once every argument is converted:
// a JSON object, the later of two equal keys winning.
bool read_filter(const std::optional<std::string>& text, core::VectorSearchRequest& rq) {
  // An omitted filter succeeds and leaves rq.properties empty.
  if (!text) return true;
  auto v = json::read_json(*text);
  std::string why;
  if (!v.ok()) {
    // Malformed text and valid JSON of the wrong kind end in the same exception: "[1]" parses,
    // then fails here as not being an object.
    why = v.error().text();
  } else if (!v->is_object()) {
    why = "expected a JSON object";
  } else {
    for (const json::Member& m : v->as_object()) rq.properties.emplace_back(m.key, m.value);
    return true;
  }
  // The exception is set here, so a caller that gets false must return nullptr without raising
  // again. It also means this function has to run before the GIL is released.
  raise(value_error_from_message("properties must be a JSON object: " + why));
  return false;
}

std::string hits_json(const std::vector<core::VectorHit>& hits) {
  std::string out = "[";
  for (const core::VectorHit& h : hits) {
    // Length 1 means only the opening bracket is written, so the first hit gets no comma. An empty
    // hit list gives "[]".
    if (out.size() > 1) out += ',';
    out += "{\"distance\":";
    json::write_json_f32(out, h.distance);
    out += ",\"node\":";
    out += std::to_string(h.node);
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace

DADAVID_FAST_METHOD(upsert_vector) {
  PyObject* a[2];
  if (!bind_args({"DadavID.upsert_vector", kUpsertParams, 2}, args, nargs, kwnames, a))
    return nullptr;
  uint64_t id = 0;
  std::vector<float> values;
  if (!convert_u64(a[0], "id", id)) return nullptr;
  if (!convert_f32_list(a[1], "vector", values)) return nullptr;
  const core::GraphHandle& h = handle_of(self);
  // The id and values are already C++ copies, so other Python threads may run, or even change the
  // source list, during the store.
  auto done = without_gil([&] { return lifted(core::store_embedding(h, id, values)); });
  if (!done.ok()) return raise(done.error());
  return none();
}

DADAVID_FAST_METHOD(vector_search) {
  PyObject* a[5];
  if (!bind_args({"DadavID.vector_search", kVectorSearchParams, 2}, args, nargs, kwnames, a))
    return nullptr;
  std::vector<float> query;
  core::VectorSearchRequest rq;
  if (!convert_f32_list(a[0], "vector", query)) return nullptr;
  if (!convert_u64(a[1], "k", rq.k)) return nullptr;
  // An empty slot means the argument was omitted, and None is treated the same way. In both cases
  // the request keeps its own default.
  if (a[2] && a[2] != Py_None) {
    std::string label;
    if (!convert_text(a[2], "label", label)) return nullptr;
    rq.label = std::move(label);
  }
  // Optional, so that a missing filter differs from an empty string, which is still handed to the
  // JSON reader.
  std::optional<std::string> filter;
  // The && chain reaches emplace() only for a real argument; otherwise the filter stays unset.
  if (a[3] && a[3] != Py_None && !convert_text(a[3], "properties", filter.emplace()))
    return nullptr;
  if (a[4] && a[4] != Py_None) {
    uint64_t factor = 0;
    if (!convert_u64(a[4], "rescore_factor", factor)) return nullptr;
    rq.rescore_factor = factor;
  }
  // Every argument converts before the filter's text is read.
  if (!read_filter(filter, rq)) return nullptr;
  const core::GraphHandle& h = handle_of(self);
  // The return type is spelled out because the branches return different types, an error and a
  // string. The JSON is built in here too, as that needs no Python object.
  auto text = without_gil([&]() -> PyResult<std::string> {
    auto hits = core::search_embeddings(h, query, rq);
    if (!hits.ok()) return err(vector_error(hits.error()));
    return hits_json(*hits);
  });
  if (!text.ok()) return raise(text.error());
  return text_to_py(*text);
}

DADAVID_FAST_METHOD(configure_vector_index) {
  PyObject* a[3];
  if (!bind_args({"DadavID.configure_vector_index", kConfigureParams, 1}, args, nargs, kwnames, a))
    return nullptr;
  // These defaults hold only for omitted arguments. Unlike in vector_search, an explicit None is
  // not skipped but goes to the converter.
  std::string metric_name, quantization_name = "float32";
  bool reindex = false;
  if (!convert_text(a[0], "metric", metric_name)) return nullptr;
  if (a[1] && !convert_text(a[1], "quantization", quantization_name)) return nullptr;
  if (a[2] && !convert_bool(a[2], "reindex", reindex)) return nullptr;
  // Lower-casing makes "Cosine" and "cosine" the same name to the parser. Both names are parsed
  // before the core call, so a bad one raises a value error with the index untouched.
  auto metric = core::parse_vector_metric(text::unicode_lower(metric_name));
  if (!metric.ok()) return raise(value_error_from_message(metric.error().message()));
  auto quantization = core::parse_vector_quantization(text::unicode_lower(quantization_name));
  if (!quantization.ok()) return raise(value_error_from_message(quantization.error().message()));
  const core::VectorIndexOptions opts{*metric, *quantization};
  const core::GraphHandle& h = handle_of(self);
  // Ctrl-C stops a reindex up to the commit of the new options, leaving the
  // index and its options as they were (python/interrupt.h).
  InterruptCheck interrupt;
  auto done = interrupt.run([&] {
    return lifted(reindex ? core::reindex_vector_index(h, opts)
                          : core::configure_vector_options(h, opts));
  });
  // This test must come before the error check: after a stop an exception is already set, and
  // raising the core error would replace it.
  if (interrupt.stopped(done.ok())) return nullptr;  // the handler's exception is set
  if (!done.ok()) return raise(done.error());
  return none();
}

DADAVID_FAST_METHOD(remove_vector) {
  PyObject* a[1];
  if (!bind_args({"DadavID.remove_vector", kId, 1}, args, nargs, kwnames, a)) return nullptr;
  uint64_t id = 0;
  if (!convert_u64(a[0], "id", id)) return nullptr;
  const core::GraphHandle& h = handle_of(self);
  auto done = without_gil([&] { return lifted(core::delete_embedding(h, id)); });
  if (!done.ok()) return raise(done.error());
  return none();
}

}  // namespace dadavid::python
