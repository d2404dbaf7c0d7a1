"""The vector methods: argument conversion, result text, errors, the
configuration rules and the stored embeddings behind the index."""

import gc
import json
import random

import pytest

import dadavid
from conftest import reopen

EMPTY = ("vector index is empty: this graph has no stored embeddings, upsert vectors "
         "before searching")


def test_upsert_and_search_texts(db):
    for i in range(3):
        db.add_node("V", json.dumps({"i": i}))
    db.upsert_vector(0, [1.0, 0.0])
    db.upsert_vector(1, [0.0, 1.0])
    db.upsert_vector(2, (1, 1))  # any sequence of numbers
    text = db.vector_search([1.0, 0.0], 2)
    hits = json.loads(text)
    assert [h["node"] for h in hits] == [0, 2]
    assert text.startswith('[{"distance":0.0,"node":0},{"distance":0.29289')
    assert db.vector_search([1.0, 0.0], 0) == "[]"


def test_errors(db):
    with pytest.raises(RuntimeError) as e:
        db.vector_search([1.0], 3)
    assert str(e.value) == EMPTY
    with pytest.raises(RuntimeError) as e:
        db.upsert_vector(5, [])
    assert str(e.value).endswith("embedding must not be empty")
    db.upsert_vector(123456, [0.5, 1.0])  # no such node: stored all the same
    with pytest.raises(RuntimeError) as e:
        db.upsert_vector(2, [1.0, 0.0, 0.0])
    assert str(e.value) == "dimension mismatch: index expects 2, got 3"
    with pytest.raises(RuntimeError) as e:
        db.vector_search([1.0, 0.0, 0.0], 1)
    assert str(e.value) == "dimension mismatch: index expects 2, got 3"
    with pytest.raises(ValueError) as e:
        db.vector_search([1.0, 0.0], 1, properties="[1]")
    assert str(e.value).startswith("properties must be a JSON object: ")
    # Every argument converts before the filter's text is read: a bad
    # rescore_factor is reported ahead of a bad filter, a filter that is no
    # text ahead of both.
    with pytest.raises(OverflowError):
        db.vector_search([1.0], 1, properties="[1]", rescore_factor=-1)
    with pytest.raises(TypeError):
        db.vector_search([1.0], 1, properties=5, rescore_factor=-1)
    for bad in ("abc", [1, "x"], None, 5):
        with pytest.raises(TypeError):
            db.upsert_vector(1, bad)


def test_configuration_names_and_rules(db):
    with pytest.raises(ValueError) as e:
        db.configure_vector_index("manhattan")
    assert str(e.value) == ("invalid vector configuration: unknown metric 'manhattan' "
                            "(expected 'cosine', 'l2', or 'dot')")
    with pytest.raises(ValueError) as e:
        db.configure_vector_index("Cosine", "INT4")
    assert "'int4'" in str(e.value)
    with pytest.raises(ValueError) as e:
        db.configure_vector_index("bad", "worse")  # the metric is reported first
    assert "unknown metric 'bad'" in str(e.value)
    with pytest.raises(TypeError):
        db.configure_vector_index("cosine", reindex=1)
    with pytest.raises(TypeError):
        db.configure_vector_index("cosine", None)
    db.add_node("V", "{}")
    db.upsert_vector(0, [3.0, 4.0])
    db.configure_vector_index("COSINE")  # the options in force: nothing changes
    with pytest.raises(RuntimeError) as e:
        db.configure_vector_index("l2")
    assert str(e.value).startswith(
        "vector index already configured (VectorIndexOptions { metric: Cosine, quantization: "
        "Float32 }); cannot change to VectorIndexOptions { metric: L2, quantization: Float32 }")
    db.configure_vector_index("l2", reindex=True)
    assert db.vector_search([0.0, 0.0], 1) == '[{"distance":25.0,"node":0}]'
    db.configure_vector_index("IP", reindex=True)
    assert db.vector_search([1.0, 1.0], 1) == '[{"distance":-6.0,"node":0}]'


def test_filters(db):
    rng = random.Random(3)
    for i in range(40):
        label = "A" if i % 4 == 0 else "B"
        year = 2020 if i % 2 else 2020.0
        db.add_node(label, json.dumps({"year": year, "k": i % 3}))
        db.upsert_vector(i, [rng.random() for _ in range(4)])
    q = [0.5] * 4
    assert {h["node"] % 4 for h in json.loads(db.vector_search(q, 40, label="A"))} == {0}
    ints = json.loads(db.vector_search(q, 40, properties='{"year": 2020}'))
    assert len(ints) == 20 and all(h["node"] % 2 == 1 for h in ints)
    last = json.loads(db.vector_search(q, 40, properties='{"k": 0, "k": 2}'))
    assert {h["node"] % 3 for h in last} == {2}
    assert len(json.loads(db.vector_search(q, 40, properties="{}"))) == 40
    assert db.vector_search(q, 5, label="Nobody") == "[]"


@pytest.mark.parametrize("quantization", ["float32", "float16", "int8"])
def test_recall_against_brute_force(db, quantization):
    rng = random.Random(11)
    dims, n = 16, 400
    db.configure_vector_index("l2", quantization)
    points = []
    for i in range(n):
        v = [rng.gauss(0, 1) for _ in range(dims)]
        points.append(v)
        db.add_node("V", "{}")
    for i, v in enumerate(points):
        db.upsert_vector(i, v)
    found = 0
    for _ in range(30):
        q = [rng.gauss(0, 1) for _ in range(dims)]
        truth = sorted(range(n), key=lambda i: sum((a - b) ** 2 for a, b in zip(points[i], q)))[:10]
        hits = json.loads(db.vector_search(q, 10))
        found += len(set(truth) & {h["node"] for h in hits})
    assert found / 300 >= 0.95


def test_removal_deletion_and_reopening(db_path):
    db = dadavid.DadavID(db_path)
    for i in range(3):
        db.add_node("V", "{}")
        db.upsert_vector(i, [1.0, float(i)])
    db.remove_vector(1)
    db.remove_vector(99)  # nothing stored: no error
    assert {h["node"] for h in json.loads(db.vector_search([1.0, 1.0], 3))} == {0, 2}
    db.delete_node(2)  # the index keeps its entry; the search drops it
    assert {h["node"] for h in json.loads(db.vector_search([1.0, 1.0], 3))} == {0}
    db.configure_vector_index("l2", reindex=True)
    del db
    gc.collect()
    db = reopen(db_path)
    assert db.vector_search([1.0, 0.0], 3) == '[{"distance":0.0,"node":0}]'
    db.remove_vector(0)
    with pytest.raises(RuntimeError) as e:
        db.vector_search([1.0, 0.0], 3)
    assert str(e.value) == EMPTY


@pytest.mark.parametrize("bad", [float("nan"), float("inf"), -float("inf"), 1e39])
def test_non_finite_components_are_refused(db, bad):
    db.add_nodes([("V", "{}")] * 3)
    db.upsert_vector(0, [1.0, 0.0, 0.0])
    db.upsert_vector(1, [0.0, 1.0, 0.0])
    shown = repr(bad)
    with pytest.raises(ValueError) as e:
        db.upsert_vector(2, [0.5, 0.5, bad])
    assert str(e.value) == "vector[2] must be a finite number, got %s" % shown
    with pytest.raises(ValueError) as e:
        db.vector_search([bad, 0.0, 0.0], 2)
    assert str(e.value) == "vector[0] must be a finite number, got %s" % shown
    with pytest.raises(ValueError) as e:
        db.retrieve_hybrid([0.0, bad, 0.0], vector_k=2)
    assert str(e.value) == "vector[1] must be a finite number, got %s" % shown
    # Nothing was stored: the exact match still ranks first, with its distance.
    hits = json.loads(db.vector_search([1.0, 0.0, 0.0], 3))
    assert [h["node"] for h in hits] == [0, 1]
    assert hits[0]["distance"] == 0.0
