// `retrieve_hybrid`: converts its fourteen arguments, settles the fusion
// strategy while the interpreter lock is held, runs the retrieval without
// it and writes the result object {"edges","nodes","scores","truncated"}.
#include <algorithm>
#include <utility>

#include "core/retrieval/retrieve.h"
#include "cypher/exec/statement/engine_threads.h"
#include "json/writer.h"
#include "python/args.h"
#include "python/db_object.h"
#include "python/gil.h"
#include "python/methods.h"
#include "python/results.h"
#include "text/unicode_lower.h"

namespace dadavid::python {

namespace {

// The position of a name here is its index in every later step: `bind_args` fills `a` in this
// order and `convert_all` reads fixed slots, such as a[10] for fusion_strategy. Adding or moving a
// name means changing `convert_all`, the size 14 in `retrieve_hybrid` and the signature in
// `kRetrieveHybridDoc` together.
constexpr const char* kParams[] = {"vector",        "text_query",    "vector_k",        "text_k",
                                   "text_label",    "text_property", "vector_label",    "hops",
                                   "max_distance",  "max_nodes",     "fusion_strategy", "rrf_k",
                                   "vector_weight", "text_weight"};

// Everything the call needs, in the order the arguments are converted.
struct HybridArgs {
  std::vector<float> vector;
  std::string text;
  core::HybridParams params;
  // The defaults from here down stand again in the header of `kRetrieveHybridDoc`, which callers
  // see as the signature, so both places must change together.
  std::string fusion_name = "rrf";
  uint32_t rrf_k = 60;
  float vector_weight = 0.5f, text_weight = 0.5f;
};

// Every argument is converted, also those the chosen strategy ignores, so a
// bad weight is refused under rrf as well. An omitted argument keeps its
// default; a None is refused wherever the default is not None.
bool convert_all(PyObject* const* a, HybridArgs& out) {
  core::HybridParams& p = out.params;
  // A null slot is an omitted argument. The vector and the text query also accept None, and either
  // way the field stays empty.
  if (a[0] && a[0] != Py_None && !convert_f32_list(a[0], "vector", out.vector)) return false;
  if (a[1] && a[1] != Py_None && !convert_text(a[1], "text_query", out.text)) return false;
  if (a[2] && !convert_u64(a[2], "vector_k", p.vector_k)) return false;
  if (a[3] && !convert_u64(a[3], "text_k", p.text_k)) return false;
  if (!convert_optional_text(a[4], "text_label", p.text_label)) return false;
  if (!convert_optional_text(a[5], "text_property", p.text_property)) return false;
  if (!convert_optional_text(a[6], "vector_label", p.vector_label)) return false;
  if (a[7] && !convert_u8(a[7], "hops", p.hops)) return false;
  if (a[8] && a[8] != Py_None && !convert_f32(a[8], "max_distance", p.max_distance)) return false;
  // The local leaves `max_nodes` at its default until the number has converted. Zero is a number
  // and not None, so it is set as a cap of 0.
  if (a[9] && a[9] != Py_None) {
    uint64_t cap = 0;
    if (!convert_u64(a[9], "max_nodes", cap)) return false;
    p.max_nodes = cap;
  }
  if (a[10] && !convert_text(a[10], "fusion_strategy", out.fusion_name)) return false;
  if (a[11] && !convert_u32(a[11], "rrf_k", out.rrf_k)) return false;
  if (a[12] && !convert_f32(a[12], "vector_weight", out.vector_weight)) return false;
  if (a[13] && !convert_f32(a[13], "text_weight", out.text_weight)) return false;
  return true;
}

// Runs after `convert_all`, whose rrf_k and weights it reads, and with the lock held, since it
// raises by itself: on false the exception is already set. Case does not matter: "RRF" picks rrf,
// while "Foo" is refused as "invalid fusion strategy: foo".
bool choose_fusion(HybridArgs& a) {
  const std::string name = text::unicode_lower(a.fusion_name);
  if (name == "rrf") {
    a.params.fusion = core::FusionStrategy::rrf(a.rrf_k);
  } else if (name == "weighted_sum" || name == "weighted") {
    a.params.fusion = core::FusionStrategy::weighted_sum(a.vector_weight, a.text_weight);
  } else {
    raise(value_error_from_message("invalid fusion strategy: " + name));
    return false;
  }
  return true;
}

// Keeps the order of `ids`: {3, 7} gives [3,7], and an empty list gives [].
void write_ids(std::string& out, const std::vector<uint64_t>& ids) {
  out += '[';
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(ids[i]);
  }
  out += ']';
}

// Score keys are decimal texts in byte order, so "10" comes before "9".
std::string result_json(const core::RetrievalResult& r) {
  // The ids become text before the sort, since sorting the numbers would put 9 before 10. The sort
  // also makes the output independent of the order in which `r.scores` is walked.
  std::vector<std::pair<std::string, float>> scores;
  scores.reserve(r.scores.size());
  for (const auto& [node, score] : r.scores) scores.emplace_back(std::to_string(node), score);
  std::sort(scores.begin(), scores.end());
  std::string out = "{\"edges\":";
  write_ids(out, r.edges);
  out += ",\"nodes\":";
  write_ids(out, r.nodes);
  out += ",\"scores\":{";
  for (size_t i = 0; i < scores.size(); ++i) {
    if (i) out += ',';
    json::write_json_string(out, scores[i].first);
    out += ':';
    json::write_json_f32(out, scores[i].second);
  }
  out += "},\"truncated\":";
  out += r.truncated ? "true" : "false";
  out += '}';
  return out;
}

// Only a missing query counts as a bad argument and gives ValueError; the other kinds give
// RuntimeError.
PyError retrieval_error(const core::RetrievalError& e) {
  const bool missing = e.kind == core::RetrievalError::Kind::MissingQuery;
  return PyError(missing ? PyError::Type::Value : PyError::Type::Runtime, e.message());
}

}  // namespace

DADAVID_FAST_METHOD(retrieve_hybrid) {
  PyObject* a[14];
  if (!bind_args({"DadavID.retrieve_hybrid", kParams, 0}, args, nargs, kwnames, a)) return nullptr;
  HybridArgs call;
  if (!convert_all(a, call) || !choose_fusion(call)) return nullptr;
  const core::GraphHandle& h = handle_of(self);
  // The arguments are plain C++ values by now, so the work needs no Python object. The JSON text
  // is built in here too, which leaves only the final conversion to a Python object for the time
  // after the lock is back.
  auto text = without_gil([&]() -> PyResult<std::string> {
    cypher::prepare_statement_thread();
    auto r = core::hybrid_retrieve(h, call.vector, call.text, call.params);
    // The failure leaves as a `PyError` value because no exception may be set without the lock;
    // `raise` sets it below.
    if (!r.ok()) return err(retrieval_error(r.error()));
    return result_json(*r);
  });
  if (!text.ok()) return raise(text.error());
  return text_to_py(*text);
}

}  // namespace dadavid::python
