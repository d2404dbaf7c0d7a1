// The method bodies of `DadavID`, one declaration per method of the table
// (method_table.cpp), grouped as their source files are. A body may throw
// only what the entry-point guard of the table catches.
#pragma once

#include "python/py.h"

namespace dadavid::python {

// The table, terminated by an empty entry.
PyMethodDef* method_table();

#define DADAVID_FAST_METHOD(name) \
  PyObject* name(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames)
#define DADAVID_NOARGS_METHOD(name) PyObject* name(PyObject* self, PyObject* unused)

// node_methods.cpp
DADAVID_FAST_METHOD(add_node);
DADAVID_FAST_METHOD(add_nodes);
DADAVID_FAST_METHOD(get_node);
DADAVID_FAST_METHOD(update_node);
// label_methods.cpp
DADAVID_FAST_METHOD(delete_node);
DADAVID_FAST_METHOD(node_labels);
DADAVID_FAST_METHOD(add_label);
DADAVID_FAST_METHOD(remove_label);
// edge_methods.cpp
DADAVID_FAST_METHOD(add_edge);
DADAVID_FAST_METHOD(add_edges);
DADAVID_FAST_METHOD(get_edge);
DADAVID_FAST_METHOD(update_edge);
DADAVID_FAST_METHOD(delete_edge);
// query_methods.cpp
DADAVID_FAST_METHOD(query);
DADAVID_FAST_METHOD(explain);
// maintenance_methods.cpp
DADAVID_FAST_METHOD(set_thread_count);
DADAVID_NOARGS_METHOD(materialize_edge_statistics);
DADAVID_NOARGS_METHOD(materialize_property_columns);
DADAVID_FAST_METHOD(backup);
DADAVID_FAST_METHOD(backup_compact);
// vector_methods.cpp
DADAVID_FAST_METHOD(upsert_vector);
DADAVID_FAST_METHOD(vector_search);
DADAVID_FAST_METHOD(configure_vector_index);
DADAVID_FAST_METHOD(remove_vector);
// text_methods.cpp
DADAVID_FAST_METHOD(text_search);
DADAVID_FAST_METHOD(create_text_index);
DADAVID_FAST_METHOD(drop_text_index);
DADAVID_NOARGS_METHOD(list_text_indexes);
DADAVID_FAST_METHOD(has_text_index);
// hybrid_method.cpp
DADAVID_FAST_METHOD(retrieve_hybrid);
// `self` is null: the method is static.
DADAVID_FAST_METHOD(restore);

}  // namespace dadavid::python
