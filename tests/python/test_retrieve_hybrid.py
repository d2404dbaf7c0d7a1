"""retrieve_hybrid: its signature and defaults, the argument conversions and
their errors, the fusion names, and the exact result text."""

import inspect
import json
import struct

import pytest

import dadavid
from conftest import notes

MISSING = "at least one of the text query or the query vector is required"
OUT_OF_RANGE = "out of range integral type conversion attempted"


def f32(x):
    """`x` rounded to a 32-bit float and widened back, as the module writes it."""
    return struct.unpack("f", struct.pack("f", x))[0]


@pytest.fixture
def graph(db):
    """n0 -> n1 -> n2 -> n0; n0 and n1 have embeddings, all three text."""
    for body in ("graph database engine", "graph theory", "cooking"):
        db.add_node("Doc", json.dumps({"body": body}))
    for a, b in ((0, 1), (1, 2), (2, 0)):
        db.add_edge(a, b, "R", "{}")
    db.create_text_index("Doc", "body")
    db.upsert_vector(0, [1.0, 0.0])
    db.upsert_vector(1, [0.0, 1.0])
    return db


def test_signature_docstring_and_table_position(db):
    method = dadavid.DadavID.retrieve_hybrid
    assert str(inspect.signature(db.retrieve_hybrid)) == (
        "(vector=None, text_query=None, vector_k=10, text_k=10, text_label=None, "
        "text_property=None, vector_label=None, hops=2, max_distance=None, max_nodes=None, "
        "fusion_strategy='rrf', rrf_k=60, vector_weight=0.5, text_weight=0.5)")
    assert method.__doc__ == (
        "Execute a hybrid retrieval (GraphRAG) query combining vector search, text\n"
        "search, and relationship expansion. Returns a JSON object\n"
        '`{"nodes", "edges", "scores", "truncated"}`, where `truncated` is true when\n'
        "the `max_nodes` cap cut off seeds or expansion, so a capped result is\n"
        "distinguishable from a complete one.\n"
        "\n"
        "`fusion_strategy` is 'rrf' (default) or 'weighted_sum' (alias 'weighted').")
    names = [n for n in vars(dadavid.DadavID) if not n.startswith("__")]
    at = names.index("retrieve_hybrid")
    assert names[at - 1:at + 2] == ["materialize_property_columns", "retrieve_hybrid", "backup"]


def test_result_text_and_defaults(graph):
    # n0 is first in both legs (2/61), n1 second in the vector leg (1/62);
    # the default two hops reach n2, and every edge lies among the three.
    text = graph.retrieve_hybrid([1.0, 0.0], "engine")
    assert text == ('{"edges":[0,1,2],"nodes":[0,1,2],"scores":{"0":0.032786883413791656,'
                    '"1":' + repr(f32(1 / 62)) + '},"truncated":false}')
    # Positional and keyword calls bind the same parameters.
    assert graph.retrieve_hybrid([1.0, 0.0], "engine", 10, 10, None, None, None, 2, None, None,
                                 "rrf", 60, 0.5, 0.5) == text
    assert graph.retrieve_hybrid(vector=(1, 0), text_query="engine") == text


@pytest.mark.parametrize("kwargs,nodes,edges,scores,truncated", [
    # Hops 0: the seeds and the edge between them.
    (dict(hops=0), [0, 1], [0], {"0", "1"}, False),
    # Only n0 within the cut; one hop reaches n1, which gets no score.
    (dict(hops=1, max_distance=0.5), [0, 1], [0], {"0"}, False),
    # The cap keeps the best seed only.
    (dict(max_nodes=1), [0], [], {"0"}, True),
    # A cap of 0 yields nothing; the expansion reports that as not truncated.
    (dict(max_nodes=0), [], [], set(), False),
])
def test_hops_cut_and_cap(graph, kwargs, nodes, edges, scores, truncated):
    r = json.loads(graph.retrieve_hybrid([1.0, 0.0], **kwargs))
    assert (sorted(r["nodes"]), sorted(r["edges"]), set(r["scores"]), r["truncated"]) == (
        nodes, edges, scores, truncated)


def test_distance_cut_below_the_nearest_hit(graph):
    assert graph.retrieve_hybrid([1.0, 0.0], max_distance=-1.0) == (
        '{"edges":[],"nodes":[],"scores":{},"truncated":false}')
    # The text leg still seeds.
    r = json.loads(graph.retrieve_hybrid([1.0, 0.0], "cooking", max_distance=-1.0, hops=0))
    assert r["scores"] == {"2": f32(1 / 61)}


def test_fusion_strategies(graph):
    # "graph" hits n0 and n1, which the vector leg ranks n0, n1: each node is
    # first in one leg and second in the other: 0.5 x 1 + 0.5 x 0.9.
    for name in ("weighted", "Weighted", "WEIGHTED_SUM", "weighted_sum"):
        r = json.loads(graph.retrieve_hybrid([1.0, 0.0], "graph", hops=0,
                                             fusion_strategy=name))
        assert r["scores"] == {"0": 0.949999988079071, "1": 0.949999988079071}
    r = json.loads(graph.retrieve_hybrid([1.0, 0.0], "graph", hops=0, fusion_strategy="RRF",
                                         rrf_k=0))
    assert r["scores"] == {"0": 1.5, "1": 1.5}
    r = json.loads(graph.retrieve_hybrid([1.0, 0.0], "graph", hops=0, fusion_strategy="weighted",
                                         vector_weight=1, text_weight=0))
    assert r["scores"] == {"0": 1.0, "1": f32(0.9)}
    with pytest.raises(ValueError) as e:
        graph.retrieve_hybrid([1.0, 0.0], fusion_strategy="MAX")
    assert str(e.value) == "invalid fusion strategy: max"
    # The name is checked before the retrieval would find no query.
    with pytest.raises(ValueError) as e:
        graph.retrieve_hybrid(fusion_strategy="sum")
    assert str(e.value) == "invalid fusion strategy: sum"


def test_score_keys_in_text_order(db):
    for i in range(11):
        db.add_node("Doc", json.dumps({"body": "needle" if i >= 9 else "hay"}))
    db.create_text_index("Doc", "body")
    text = db.retrieve_hybrid(text_query="needle", hops=0)
    assert text.startswith('{"edges":[],"nodes":[9,10],"scores":{"10":')
    assert set(json.loads(text)["scores"].values()) == {f32(1 / 61), f32(1 / 62)}


def test_missing_query_and_failing_legs(db):
    for kwargs in ({}, dict(vector=[1.0], vector_k=0), dict(text_query=""),
                   dict(vector=[], text_query=""), dict(text_query="x", text_k=0)):
        with pytest.raises(ValueError) as e:
            db.retrieve_hybrid(**kwargs)
        assert str(e.value) == MISSING
    with pytest.raises(RuntimeError) as e:
        db.retrieve_hybrid(text_query="   ")
    assert str(e.value) == "text search error: text query must not be empty"
    with pytest.raises(RuntimeError) as e:
        db.retrieve_hybrid([1.0, 0.0], "graph")
    assert str(e.value) == ("vector index error: vector index is empty: this graph has no "
                            "stored embeddings, upsert vectors before searching")
    with pytest.raises(RuntimeError) as e:
        db.retrieve_hybrid(text_query="graph")
    assert str(e.value) == "text search error: no text indexes exist in this graph"


def test_leg_restrictions(graph):
    with pytest.raises(RuntimeError) as e:
        graph.retrieve_hybrid(text_query="graph", text_label="Doc", text_property="title")
    assert str(e.value) == ("text search error: index not found for label Doc and property "
                            "title")
    # No node carries the label: the vector leg finds nothing, not an error.
    assert json.loads(graph.retrieve_hybrid([1.0, 0.0], vector_label="Other"))["nodes"] == []
    with pytest.raises(RuntimeError) as e:
        graph.retrieve_hybrid([1.0, 0.0, 0.0])
    assert str(e.value) == "vector index error: dimension mismatch: index expects 2, got 3"


@pytest.mark.parametrize("kwargs,exc,name", [
    (dict(hops=256), OverflowError, "hops"),
    (dict(hops=-1), OverflowError, "hops"),
    (dict(rrf_k=-1), OverflowError, "rrf_k"),
    (dict(rrf_k=2**32), OverflowError, "rrf_k"),
    (dict(hops=2**64), OverflowError, "hops"),
    (dict(hops=2.0), TypeError, "hops"),
    (dict(vector_k=None), TypeError, "vector_k"),
    (dict(text_k=-1), OverflowError, "text_k"),
    (dict(hops=None), TypeError, "hops"),
    (dict(fusion_strategy=None), TypeError, "fusion_strategy"),
    (dict(rrf_k=None), TypeError, "rrf_k"),
    (dict(vector_weight=None), TypeError, "vector_weight"),
    # Converted even though rrf does not use it.
    (dict(text_weight="0.5"), TypeError, "text_weight"),
    (dict(vector="1,0"), TypeError, "vector"),
    (dict(vector=[1.0, "x"]), TypeError, "vector"),
    (dict(text_query=b"graph"), TypeError, "text_query"),
    (dict(text_label=5), TypeError, "text_label"),
    (dict(max_distance="near"), TypeError, "max_distance"),
    (dict(max_nodes=-1), OverflowError, "max_nodes"),
    # The first bad argument in parameter order is the one reported.
    (dict(vector_k=None, hops=300), TypeError, "vector_k"),
])
def test_argument_conversions(db, kwargs, exc, name):
    with pytest.raises(exc) as e:
        db.retrieve_hybrid(**kwargs)
    assert f"while processing '{name}'" in notes(e)
    if exc is OverflowError and name in ("hops", "rrf_k") and kwargs[name] != 2**64:
        assert str(e.value) == OUT_OF_RANGE


def test_range_ends_are_accepted(graph):
    r = json.loads(graph.retrieve_hybrid([1.0, 0.0], hops=255, rrf_k=2**32 - 1,
                                         max_nodes=2**64 - 1))
    assert sorted(r["nodes"]) == [0, 1, 2]
    # A bool is an integer: one hop from n0 alone.
    r = json.loads(graph.retrieve_hybrid([1.0, 0.0], hops=True, max_distance=0.5))
    assert r["nodes"] == [0, 1]
