"""Deleting nodes and the label methods."""

import pytest

from conftest import notes


def test_delete_node_removes_its_edges(db):
    a, b, c = db.add_nodes([("A", "{}"), ("B", "{}"), ("C", "{}")])
    out_edge = db.add_edge(a, b, "T", "{}")
    in_edge = db.add_edge(c, a, "T", "{}")
    loop = db.add_edge(a, a, "T", "{}")
    other = db.add_edge(b, c, "T", "{}")
    assert db.delete_node(a) is None
    assert db.get_node(a) is None
    assert db.node_labels(a) == []
    for e in (out_edge, in_edge, loop):
        assert db.get_edge(e) is None
    assert db.get_edge(other) is not None


def test_delete_missing_node_succeeds(db):
    assert db.delete_node(999) is None
    assert db.delete_node(999) is None


def test_label_order_through_adds_and_removes(db):
    node = db.add_node(["B", "A", "B"], "{}")
    assert db.node_labels(node) == ["B", "A"]
    db.add_label(node, "C")
    assert db.node_labels(node) == ["B", "A", "C"]
    db.remove_label(node, "A")
    assert db.node_labels(node) == ["B", "C"]
    assert db.add_label(node, "B") is None
    assert db.node_labels(node) == ["B", "C"]


def test_labels_are_taken_unchanged(db):
    node = db.add_node(" a ", "{}")
    db.add_label(node, "A")
    db.add_label(node, "\u00e9t\u00e9")
    assert db.node_labels(node) == [" a ", "A", "\u00e9t\u00e9"]


def test_add_label_to_missing_node(db):
    with pytest.raises(RuntimeError) as e:
        db.add_label(12345, "A")
    assert str(e.value) == "node 12345 not found"


def test_remove_label_no_ops(db):
    node = db.add_node("A", "{}")
    assert db.remove_label(node, "Never") is None
    assert db.remove_label(777, "A") is None
    assert db.node_labels(node) == ["A"]


def test_node_labels_of_unlabelled_and_missing_nodes(db):
    assert db.node_labels(db.add_node([], "{}")) == []
    assert db.node_labels(42) == []


@pytest.mark.parametrize("method", ["delete_node", "node_labels"])
def test_id_conversion_before_anything(db, method):
    with pytest.raises(OverflowError) as e:
        getattr(db, method)(-1)
    assert notes(e) == ["while processing 'id'"]


def test_label_argument_order(db):
    with pytest.raises(TypeError) as e:
        db.add_label("x", 5)
    assert notes(e) == ["while processing 'id'"]
