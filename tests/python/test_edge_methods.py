"""Edge methods."""

import json

import pytest

from conftest import notes

ITEM_ERROR = "each item must be a (src, dst, type, props_json) tuple"


@pytest.fixture
def nodes(db):
    return db.add_nodes([("N", "{}")] * 3)


def test_first_edge_and_its_text(db):
    db.add_nodes([("N", "{}")] * 3)
    e = db.add_edge(1, 2, "KNOWS", "{}")
    assert e == 0
    assert db.get_edge(e) == '{"dst":2,"props":{},"src":1,"type":"KNOWS"}'


def test_edge_props_are_sorted_and_written_in_the_text_form(db, nodes):
    e = db.add_edge(nodes[0], nodes[1], "T", '{"b":1.5,"a":"\\u00e9\\n"}')
    assert db.get_edge(e) == '{"dst":1,"props":{"a":"\u00e9\\n","b":1.5},"src":0,"type":"T"}'
    e2 = db.add_edge(nodes[1], nodes[1], 'q"uote', "{}")
    assert json.loads(db.get_edge(e2))["type"] == 'q"uote'


def test_get_edge_of_missing_id(db):
    assert db.get_edge(0) is None
    assert db.get_edge(2**64 - 1) is None


@pytest.mark.parametrize("props", ["[1]", "not json", "{"])
def test_bad_props_write_nothing(db, nodes, props):
    with pytest.raises(ValueError) as e:
        db.add_edge(nodes[0], nodes[1], "T", props)
    assert notes(e) == ["while processing 'props'"]
    assert db.add_edge(nodes[0], nodes[1], "T", "{}") == 0


def test_missing_endpoints_report_the_source_first(db, nodes):
    with pytest.raises(RuntimeError) as e:
        db.add_edge(100, 200, "T", "{}")
    assert str(e.value) == "node 100 not found"
    with pytest.raises(RuntimeError) as e:
        db.add_edge(nodes[0], 200, "T", "{}")
    assert str(e.value) == "node 200 not found"
    assert db.add_edge(nodes[0], nodes[1], "T", "{}") == 0


@pytest.mark.parametrize(
    "index,exc",
    [(0, OverflowError), (1, TypeError), (2, TypeError), (3, TypeError)],
)
def test_add_edge_conversion_notes(db, index, exc):
    args = [0, 0, "T", "{}"]
    args[index] = -1 if exc is OverflowError else 1.5
    with pytest.raises(exc) as e:
        db.add_edge(*args)
    assert notes(e) == [f"while processing '{['src', 'dst', 'etype', 'props'][index]}'"]


def test_add_edges_returns_ids_in_order(db, nodes):
    ids = db.add_edges(
        [(nodes[0], nodes[1], "A", '{"i":0}'), (nodes[1], nodes[2], "B", '{"i":1}')]
    )
    assert ids == [0, 1]
    assert json.loads(db.get_edge(1)) == {"dst": 2, "props": {"i": 1}, "src": 1, "type": "B"}


def test_add_edges_empty(db, nodes):
    assert db.add_edges([]) == []
    assert db.add_edges(iter(())) == []


@pytest.mark.parametrize(
    "bad",
    [
        (0, 1, "T"),
        [0, 1, "T", "{}"],
        (-1, 1, "T", "{}"),
        (0, 2**64, "T", "{}"),
        (0, 1.0, "T", "{}"),
        (0, 1, 5, "{}"),
        (0, 1, "T", {"a": 1}),
        (0, 1, "\udc80", "{}"),
    ],
)
def test_bad_edge_items(db, nodes, bad):
    with pytest.raises(ValueError) as e:
        db.add_edges([(0, 1, "T", "{}"), bad])
    assert str(e.value) == ITEM_ERROR
    assert notes(e) == ["while processing 'items'"]
    assert db.add_edge(0, 1, "T", "{}") == 0


def test_bad_edge_item_props_raise_the_props_check(db, nodes):
    with pytest.raises(ValueError) as e:
        db.add_edges([(0, 1, "T", "[]")])
    assert str(e.value).startswith("props must be a JSON object, got an array")


class CountingId:
    """An id of its own type, whose conversion runs Python code."""

    def __init__(self, value):
        self.value = value
        self.conversions = 0

    def __index__(self):
        self.conversions += 1
        return self.value


@pytest.mark.parametrize("container", [list, tuple, iter])
def test_the_first_bad_edge_item_is_reported_and_nothing_after_it_runs(db, nodes, container):
    later = CountingId(1)
    items = [(0, 1, "T", "{}"), (0, 1, "T", "{bad"), (0, later, "T", "{}"), (0, 1, "T")]
    with pytest.raises(ValueError) as e:
        db.add_edges(container(items))
    assert "at line 1 column 2" in str(e.value)
    assert notes(e) == ["while processing 'items'"]
    assert later.conversions == 0
    assert db.add_edge(0, 1, "T", "{}") == 0


def test_a_props_text_without_utf8_form_is_a_bad_edge_item(db, nodes):
    with pytest.raises(ValueError) as e:
        db.add_edges([(0, 1, "T", "{}"), (0, 1, "T", '{"a": "\ud800"}')])
    assert str(e.value) == ITEM_ERROR
    # An id of its own type converts as before, in a list too.
    assert db.add_edges([(CountingId(0), 1, "T", '{"i": 1}')]) == [0]


def test_edges_of_a_batch_read_back_with_their_adjacency(db, nodes):
    # Unordered ends, a self-loop and repeated pairs: what the batch put at
    # its end in key order reads back as the single inserts would.
    items = [(2, 0, "B", "{}"), (0, 1, "A", '{"i":1}'), (1, 1, "A", "{}"), (0, 1, "A", "{}")]
    ids = db.add_edges(items)
    assert ids == [0, 1, 2, 3]
    assert [json.loads(db.get_edge(i))["src"] for i in ids] == [2, 0, 1, 0]
    # Deleting a node finds its edges through both adjacency lists.
    db.delete_node(1)
    assert [db.get_edge(i) is None for i in ids] == [False, True, True, True]
    db.delete_node(0)
    assert db.get_edge(0) is None


def test_failed_batch_rolls_back(db, nodes):
    with pytest.raises(RuntimeError) as e:
        db.add_edges([(0, 1, "T", "{}"), (1, 2, "T", "{}"), (2, 99, "T", "{}")])
    assert str(e.value) == "node 99 not found"
    assert db.get_edge(0) is None and db.get_edge(1) is None
    assert db.add_edge(0, 1, "T", "{}") == 0
    # The edges of the failed batch left no adjacency behind: deleting node
    # 1 takes only the one committed edge with it.
    db.delete_node(1)
    assert db.get_edge(0) is None


def test_update_edge(db, nodes):
    e = db.add_edge(0, 1, "T", '{"a":1}')
    db.update_edge(e, '{"b":[1,2]}')
    assert db.get_edge(e) == '{"dst":1,"props":{"b":[1,2]},"src":0,"type":"T"}'
    with pytest.raises(RuntimeError) as err:
        db.update_edge(55, "{}")
    assert str(err.value) == "edge 55 not found"
    with pytest.raises(ValueError):
        db.update_edge(e, "1")
    assert json.loads(db.get_edge(e))["props"] == {"b": [1, 2]}


def test_delete_edge_twice(db, nodes):
    e = db.add_edge(0, 1, "T", "{}")
    keep = db.add_edge(0, 1, "T", "{}")
    assert db.delete_edge(e) is None
    assert db.delete_edge(e) is None
    assert db.get_edge(e) is None
    assert db.get_edge(keep) is not None
    assert db.delete_edge(12345) is None


def test_parallel_edges_and_self_loops(db, nodes):
    ids = [db.add_edge(0, 0, "T", "{}") for _ in range(3)]
    db.delete_edge(ids[1])
    assert [db.get_edge(i) is not None for i in ids] == [True, False, True]

