"""The module object, the class and the argument binding shared by every
method."""

import gc
import inspect
import weakref

import pytest

import dadavid
from conftest import notes


def test_module_names():
    assert dadavid.__version__ == "0.1.0-alpha.19"
    assert dadavid.__all__ == ["__version__", "DadavID"]
    assert type(dadavid.__all__) is list


def test_class_identity():
    cls = dadavid.DadavID
    assert cls.__module__ == "builtins"
    assert cls.__name__ == "DadavID"
    assert cls.__qualname__ == "DadavID"
    assert cls.__doc__ == "Python-facing handle for an DadavID graph database."
    assert str(inspect.signature(cls)) == "(path, map_size_gb=None)"


def test_class_is_final():
    with pytest.raises(TypeError):

        class Sub(dadavid.DadavID):
            pass


def test_instance_has_no_dict_weakref_or_gc_tracking(db):
    assert not gc.is_tracked(db)
    with pytest.raises(AttributeError):
        db.extra = 1
    with pytest.raises(TypeError):
        weakref.ref(db)
    for name in ("close", "__enter__", "__exit__"):
        assert not hasattr(db, name)


METHODS = {
    "add_node": "(labels, props)",
    "add_nodes": "(items)",
    "get_node": "(id)",
    "update_node": "(id, props)",
    "delete_node": "(id)",
    "node_labels": "(id)",
    "add_label": "(id, label)",
    "remove_label": "(id, label)",
    "add_edge": "(src, dst, etype, props)",
    "add_edges": "(items)",
    "get_edge": "(id)",
    "update_edge": "(id, props)",
    "delete_edge": "(id)",
    "set_thread_count": "(n)",
    "materialize_edge_statistics": "()",
    "materialize_property_columns": "()",
    "backup": "(path)",
    "backup_compact": "(path)",
    "restore": "(snapshot_path, destination_path)",
}


@pytest.mark.parametrize("name,signature", sorted(METHODS.items()))
def test_method_signatures(db, name, signature):
    assert str(inspect.signature(getattr(db, name))) == signature


def test_methods_follow_the_table_order():
    names = [n for n in vars(dadavid.DadavID) if not n.startswith("__")]
    order = [n for n in names if n in METHODS]
    assert order == list(METHODS)


def test_add_nodes_docstring():
    assert dadavid.DadavID.add_nodes.__doc__ == (
        "Insert many nodes in one write transaction, returning the new ids in\n"
        "order. `items` is an iterable of `(labels, props)` pairs, where `labels`\n"
        "is a label string or a list of label strings and `props` is a JSON string.\n"
        "\n"
        "An auto-commit insert costs one durable commit per node, so a Python loop\n"
        "over `add_node` is bound by commit latency rather than by the work. This\n"
        "writes the whole batch under one transaction, and is all-or-nothing: any\n"
        "failure rolls back every node in the batch."
    )


def test_get_edge_docstring_keeps_the_json_shape():
    assert dadavid.DadavID.get_edge.__doc__ == (
        'Return edge `id` as a JSON string `{"src", "dst", "type", "props"}`, or\n'
        "`None` if the edge does not exist."
    )


def test_restore_is_static(tmp_path):
    assert isinstance(inspect.getattr_static(dadavid.DadavID, "restore"), staticmethod)
    with pytest.raises(RuntimeError, match="^io: "):
        dadavid.DadavID.restore(str(tmp_path), str(tmp_path / "dest"))


@pytest.mark.parametrize(
    "call,message",
    [
        (lambda db: db.get_node(1, 2), "takes at most 1 positional arguments (2 given)"),
        (lambda db: db.get_node(), "missing required argument 'id' (pos 1)"),
        (lambda db: db.get_node(ident=1), "got an unexpected keyword argument 'ident'"),
        (lambda db: db.add_node("A", labels="B"), "given by name ('labels') and position (1)"),
        (lambda db: db.add_edge(1, 2, "T"), "missing required argument 'props' (pos 4)"),
    ],
)
def test_binding_errors_name_the_method(db, call, message):
    with pytest.raises(TypeError) as e:
        call(db)
    assert "DadavID." in str(e.value)
    assert message in str(e.value)


@pytest.mark.parametrize("name", ["materialize_edge_statistics", "materialize_property_columns"])
def test_no_argument_methods_refuse_arguments(db, name):
    with pytest.raises(TypeError):
        getattr(db, name)(1)
    with pytest.raises(TypeError):
        getattr(db, name)(x=1)


def test_keywords_bind_like_positions(db):
    a = db.add_node(props='{"x":1}', labels="A")
    b = db.add_node("A", '{"x":1}')
    assert db.get_node(id=a) == db.get_node(b) == '{"x":1}'
    e = db.add_edge(dst=b, props="{}", src=a, etype="T")
    assert db.get_edge(id=e) == f'{{"dst":{b},"props":{{}},"src":{a},"type":"T"}}'


@pytest.mark.parametrize(
    "kwargs,exc,note",
    [
        ({"path": b"/tmp/x"}, TypeError, "path"),
        ({"path": 5}, TypeError, "path"),
        ({"path": "x", "map_size_gb": -1}, OverflowError, "map_size_gb"),
        ({"path": "x", "map_size_gb": 2**64}, OverflowError, "map_size_gb"),
        ({"path": "x", "map_size_gb": 1.5}, TypeError, "map_size_gb"),
    ],
)
def test_constructor_conversion_errors(kwargs, exc, note):
    with pytest.raises(exc) as e:
        dadavid.DadavID(**kwargs)
    assert notes(e) == [f"while processing '{note}'"]


def test_constructor_refuses_a_path_object(tmp_path):
    with pytest.raises(TypeError) as e:
        dadavid.DadavID(tmp_path / "db")
    assert notes(e) == ["while processing 'path'"]


def test_constructor_binding_errors():
    with pytest.raises(TypeError):
        dadavid.DadavID()
    with pytest.raises(TypeError):
        dadavid.DadavID("a", 1, 2)
    with pytest.raises(TypeError):
        dadavid.DadavID("a", size=1)
