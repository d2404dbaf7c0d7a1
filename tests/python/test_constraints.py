"""Constraint violations through the Python methods: their texts, and that
the failed call leaves nothing behind. The Python API has no method that
declares a constraint yet, so the tests write the definition into the
catalog with the `lmdb` package while the database is closed."""

import gc
import json

import pytest

import dadavid
from conftest import reopen

lmdb = pytest.importorskip("lmdb")

UNIQUE, REQUIRED = b"\x01", b"\x02"


def declare(path, key, kind):
    env = lmdb.open(path, max_dbs=12, subdir=True)
    try:
        meta = env.open_db(b"meta", create=False)
        with env.begin(write=True, db=meta) as txn:
            txn.put(key, kind)
    finally:
        env.close()


@pytest.fixture
def unique_node_db(db_path):
    """Label U (id 0) with a unique property k (key id 0), node 0 holding k = 1."""
    db = dadavid.DadavID(db_path)
    assert db.add_node("U", '{"k":1}') == 0
    del db
    gc.collect()
    declare(db_path, b"idx_meta:node:l:0:p:0", UNIQUE)
    return reopen(db_path)


def test_unique_violation_in_a_batch_rolls_back_every_node(unique_node_db):
    db = unique_node_db
    with pytest.raises(RuntimeError) as e:
        db.add_nodes([("U", '{"k":2}'), ("U", '{"k":1}')])
    assert str(e.value).startswith(
        "unique constraint violation: node/edge with label/type U already has property 'k' with value "
    )
    # Neither node exists; the first item's value is still free and the id
    # counter did not move.
    assert db.get_node(1) is None and db.get_node(2) is None
    assert db.add_node("U", '{"k":2}') == 1


def test_update_and_label_writes_check_the_constraint(unique_node_db):
    db = unique_node_db
    other = db.add_node("U", '{"k":5}')
    with pytest.raises(RuntimeError, match="^unique constraint violation: "):
        db.update_node(other, '{"k":1}')
    assert db.get_node(other) == '{"k":5}'
    db.update_node(other, '{"k":5,"x":1}')  # its own value again is fine
    free = db.add_node("V", '{"k":1}')
    with pytest.raises(RuntimeError, match="^unique constraint violation: "):
        db.add_label(free, "U")
    assert db.node_labels(free) == ["V"]


def test_required_property(db_path):
    db = dadavid.DadavID(db_path)
    db.add_node("R", '{"k":1}')
    del db
    gc.collect()
    declare(db_path, b"idx_meta:node:l:0:p:0", REQUIRED)
    db = reopen(db_path)
    with pytest.raises(RuntimeError) as e:
        db.add_node("R", '{"other":1}')
    assert str(e.value) == (
        "required constraint violation: node/edge with label/type R is missing required property 'k'"
    )
    with pytest.raises(RuntimeError, match="^required constraint violation: "):
        db.add_node("R", '{"k":null}')
    assert db.get_node(db.add_node("R", '{"k":2}')) == '{"k":2}'


def test_unique_edge_property(db_path):
    db = dadavid.DadavID(db_path)
    a, b = db.add_nodes([("N", '{"k":0}'), ("N", "{}")])
    # Type T (id 0) exists from this edge; edge properties are indexed only
    # once declared, so the edges that matter come after the declaration.
    db.delete_edge(db.add_edge(a, b, "T", "{}"))
    del db
    gc.collect()
    declare(db_path, b"idx_meta:edge:t:0:p:0", UNIQUE)
    db = reopen(db_path)
    first = db.add_edge(a, b, "T", '{"k":1}')
    with pytest.raises(RuntimeError, match="^unique constraint violation: .* label/type T "):
        db.add_edges([(a, b, "T", '{"k":2}'), (b, a, "T", '{"k":1}')])
    assert db.get_edge(first + 1) is None
    db.update_edge(first, '{"k":1,"more":true}')
    assert json.loads(db.get_edge(first))["props"] == {"k": 1, "more": True}
    second = db.add_edge(a, b, "T", '{"k":2}')
    assert second == first + 1
    with pytest.raises(RuntimeError, match="^unique constraint violation: "):
        db.update_edge(second, '{"k":1}')


def test_batch_with_new_names_then_a_violation_leaves_the_catalog_unchanged(unique_node_db, db_path):
    # The batch creates a label and property keys before its violation; after
    # the rollback a later batch creates them afresh, with the same ids as if
    # the failed batch had never run.
    db = unique_node_db
    with pytest.raises(RuntimeError, match="^unique constraint violation: "):
        db.add_nodes([("New", '{"fresh":1}'), ("U", '{"k":3,"other":"x"}'), (["New", "U"], '{"k":3}')])
    assert db.add_nodes([(["New", "U"], '{"k":3,"fresh":2}')]) == [1]
    assert db.node_labels(1) == ["New", "U"]
    del db
    gc.collect()
    env = lmdb.open(db_path, max_dbs=12, subdir=True, readonly=True)
    try:
        meta = env.open_db(b"meta", create=False)
        with env.begin(db=meta) as txn:
            assert txn.get(b"label:New") == b"\x00\x00\x00\x01"
            assert txn.get(b"prop_key:fresh") == b"\x00\x00\x00\x01"
            assert txn.get(b"prop_key:other") is None
            assert txn.get(b"stats:l:0") == (2).to_bytes(8, "big")
            assert txn.get(b"stats:l:1") == (1).to_bytes(8, "big")
    finally:
        env.close()
