"""Creating, reading and updating nodes."""

import json

import pytest

from conftest import notes


def test_labels_as_text_or_list_store_the_same(db):
    a = db.add_node("Person", '{"n":1}')
    b = db.add_node(["Person"], '{"n":1}')
    assert db.node_labels(a) == db.node_labels(b) == ["Person"]
    assert db.get_node(a) == db.get_node(b)


def test_repeated_labels_collapse_and_empty_list_is_unlabelled(db):
    assert db.node_labels(db.add_node(["A", "B", "A"], "{}")) == ["A", "B"]
    bare = db.add_node([], '{"x":true}')
    assert db.node_labels(bare) == []
    assert db.get_node(bare) == '{"x":true}'


@pytest.mark.parametrize(
    "props,text",
    [
        ('{"b": 1, "a": [true, null]}', '{"a":[true,null],"b":1}'),
        ('{"f": 0.1, "g": 10.0, "h": 1e20, "i": 1e-7}', '{"f":0.1,"g":10.0,"h":1e+20,"i":1e-7}'),
        ('{"a": 1e15, "b": 1e16, "c": 1e-5, "d": 1e-6}', '{"a":1000000000000000.0,"b":1e+16,"c":0.00001,"d":1e-6}'),
        ('{"z": -0.0, "o": 0.0, "m": -12.34}', '{"m":-12.34,"o":0.0,"z":-0.0}'),
        ('{"big": 18446744073709551615, "neg": -9223372036854775808}', '{"big":18446744073709551615,"neg":-9223372036854775808}'),
        ('{"s": "line\\nquote\\"slash/\\u001f\\u007f\\u00e9"}', '{"s":"line\\nquote\\"slash/\\u001f\x7f\u00e9"}'),
        ('{"c": "\\b\\f\\r\\t"}', '{"c":"\\b\\f\\r\\t"}'),
        ('{"\u00e9": 1, "z": 2, "Z": 3}', '{"Z":3,"z":2,"\u00e9":1}'),
        ('{"n": {"y": {}, "x": []}}', '{"n":{"x":[],"y":{}}}'),
    ],
)
def test_get_node_text_form(db, props, text):
    assert db.get_node(db.add_node("A", props)) == text


def test_get_node_of_missing_id(db):
    assert db.get_node(0) is None
    assert db.get_node(12345) is None


def test_ids_are_consecutive(db):
    first = db.add_node("A", "{}")
    ids = db.add_nodes([("A", "{}")] * 5)
    assert ids == list(range(first + 1, first + 6))
    assert db.add_node("A", "{}") == first + 6


def test_add_nodes_accepts_any_iterable_and_tuple_subclasses(db):
    from collections import namedtuple

    Pair = namedtuple("Pair", "labels props")

    def gen():
        yield ("A", '{"i":0}')
        yield Pair(["B", "C"], '{"i":1}')

    ids = db.add_nodes(gen())
    assert [db.get_node(i) for i in ids] == ['{"i":0}', '{"i":1}']
    assert db.node_labels(ids[1]) == ["B", "C"]


def test_add_nodes_empty(db):
    assert db.add_nodes([]) == []
    assert db.add_node("A", "{}") == 0


@pytest.mark.parametrize(
    "bad,message",
    [
        (["A", "{}"], "each item must be a (labels, props_json) pair"),
        (("A", "{}", "x"), "each item must be a (labels, props_json) pair"),
        (("A",), "each item must be a (labels, props_json) pair"),
        (("A", {"a": 1}), "each item must be a (labels, props_json) pair"),
        ((5, "{}"), "labels must be a string or a list of strings"),
        (("A", "[]"), "props must be a JSON object, got an array"),
        (("A", "{"), "at line 1 column 1"),
    ],
)
def test_a_bad_item_anywhere_writes_nothing(db, bad, message):
    with pytest.raises(ValueError) as e:
        db.add_nodes([("A", "{}"), ("B", "{}"), bad])
    assert message in str(e.value)
    assert notes(e) == ["while processing 'items'"]
    assert db.add_node("A", "{}") == 0


class CountingLabels:
    """A label sequence of its own type, whose reads run Python code."""

    def __init__(self):
        self.reads = 0

    def __len__(self):
        return 1

    def __getitem__(self, i):
        if i >= 1:
            raise IndexError(i)
        self.reads += 1
        return "A"


@pytest.mark.parametrize("container", [list, tuple, iter])
def test_the_first_bad_item_is_reported_and_nothing_after_it_runs(db, container):
    # Props are checked after the shape of later items is known only where
    # the caller cannot tell: the earlier bad props still win, and no code
    # of a later item runs.
    labels = CountingLabels()
    with pytest.raises(ValueError) as e:
        db.add_nodes(container([("A", "{}"), ("A", "[]"), (labels, "{}"), ("A",), ("A", "\ud800")]))
    assert "props must be a JSON object, got an array" in str(e.value)
    assert notes(e) == ["while processing 'items'"]
    assert labels.reads == 0
    assert db.add_node("A", "{}") == 0


def test_items_after_a_bad_one_are_not_taken_from_an_iterator(db):
    taken = []

    def items():
        for i, props in enumerate(["{}", "{", "{}"]):
            taken.append(i)
            yield ("A", props)

    with pytest.raises(ValueError, match="at line 1 column 1"):
        db.add_nodes(items())
    assert taken == [0, 1]


def test_a_list_changed_by_another_thread_during_add_nodes(db):
    # The texts are parsed without the interpreter lock; each stays alive
    # while the batch holds it, whatever the list's owner does meanwhile.
    import threading

    items = [("A", '{"i": %d, "pad": "%s"}' % (i, "x" * 40)) for i in range(20000)]
    stop = threading.Event()

    def churn():
        while not stop.is_set():
            for i in range(0, len(items), 97):
                items[i] = ("A", '{"i": %d, "pad": "%s"}' % (i, "y" * 40))

    t = threading.Thread(target=churn)
    t.start()
    try:
        for _ in range(5):
            ids = db.add_nodes(items)
            assert len(ids) == len(items)
    finally:
        stop.set()
        t.join()
    assert json.loads(db.get_node(ids[-1]))["i"] == len(items) - 1


def test_add_nodes_iteration_errors_pass_through(db):
    with pytest.raises(TypeError) as e:
        db.add_nodes(5)
    assert notes(e) == []

    def failing():
        yield ("A", "{}")
        raise KeyError("from the iterator")

    with pytest.raises(KeyError) as e:
        db.add_nodes(failing())
    assert notes(e) == []
    assert db.add_node("A", "{}") == 0


def test_failed_batch_rolls_back_ids_and_catalog(db):
    first = db.add_node("Keep", "{}")
    # A label too long for an LMDB key fails inside the write transaction,
    # after the earlier items were written in it.
    with pytest.raises(RuntimeError, match="^invalid argument: label "):
        db.add_nodes([("New", '{"a":1}'), ("New2", "{}"), ("L" * 600, "{}")])
    assert db.add_node("Keep", "{}") == first + 1
    assert db.get_node(first + 2) is None
    # "New" never reached the catalog: removing it from a node is a no-op
    # and leaves the node's labels alone.
    db.remove_label(first, "New")
    assert db.node_labels(first) == ["Keep"]


def test_update_node_replaces_the_whole_map(db):
    node = db.add_node(["A", "B"], '{"a":1,"b":2}')
    db.update_node(node, '{"c":3}')
    assert db.get_node(node) == '{"c":3}'
    db.update_node(node, "{}")
    assert db.get_node(node) == "{}"
    assert db.node_labels(node) == ["A", "B"]


def test_update_node_errors(db):
    with pytest.raises(RuntimeError) as e:
        db.update_node(7, "{}")
    assert str(e.value) == "node 7 not found"
    node = db.add_node("A", '{"a":1}')
    with pytest.raises(ValueError):
        db.update_node(node, "[1]")
    with pytest.raises(OverflowError) as e:
        db.update_node(-1, "{}")
    assert notes(e) == ["while processing 'id'"]
    assert db.get_node(node) == '{"a":1}'



NULLS = '{"a": 1, "gone": null, "nested": {"x": null}, "list": [null]}'


def updated_node(db):
    node = db.add_node("N", '{"gone":2}')
    db.update_node(node, NULLS)
    return node


def updated_edge(db, a, b):
    edge = db.add_edge(a, b, "T", '{"gone":2}')
    db.update_edge(edge, NULLS)
    return edge


# (write, kind): each write stores NULLS on one node or edge and gives its id.
NULL_WRITES = {
    "add_node": (lambda db, a, b: db.add_node("N", NULLS), "node"),
    "add_nodes": (lambda db, a, b: db.add_nodes([("N", "{}"), ("N", NULLS)])[1], "node"),
    # A generator's items are checked one by one as they come.
    "add_nodes-iterable": (lambda db, a, b: db.add_nodes(iter([("N", NULLS)]))[0], "node"),
    "update_node": (lambda db, a, b: updated_node(db), "node"),
    "add_edge": (lambda db, a, b: db.add_edge(a, b, "T", NULLS), "edge"),
    "add_edges": (lambda db, a, b: db.add_edges([(a, b, "T", "{}"), (b, a, "T", NULLS)])[1], "edge"),
    "add_edges-iterable": (lambda db, a, b: db.add_edges(iter([(a, b, "T", NULLS)]))[0], "edge"),
    "update_edge": (lambda db, a, b: updated_edge(db, a, b), "edge"),
}


@pytest.mark.parametrize("method", NULL_WRITES)
def test_null_valued_keys_are_no_properties(db, method):
    write, kind = NULL_WRITES[method]
    a, b = db.add_nodes([("M", "{}"), ("M", "{}")])
    item = write(db, a, b)
    if kind == "node":
        props = json.loads(db.get_node(item))
        pattern = "(x:N)"
    else:
        props = json.loads(db.get_edge(item))["props"]
        pattern = "()-[x:T]->()"
    assert props == {"a": 1, "list": [None], "nested": {"x": None}}
    got = json.loads(db.query("MATCH %s WHERE id(x) = $id RETURN keys(x), x.gone IS NULL" % pattern,
                              json.dumps({"id": item})))
    assert got["records"][0]["values"] == [["a", "list", "nested"], True]
