// The method table of `DadavID`: names, calling conventions, docstrings, and
// the guard that keeps every C++ exception inside the entry point.
//
// Each docstring starts with CPython's text-signature header ("name($self,
// ...)\n--\n\n"), from which the interpreter reports the signature.
#include <exception>

#include "core/commit_sync.h"
#include "python/db_object.h"
#include "python/errors.h"
#include "python/interrupt.h"
#include "python/methods.h"

namespace dadavid::python {

namespace {

// A handle inherited through fork() belongs to the parent's environment;
// every instance method refuses it before touching any of its locks, which
// a parent thread may have held at the fork. Any other call starts by
// accounting for what other processes committed since the last one.
bool refuse_inherited(PyObject* self) {
  // The process check has to come first: `account_commits` already works on the handle, which a
  // forked child must leave alone.
  if (handle_in_this_process(self)) {
    core::account_commits(handle_of(self));
    return false;
  }
  // The `CoreError` converts implicitly to a `PyError` of type Runtime, so Python sees a
  // RuntimeError. The null that `raise` returns is dropped here; the caller returns its own when
  // it gets true.
  raise(core::CoreError(core::lmdb::LmdbError::forked()));
  return true;
}

// An escaped exception becomes a Python exception; a call never ends the
// process. A call that returns its result raises no interrupt that came
// too late to stop it (python/interrupt.h). `Instance` is false for static
// methods, which have no handle.
template <FastMethod Body, bool Instance = true>
PyObject* guarded(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                  PyObject* kwnames) noexcept {
  // `Body` is a template argument because a method table entry holds a bare function pointer with
  // no room for state: each method gets its own instance of this guard. As the function is
  // noexcept, an exception that got past the handlers would end the process.
  try {
    // A static method is called with a null `self`. `Instance` is tested first, so
    // `refuse_inherited` never sees that null.
    if (Instance && refuse_inherited(self)) return nullptr;
    // A null result passes through unchanged, with the exception that the body has set still
    // pending.
    return hand_on_late_interrupt(Body(self, args, nargs, kwnames));
  } catch (const std::exception& e) {
    // The lock is held here, as `raise` needs: `without_gil` turns whatever its work throws into
    // an error value and takes the lock back, so what arrives here was thrown outside such work,
    // for example while arguments were converted.
    return raise(internal_error(e.what()));
  } catch (...) {
    return raise(internal_error("unknown exception"));
  }
}

template <FastMethod Body, bool Instance = true>
PyMethodDef fast(const char* name, const char* doc) {
  // The table's field type takes two arguments while `guarded` takes four, hence the cast; the
  // step through void (*)() keeps compilers from warning about mismatched function types. The
  // flags tell the interpreter which signature to call, so they must change with the signature of
  // `guarded`. With other flags the function would be called with the wrong arguments.
  return {name,
          reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&guarded<Body, Instance>)),
          METH_FASTCALL | METH_KEYWORDS, doc};
}

using NoArgsMethod = PyObject* (*)(PyObject* self, PyObject* unused);

// The counterpart of `guarded` for methods without arguments. It has no `Instance` switch and
// always checks the handle, so it can only serve instance methods.
template <NoArgsMethod Body>
PyObject* guarded_noargs(PyObject* self, PyObject* unused) noexcept {
  try {
    if (refuse_inherited(self)) return nullptr;
    return hand_on_late_interrupt(Body(self, unused));
  } catch (const std::exception& e) {
    return raise(internal_error(e.what()));
  } catch (...) {
    return raise(internal_error("unknown exception"));
  }
}

// No cast is needed, as the guard already has the two-argument signature of the field. Under
// METH_NOARGS the interpreter itself refuses any argument with a TypeError, so these bodies need
// no `bind_args`.
template <NoArgsMethod Body>
PyMethodDef noargs(const char* name, const char* doc) {
  return {name, &guarded_noargs<Body>, METH_NOARGS, doc};
}

// The two halves belong together: `Instance` false skips the handle check, and METH_STATIC makes
// the interpreter pass a null `self`. The flag alone would send that null into `refuse_inherited`.
template <FastMethod Body>
PyMethodDef fast_static(const char* name, const char* doc) {
  PyMethodDef def = fast<Body, false>(name, doc);
  // Added to the flags from `fast`, not put in their place, since they still name the calling
  // convention.
  def.ml_flags |= METH_STATIC;
  return def;
}

// The interpreter recognises the header only if it starts with the method's own name, so the name
// here must equal the one given in `method_table`. Otherwise the whole text, header included,
// shows up as the docstring and no signature is reported. The `$` marks the parameter that is
// already bound, so a signature taken from an instance leaves out `self`.
constexpr const char kAddNodeDoc[] =
    "add_node($self, labels, props)\n--\n\n"
    "Insert a node with one or more labels and JSON-encoded `props`. Returns the\n"
    "new node ID. `labels` accepts either a single label string or a list of\n"
    "label strings (multi-label node).";

constexpr const char kAddNodesDoc[] =
    "add_nodes($self, items)\n--\n\n"
    "Insert many nodes in one write transaction, returning the new ids in\n"
    "order. `items` is an iterable of `(labels, props)` pairs, where `labels`\n"
    "is a label string or a list of label strings and `props` is a JSON string.\n"
    "\n"
    "An auto-commit insert costs one durable commit per node, so a Python loop\n"
    "over `add_node` is bound by commit latency rather than by the work. This\n"
    "writes the whole batch under one transaction, and is all-or-nothing: any\n"
    "failure rolls back every node in the batch.";

constexpr const char kGetNodeDoc[] =
    "get_node($self, id)\n--\n\n"
    "Return the JSON-encoded properties of node `id`, or `None` if the node does not exist.";

constexpr const char kUpdateNodeDoc[] =
    "update_node($self, id, props)\n--\n\n"
    "Replace the properties of node `id` with JSON-encoded `props`.";

// The body asks for a full rebuild of the derived views on each delete that succeeds, however few
// edges the node had; the label methods do not.
constexpr const char kDeleteNodeDoc[] =
    "delete_node($self, id)\n--\n\n"
    "Delete node `id` and all of its incident edges.";

// The body returns a Python list of strings, not JSON text.
constexpr const char kNodeLabelsDoc[] =
    "node_labels($self, id)\n--\n\n"
    "Return the labels of node `id` in insertion order.\n"
    "\n"
    "An unlabeled node and a node that does not exist both read as an empty list,\n"
    "which is what the underlying accessor reports; use `get_node` to tell them\n"
    "apart. Without this, `add_label` and `remove_label` had no read counterpart,\n"
    "so a node's labels could be written but never enumerated.";

// Shares `label_write` with `remove_label`; only the store function differs. A call that succeeds
// is counted as one change, also when it is the no-op described here.
constexpr const char kAddLabelDoc[] =
    "add_label($self, id, label)\n--\n\n"
    "Add a label to node `id`. No-op if it already has it.";

constexpr const char kRemoveLabelDoc[] =
    "remove_label($self, id, label)\n--\n\n"
    "Remove a label from node `id`. No-op if missing.";

constexpr const char kAddEdgeDoc[] =
    "add_edge($self, src, dst, etype, props)\n--\n\n"
    "Insert a directed edge from `src` to `dst` with edge type `etype` and JSON-encoded "
    "`props`.\n"
    "Returns the new edge ID.";

constexpr const char kAddEdgesDoc[] =
    "add_edges($self, items)\n--\n\n"
    "Insert many edges in one write transaction, returning the new ids in\n"
    "order. `items` is an iterable of `(src, dst, type, props)` tuples, where\n"
    "`props` is a JSON string.\n"
    "\n"
    "An auto-commit insert costs one durable commit per edge, so a Python loop\n"
    "over `add_edge` is bound by commit latency rather than by the work. This\n"
    "writes the whole batch under one transaction, and is all-or-nothing: any\n"
    "failure rolls back every edge in the batch.";

constexpr const char kGetEdgeDoc[] =
    "get_edge($self, id)\n--\n\n"
    "Return edge `id` as a JSON string `{\"src\", \"dst\", \"type\", \"props\"}`, or\n"
    "`None` if the edge does not exist.";

constexpr const char kUpdateEdgeDoc[] =
    "update_edge($self, id, props)\n--\n\n"
    "Replace the properties of edge `id` with JSON-encoded `props`.";

constexpr const char kDeleteEdgeDoc[] =
    "delete_edge($self, id)\n--\n\n"
    "Delete edge `id`.";

constexpr const char kQueryDoc[] =
    "query($self, cypher, params=None)\n--\n\n"
    "Run a Cypher statement and return its result as JSON text:\n"
    "{\"columns\": [...], \"records\": [{\"values\": [...]}], \"statement_count\": n}.\n"
    "\n"
    "`params` is None or a JSON object text whose members are the $parameters.\n"
    "A failing statement raises RuntimeError and leaves nothing behind.";

constexpr const char kExplainDoc[] =
    "explain($self, cypher)\n--\n\n"
    "Return the optimized plan of a Cypher query as an indented text tree,\n"
    "one operator per line. Nothing is executed.";

// The body converts `n` as a signed 32-bit integer and passes negative values on to the core, so
// zero is not the smallest value it lets through.
constexpr const char kSetThreadCountDoc[] =
    "set_thread_count($self, n)\n--\n\n"
    "Set the GraphBLAS thread count (0 restores default behavior).";

// The body runs without the interpreter lock but installs no cancellation hook of its own, unlike
// the backups. The same holds for `materialize_property_columns`.
constexpr const char kMaterializeEdgeStatisticsDoc[] =
    "materialize_edge_statistics($self)\n--\n\n"
    "Build the schema statistics the query optimizer reads, now.\n"
    "\n"
    "Nothing builds them as a side effect of a query, so without this call a\n"
    "process plans every relationship pattern on the global average fan-out\n"
    "instead of the per-source-label expand ratio, and a provably empty typed hop\n"
    "is pruned by a bounded probe rather than an exact lookup. One pass over the\n"
    "label index and the adjacency, cached until the next committed write, and\n"
    "then reused while the graph has not grown much past its size at build time.\n"
    "\n"
    "Worth calling once for a long-lived process (a service, a notebook, a\n"
    "benchmark harness) and not worth it for a script that runs a handful of\n"
    "point lookups, which never consult these statistics at all.";

// The body calls `with_current_columns` with a reader that does nothing: having the columns
// brought up to date is the whole purpose of the call.
constexpr const char kMaterializePropertyColumnsDoc[] =
    "materialize_property_columns($self)\n--\n\n"
    "Build the in-memory property columns, now.\n"
    "\n"
    "The counterpart of `materialize_edge_statistics` for property-level\n"
    "statistics: it is what makes the optimizer's selectivity estimates and its\n"
    "zone-map filter pruning available, and it warms the columnar read path that\n"
    "backs bulk property gathers and aggregations. A caller that wants the\n"
    "optimizer at full strength on a cold graph wants both.\n"
    "\n"
    "Note the cost, which is larger than its sibling's in both directions: one\n"
    "full scan of every node record, and the resulting columns hold every scalar\n"
    "node property in memory for the life of the graph handle. On a large graph\n"
    "that is a deliberate memory commitment, which is why nothing makes it for\n"
    "you.";

constexpr const char kUpsertVectorDoc[] =
    "upsert_vector($self, id, vector)\n--\n\n"
    "Index or update the float32 embedding for node `id`.";

constexpr const char kVectorSearchDoc[] =
    "vector_search($self, vector, k, label=None, properties=None, rescore_factor=None)\n--\n\n"
    "Return the `k` nearest neighbors to `vector` as a JSON array of\n"
    "`{\"node\": u64, \"distance\": f32}`.\n"
    "\n"
    "`label` restricts results to nodes carrying that label. `properties` is a\n"
    "JSON object string of key-value filters; only nodes matching every filter\n"
    "are returned. Both filters are applied during index traversal.";

// Python's inspect module reads the header as Python source, so a text default needs its quotes: a
// bare float32 would be taken for a name that cannot be resolved, and the signature would be lost.
constexpr const char kConfigureVectorIndexDoc[] =
    "configure_vector_index($self, metric, quantization='float32', reindex=False)\n--\n\n"
    "Configure or rebuild the vector index metric and quantization.\n"
    "\n"
    "`metric` is one of 'cosine', 'l2', or 'dot' (alias 'ip'); `quantization`\n"
    "is one of 'float32', 'float16', or 'int8'. Set `reindex=True` to rebuild\n"
    "from existing stored vectors under the new configuration.";

constexpr const char kRemoveVectorDoc[] =
    "remove_vector($self, id)\n--\n\n"
    "Remove the indexed vector for node `id`.";

constexpr const char kTextSearchDoc[] =
    "text_search($self, query, label=None, property=None, limit=10)\n--\n\n"
    "Full-text search over indexed node properties.\n"
    "\n"
    "`label` and `property` narrow the search to a specific index. `limit` caps the result "
    "count.\n"
    "Returns a JSON array of `{\"node\": u64, \"score\": f32}`.";

constexpr const char kCreateTextIndexDoc[] =
    "create_text_index($self, label, property, language=None)\n--\n\n"
    "Create a full-text index on `property` for nodes with `label`.\n"
    "\n"
    "`language` selects the stemming language (one of 'english', 'spanish',\n"
    "'french', 'german', 'italian', or 'portuguese'); it defaults to English.";

constexpr const char kDropTextIndexDoc[] =
    "drop_text_index($self, label, property)\n--\n\n"
    "Drop the full-text index on `property` for nodes with `label`.";

constexpr const char kListTextIndexesDoc[] =
    "list_text_indexes($self)\n--\n\n"
    "List all active full-text indexes as a JSON array of\n"
    "`{\"label\", \"property\", \"language\"}`.";

constexpr const char kHasTextIndexDoc[] =
    "has_text_index($self, label, property)\n--\n\n"
    "Check if a full-text index exists on `property` for nodes with `label`.";

// The defaults here are only text for the reader; the ones in force are the initial values in
// `HybridArgs` and `core::HybridParams`. The pieces of the header are joined with nothing between
// them, so the space before each closing quote is what separates the parameters. In the returned
// text "edges" comes before "nodes".
constexpr const char kRetrieveHybridDoc[] =
    "retrieve_hybrid($self, vector=None, text_query=None, vector_k=10, text_k=10, "
    "text_label=None, text_property=None, vector_label=None, hops=2, max_distance=None, "
    "max_nodes=None, fusion_strategy='rrf', rrf_k=60, vector_weight=0.5, text_weight=0.5)"
    "\n--\n\n"
    "Execute a hybrid retrieval (GraphRAG) query combining vector search, text\n"
    "search, and relationship expansion. Returns a JSON object\n"
    "`{\"nodes\", \"edges\", \"scores\", \"truncated\"}`, where `truncated` is true when\n"
    "the `max_nodes` cap cut off seeds or expansion, so a capped result is\n"
    "distinguishable from a complete one.\n"
    "\n"
    "`fusion_strategy` is 'rrf' (default) or 'weighted_sum' (alias 'weighted').";

// `backup` and `backup_compact` share `backup_method` and differ in one flag. Both check for
// Ctrl-C during the copy, and an interrupt that stops it is raised in place of a result.
constexpr const char kBackupDoc[] =
    "backup($self, path)\n--\n\n"
    "Write a hot backup of the database to `path`.";

constexpr const char kBackupCompactDoc[] =
    "backup_compact($self, path)\n--\n\n"
    "Write a compacted hot backup of the database to `path`.";

// The header has no `$self`, in line with `fast_static`: a static method has no bound parameter.
// No open handle is needed, and the fork check does not apply.
constexpr const char kRestoreDoc[] =
    "restore(snapshot_path, destination_path)\n--\n\n"
    "Restore a snapshot file at `snapshot_path` into a new database directory\n"
    "at `destination_path`.\n"
    "\n"
    "After restoration, open the database with `DadavID(destination_path)`.";

}  // namespace

// The table is static because the interpreter keeps pointers to its entries for as long as the
// type lives; a table on the stack would leave them dangling. It is filled on the first call. The
// wrapper must match the body: `noargs` for those with an unused second parameter, `fast_static`
// for those that ignore `self`, `fast` for the rest. The all-null entry has to stay last, as the
// interpreter reads entries until it meets a null name.
PyMethodDef* method_table() {
  // In the order of the class's documented method table.
  static PyMethodDef table[] = {
      fast<add_node>("add_node", kAddNodeDoc),
      fast<add_nodes>("add_nodes", kAddNodesDoc),
      fast<get_node>("get_node", kGetNodeDoc),
      fast<update_node>("update_node", kUpdateNodeDoc),
      fast<delete_node>("delete_node", kDeleteNodeDoc),
      fast<node_labels>("node_labels", kNodeLabelsDoc),
      fast<add_label>("add_label", kAddLabelDoc),
      fast<remove_label>("remove_label", kRemoveLabelDoc),
      fast<add_edge>("add_edge", kAddEdgeDoc),
      fast<add_edges>("add_edges", kAddEdgesDoc),
      fast<get_edge>("get_edge", kGetEdgeDoc),
      fast<update_edge>("update_edge", kUpdateEdgeDoc),
      fast<delete_edge>("delete_edge", kDeleteEdgeDoc),
      fast<query>("query", kQueryDoc),
      fast<explain>("explain", kExplainDoc),
      fast<upsert_vector>("upsert_vector", kUpsertVectorDoc),
      fast<vector_search>("vector_search", kVectorSearchDoc),
      fast<configure_vector_index>("configure_vector_index", kConfigureVectorIndexDoc),
      fast<text_search>("text_search", kTextSearchDoc),
      fast<create_text_index>("create_text_index", kCreateTextIndexDoc),
      fast<drop_text_index>("drop_text_index", kDropTextIndexDoc),
      noargs<list_text_indexes>("list_text_indexes", kListTextIndexesDoc),
      fast<set_thread_count>("set_thread_count", kSetThreadCountDoc),
      noargs<materialize_edge_statistics>("materialize_edge_statistics",
                                          kMaterializeEdgeStatisticsDoc),
      noargs<materialize_property_columns>("materialize_property_columns",
                                           kMaterializePropertyColumnsDoc),
      fast<retrieve_hybrid>("retrieve_hybrid", kRetrieveHybridDoc),
      fast<backup>("backup", kBackupDoc),
      fast<backup_compact>("backup_compact", kBackupCompactDoc),
      fast<remove_vector>("remove_vector", kRemoveVectorDoc),
      fast<has_text_index>("has_text_index", kHasTextIndexDoc),
      fast_static<restore>("restore", kRestoreDoc),
      {nullptr, nullptr, 0, nullptr},
  };
  // Each call returns the same array, and it is not const, so a change made through the pointer
  // would be seen by every later user.
  return table;
}

}  // namespace dadavid::python
