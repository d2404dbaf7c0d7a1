// The full-text methods: `create_text_index`, `drop_text_index`,
// `has_text_index`, `list_text_indexes` and `text_search`. Index management
// failures read "core storage error: ..." as search failures do, so a caller
// sees one family of texts for the whole feature.
#include "core/fts/fts_index.h"
#include "core/fts/text_search.h"
#include "json/writer.h"
#include "python/args.h"
#include "python/db_object.h"
#include "python/gil.h"
#include "python/interrupt.h"
#include "python/methods.h"
#include "python/results.h"
#include "text/language.h"

namespace dadavid::python {

namespace {

// Manages full-text indexes and searches them for Python callers. Arguments are converted under
// the interpreter lock, the core is then called with the lock released, and JSON results are
// assembled there as well, so only the final string is made under the lock. Building an index can
// be interrupted and runs through `InterruptCheck`; the other methods use `without_gil`. Creating
// and dropping take the whole graph handle, while the lookups and the search need only its
// storage.
constexpr const char* kLabelProperty[] = {"label", "property"};
constexpr const char* kCreateParams[] = {"label", "property", "language"};
constexpr const char* kTextSearchParams[] = {"query", "label", "property", "limit"};

// Gives index management failures their common prefix: a core message "x" is raised as a
// RuntimeError reading "core storage error: x".
PyError core_storage_error(const core::CoreError& e) {
  return PyError(PyError::Type::Runtime, "core storage error: " + e.message());
}

// Writes an array with one object per index, its keys in alphabetical order, for example
// [{"label":"Doc","language":"english","property":"body"}]. No indexes give "[]".
std::string index_list_json(const std::vector<core::TextIndexDef>& defs) {
  std::string out = "[";
  for (const core::TextIndexDef& d : defs) {
    // The text is longer than the opening bracket only once an object has been written, so the
    // first object gets no comma.
    if (out.size() > 1) out += ',';
    out += "{\"label\":";
    json::write_json_string(out, d.label);
    out += ",\"language\":";
    json::write_json_string(out, text::language_lower_name(d.language));
    out += ",\"property\":";
    json::write_json_string(out, d.property);
    out += '}';
  }
  out += ']';
  return out;
}

// Writes the hits in the order given, with keys in alphabetical order as in the index list. No
// hits give "[]".
std::string hits_json(const std::vector<core::TextHit>& hits) {
  std::string out = "[";
  // An estimate that takes the first hit's names as typical: ten hits with label "Doc" and
  // property "body" reserve 10 * (48 + 3 + 4) = 550 bytes. Longer hits only make the string grow.
  // The empty case is split off because front() needs an element.
  out.reserve(hits.empty()
                  ? 2
                  : hits.size() * (48 + hits.front().label.size() + hits.front().property.size()));
  for (const core::TextHit& h : hits) {
    if (out.size() > 1) out += ',';
    out += "{\"label\":";
    json::write_json_string(out, h.label);
    out += ",\"node\":";
    out += std::to_string(h.node);
    out += ",\"property\":";
    json::write_json_string(out, h.property);
    out += ",\"score\":";
    // Written by the single-precision writer, unlike the node id, which is a plain integer.
    json::write_json_f32(out, h.score);
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace

DADAVID_FAST_METHOD(create_text_index) {
  PyObject* a[3];
  // Label and property are required; the language may be left out.
  if (!bind_args({"DadavID.create_text_index", kCreateParams, 2}, args, nargs, kwnames, a))
    return nullptr;
  std::string label, property;
  std::optional<std::string> language;
  if (!convert_text(a[0], "label", label)) return nullptr;
  if (!convert_text(a[1], "property", property)) return nullptr;
  if (!convert_optional_text(a[2], "language", language)) return nullptr;
  // Without a language the index is made for "english". The name is parsed before the core is
  // called, so an unknown one raises a ValueError and no index work begins.
  auto lang = text::parse_language_name(language ? *language : "english");
  if (!lang.ok())
    return raise(
        value_error_from_message(core::CoreError::invalid_argument(lang.error()).message()));
  const core::GraphHandle& h = handle_of(self);
  // Ctrl-C stops the back-fill of the stored nodes up to its commit
  // (python/interrupt.h).
  InterruptCheck interrupt;
  // The bool carries no information: only success or failure is read from it, and the method
  // returns None.
  auto done = interrupt.run([&]() -> PyResult<bool> {
    auto r = core::create_fts_index(h, label, property, *lang);
    if (!r.ok()) return err(core_storage_error(r.error()));
    return true;
  });
  // Asked before the error check, because after an interrupt the handler's exception must reach
  // the caller and not be replaced by the core's error.
  if (interrupt.stopped(done.ok())) return nullptr;  // the handler's exception is set
  if (!done.ok()) return raise(done.error());
  return none();
}

DADAVID_FAST_METHOD(drop_text_index) {
  PyObject* a[2];
  if (!bind_args({"DadavID.drop_text_index", kLabelProperty, 2}, args, nargs, kwnames, a))
    return nullptr;
  std::string label, property;
  if (!convert_text(a[0], "label", label)) return nullptr;
  if (!convert_text(a[1], "property", property)) return nullptr;
  const core::GraphHandle& h = handle_of(self);
  auto done = without_gil([&]() -> PyResult<bool> {
    auto r = core::drop_fts_index(h, label, property);
    if (!r.ok()) return err(core_storage_error(r.error()));
    return true;
  });
  if (!done.ok()) return raise(done.error());
  return none();
}

DADAVID_FAST_METHOD(has_text_index) {
  PyObject* a[2];
  if (!bind_args({"DadavID.has_text_index", kLabelProperty, 2}, args, nargs, kwnames, a))
    return nullptr;
  std::string label, property;
  if (!convert_text(a[0], "label", label)) return nullptr;
  if (!convert_text(a[1], "property", property)) return nullptr;
  const core::GraphHandle& h = handle_of(self);
  auto found = without_gil([&]() -> PyResult<bool> {
    auto r = core::has_fts_index(*h.storage, label, property);
    if (!r.ok()) return err(core_storage_error(r.error()));
    // A missing index is an ordinary false result, which becomes False; only a failed lookup
    // raises.
    return *r;
  });
  if (!found.ok()) return raise(found.error());
  return PyBool_FromLong(*found ? 1 : 0);
}

DADAVID_NOARGS_METHOD(list_text_indexes) {
  const core::GraphHandle& h = handle_of(self);
  auto text = without_gil([&]() -> PyResult<std::string> {
    auto r = core::list_fts_indexes(*h.storage);
    if (!r.ok()) return err(core_storage_error(r.error()));
    // The JSON is built inside the callback, while the lock is still released.
    return index_list_json(*r);
  });
  if (!text.ok()) return raise(text.error());
  return text_to_py(*text);
}

DADAVID_FAST_METHOD(text_search) {
  PyObject* a[4];
  // Only the query is required.
  if (!bind_args({"DadavID.text_search", kTextSearchParams, 1}, args, nargs, kwnames, a))
    return nullptr;
  std::string query;
  // Arguments that are left out leave their request fields as the core initialises them, so the
  // defaults are not repeated here.
  core::TextSearchRequest request;
  if (!convert_text(a[0], "query", query)) return nullptr;
  if (!convert_optional_text(a[1], "label", request.label)) return nullptr;
  if (!convert_optional_text(a[2], "property", request.property)) return nullptr;
  // Only leaving `limit` out gives the default; None is refused as a number.
  if (a[3] && !convert_u64(a[3], "limit", request.limit)) return nullptr;
  const core::GraphHandle& h = handle_of(self);
  auto text = without_gil([&]() -> PyResult<std::string> {
    auto hits = core::search_text(*h.storage, query, request);
    // The core's message is passed on as it is, without going through `core_storage_error`.
    if (!hits.ok()) return err(PyError(PyError::Type::Runtime, hits.error().message()));
    return hits_json(*hits);
  });
  if (!text.ok()) return raise(text.error());
  return text_to_py(*text);
}

}  // namespace dadavid::python
