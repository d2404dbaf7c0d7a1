"""Labels, relationship types and property keys are parts of LMDB keys, so
their length is bounded: 505, 506 and 502 bytes. A longer name is refused
before anything is written, with a text naming it and the limit."""

import json

import pytest

import dadavid


def too_long(what, name, limit):
    shown = name.encode()[:32].decode(errors="ignore")
    return "invalid argument: %s \"%s...\" is %d bytes long; a %s may have at most %d bytes" % (
        what,
        shown,
        len(name.encode()),
        what,
        limit,
    )


def props_with_key(key):
    return json.dumps({key: 1}, separators=(",", ":"))


LABEL, TYPE, KEY = "L" * 506, "T" * 507, "k" * 503

# (what is called, the name refused, the text's kind, its limit)
REFUSED = [
    ("add_node label", lambda db, n: db.add_node(LABEL, "{}"), LABEL, "label", 505),
    ("add_node 1 MiB label", lambda db, n: db.add_node("M" * (1 << 20), "{}"), "M" * (1 << 20), "label", 505),
    ("add_node multi-byte label", lambda db, n: db.add_node("é" * 253, "{}"), "é" * 253, "label", 505),
    ("add_nodes label", lambda db, n: db.add_nodes([("A", "{}"), (["A", LABEL], "{}")]), LABEL, "label", 505),
    ("add_label", lambda db, n: db.add_label(n, LABEL), LABEL, "label", 505),
    ("add_edge type", lambda db, n: db.add_edge(n, n, TYPE, "{}"), TYPE, "relationship type", 506),
    ("add_edges type", lambda db, n: db.add_edges([(n, n, "E", "{}"), (n, n, TYPE, "{}")]), TYPE, "relationship type", 506),
    ("add_node key, labelled", lambda db, n: db.add_node("A", props_with_key(KEY)), KEY, "property key", 502),
    ("add_node key, unlabelled", lambda db, n: db.add_node([], props_with_key(KEY)), KEY, "property key", 502),
    ("add_nodes key", lambda db, n: db.add_nodes([([], "{}"), ([], props_with_key(KEY))]), KEY, "property key", 502),
    ("update_node key", lambda db, n: db.update_node(n, props_with_key(KEY)), KEY, "property key", 502),
]


@pytest.mark.parametrize("call,name,what,limit", [c[1:] for c in REFUSED], ids=[c[0] for c in REFUSED])
def test_a_name_over_the_key_limit_is_refused_before_anything_is_written(db, call, name, what, limit):
    n = db.add_node("A", '{"v":1}')
    with pytest.raises(RuntimeError) as e:
        call(db, n)
    assert str(e.value) == too_long(what, name, limit)
    # Nothing of the call stayed: the node is as it was, ids continue.
    assert db.node_labels(n) == ["A"]
    assert db.get_node(n) == '{"v":1}'
    assert db.add_node("A", "{}") == n + 1
    assert db.add_edge(n, n, "E", "{}") == 0


def test_names_at_the_limit_work_everywhere(db):
    label, edge_type, key = "L" * 505, "T" * 506, "k" * 502
    n = db.add_node([], props_with_key(key))
    # The label added later indexes the long key.
    db.add_label(n, label)
    assert db.node_labels(n) == [label]
    m = db.add_node([label, "é" * 252], props_with_key(key))
    e = db.add_edge(n, m, edge_type, props_with_key(key))
    assert json.loads(db.get_edge(e))["type"] == edge_type
    db.update_node(m, props_with_key(key[:-1]))
    assert db.get_node(m) == props_with_key(key[:-1])


def test_a_long_name_that_cannot_exist_is_simply_absent(db):
    n = db.add_node("A", "{}")
    # Removing a label that could never have been stored is no error.
    assert db.remove_label(n, LABEL) is None
    assert db.node_labels(n) == ["A"]


def test_edge_property_keys_are_not_catalogued(db):
    # Edge properties get ids only for declared indexes, so a long key is
    # stored and read back.
    n = db.add_node("A", "{}")
    e = db.add_edge(n, n, "E", props_with_key(KEY))
    assert json.loads(db.get_edge(e))["props"] == {KEY: 1}
