"""Closing (releasing) a handle and opening the directory again."""

import gc
import json

import pytest

import dadavid
from conftest import ALREADY_OPEN, reopen


def test_everything_is_there_after_reopen(db_path):
    db = dadavid.DadavID(db_path)
    a = db.add_node(["P", "Q"], '{"name":"a","n":1.5}')
    b, c = db.add_nodes([("P", '{"name":"b"}'), ([], "{}")])
    e = db.add_edge(a, b, "KNOWS", '{"since":2020}')
    gone = db.add_edge(b, c, "X", "{}")
    db.delete_edge(gone)
    db.add_label(c, "R")
    before = ([db.get_node(i) for i in (a, b, c)], [db.node_labels(i) for i in (a, b, c)], db.get_edge(e))

    with pytest.raises(RuntimeError) as err:
        dadavid.DadavID(db_path)
    assert str(err.value) == ALREADY_OPEN
    # The refused open did not disturb the open handle.
    assert db.get_node(a) is not None

    del db
    gc.collect()
    db = reopen(db_path)
    after = ([db.get_node(i) for i in (a, b, c)], [db.node_labels(i) for i in (a, b, c)], db.get_edge(e))
    assert after == before
    assert db.get_edge(gone) is None
    # Counters continue where they stopped.
    assert db.add_node("P", "{}") == c + 1
    assert db.add_edge(a, c, "KNOWS", "{}") == gone + 1
    assert json.loads(db.get_edge(e))["props"] == {"since": 2020}


def test_reopen_many_times(db_path):
    for i in range(5):
        db = reopen(db_path)
        assert db.add_node("A", '{"i":%d}' % i) == i
        del db
        gc.collect()
    db = reopen(db_path)
    assert [json.loads(db.get_node(i))["i"] for i in range(5)] == list(range(5))


def test_reopen_right_after_a_large_write(db_path):
    """The release stops a running background rebuild and closes the
    environment before it returns, so the very next open succeeds."""
    db = dadavid.DadavID(db_path)
    ids = db.add_nodes([("A", '{"i":%d}' % i) for i in range(50_000)])
    for round in range(4):
        db.add_edges([(ids[i], ids[(i * 7 + round) % len(ids)], "E", "{}") for i in range(50_000)])
        del db
        db = dadavid.DadavID(db_path)
    assert json.loads(db.get_node(ids[-1])) == {"i": 49_999}
    assert json.loads(db.get_edge(199_999))["dst"] == ids[(49_999 * 7 + 3) % 50_000]
