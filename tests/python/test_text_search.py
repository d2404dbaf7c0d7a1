"""Full-text index methods and text search: result texts and errors, BM25
against a plain reference, several indexes, and upkeep through writes and
reopening."""

import gc
import json
import math
import random
import struct

import pytest

import dadavid
from conftest import reopen


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def bm25_reference(docs, query_terms, k1=1.2, b=0.75):
    """Scores of the documents (id -> list of terms) for the query terms, in
    single precision as the engine computes them. Terms are taken as given:
    the corpus uses words that neither stem nor stop."""
    n = len(docs)
    avgdl = f32(sum(len(t) for t in docs.values()) / n)
    weights = {}
    for term in query_terms:
        weights[term] = weights.get(term, 0) + 1
    scores = {}
    for term, qw in weights.items():
        holders = [d for d, terms in docs.items() if term in terms]
        if not holders:
            continue
        df = len(holders)
        idf = f32(math.log(f32(f32(f32(f32(n - df) + 0.5) / f32(df + 0.5)) + 1)))
        for d in holders:
            tf = docs[d].count(term)
            r = f32(len(docs[d]) / avgdl)
            denom = f32(f32(f32(b * r) + (1 - b)) * k1 + tf)
            scores[d] = f32(scores.get(d, 0.0) + f32(idf * qw) * f32((k1 + 1) * tf / denom))
    return scores


def hits(text):
    return json.loads(text)


def test_index_management_texts(db):
    assert db.list_text_indexes() == "[]"
    assert db.has_text_index("Doc", "body") is False
    assert db.drop_text_index("Doc", "body") is None
    db.create_text_index("Doc", "body")
    db.create_text_index("Book", "title", "French")
    db.create_text_index("Book", "title", "german")  # exists: the first language stays
    db.create_text_index("Memo", "text", None)
    # Catalogue order: the label ids (Doc 0, Book 1, Memo 2) as decimal text.
    assert db.list_text_indexes() == (
        '[{"label":"Doc","language":"english","property":"body"},'
        '{"label":"Book","language":"french","property":"title"},'
        '{"label":"Memo","language":"english","property":"text"}]'
    )
    assert db.has_text_index("Book", "title") is True
    assert db.has_text_index("book", "title") is False  # names are case-sensitive
    db.drop_text_index("Book", "title")
    assert db.has_text_index("Book", "title") is False


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda d: d.create_text_index("Doc", "body", "klingon"), ValueError,
         "invalid argument: unknown language 'klingon' (expected one of: english, "
         "spanish, french, german, italian, portuguese)"),
        (lambda d: d.text_search(" \t\n\u3000"), RuntimeError, "text query must not be empty"),
        (lambda d: d.text_search("x"), RuntimeError, "no text indexes exist in this graph"),
        (lambda d: d.text_search("x", label="Person"), RuntimeError,
         "no text index found for label Person"),
        (lambda d: d.text_search("x", property="name"), RuntimeError,
         "no text index found for property name"),
        (lambda d: d.text_search("x", label="Person", property="name"), RuntimeError,
         "index not found for label Person and property name"),
    ],
)
def test_errors(db, call, exc, text):
    with pytest.raises(exc) as e:
        call(db)
    assert str(e.value) == text
    assert db.list_text_indexes() == "[]"


def test_argument_conversion(db):
    db.create_text_index("Doc", "body")
    with pytest.raises(TypeError):
        db.text_search("x", limit=None)
    with pytest.raises(TypeError):
        db.list_text_indexes(1)
    with pytest.raises(TypeError):
        db.has_text_index("Doc")


def test_hit_text_and_score_digits(db):
    db.add_node("Doc", json.dumps({"body": "cat"}))
    db.create_text_index("Doc", "body")
    # N = 1, df = 1: idf = ln(4/3); dl = avgdl: score = idf * 2.2 / 2.2.
    expected = f32(math.log(f32(f32(f32(0.5) / 1.5) + 1)))
    text = db.text_search("cat")
    assert text == '[{"label":"Doc","node":0,"property":"body","score":%s}]' % repr(expected)
    assert db.text_search("the") == "[]"  # only a stop word
    assert db.text_search("cat", limit=0) == "[]"


def test_bm25_matches_reference_with_ties_and_repeated_words(db):
    words = ["cat", "dog", "fish", "bird", "frog", "hawk", "wolf"]
    rng = random.Random(7)
    docs = {}
    for _ in range(60):
        terms = [rng.choice(words) for _ in range(rng.randint(1, 6))]
        node = db.add_node("Doc", json.dumps({"body": " ".join(terms)}))
        docs[node] = terms
    db.create_text_index("Doc", "body")
    for query in (["cat"], ["cat", "cat"], ["dog", "frog"], ["hawk", "wolf", "hawk"]):
        expected = bm25_reference(docs, query)
        got = hits(db.text_search(" ".join(query), limit=1000))
        assert {h["node"] for h in got} == set(expected)
        for h in got:
            assert h["score"] == pytest.approx(expected[h["node"]], rel=1e-5)
        scores = [h["score"] for h in got]
        assert scores == sorted(scores, reverse=True)
        # The top k through the bounded heap are the first k of the full
        # list, ties included (both rank equal scores by ascending node).
        for k in (1, 3, 7):
            top = hits(db.text_search(" ".join(query), limit=k))
            assert [h["node"] for h in top] == [h["node"] for h in got[:k]]
        ties = [s for s in scores if scores.count(s) > 1]
        assert ties, "the corpus must hold tied scores to check their order"
        for x, y in zip(got, got[1:]):
            if x["score"] == y["score"]:
                assert x["node"] < y["node"]
    once = {h["node"]: h["score"] for h in hits(db.text_search("cat", limit=1000))}
    twice = {h["node"]: h["score"] for h in hits(db.text_search("cat cat", limit=1000))}
    assert twice == pytest.approx({n: 2 * s for n, s in once.items()}, rel=1e-6)


def test_tie_at_the_limit_keeps_the_smaller_node_id(db):
    a = db.add_node("Doc", json.dumps({"body": "cat dog"}))
    db.add_node("Doc", json.dumps({"body": "cat dog"}))
    db.create_text_index("Doc", "body")
    assert [h["node"] for h in hits(db.text_search("cat", limit=1))] == [a]


def test_scores_add_up_across_indexes_and_name_the_best(db):
    n = db.add_node("Doc", json.dumps({"title": "cat", "body": "cat dog fish bird"}))
    db.add_node("Doc", json.dumps({"title": "dog", "body": "dog"}))
    db.create_text_index("Doc", "title")
    db.create_text_index("Doc", "body")
    title = {h["node"]: h["score"] for h in hits(db.text_search("cat", property="title"))}
    body = {h["node"]: h["score"] for h in hits(db.text_search("cat", property="body"))}
    both = hits(db.text_search("cat", label="Doc"))
    assert [h["node"] for h in both] == [n]
    assert both[0]["score"] == pytest.approx(title[n] + body[n], rel=1e-6)
    assert both[0]["property"] == ("title" if title[n] > body[n] else "body")


def test_languages_stem_per_index(db):
    db.add_node("En", json.dumps({"t": "running dogs"}))
    db.add_node("Fr", json.dumps({"t": "les chiens courent"}))
    db.create_text_index("En", "t", "english")
    db.create_text_index("Fr", "t", "french")
    assert [h["label"] for h in hits(db.text_search("dog run"))] == ["En"]
    assert [h["label"] for h in hits(db.text_search("chien"))] == ["Fr"]


def test_search_follows_writes_and_reopening(db_path):
    db = dadavid.DadavID(db_path)
    db.create_text_index("Doc", "body")
    a = db.add_node("Doc", json.dumps({"body": "red apples"}))
    b = db.add_node(["Doc", "Fruit"], json.dumps({"body": "green apples"}))
    c = db.add_node("Note", json.dumps({"body": "apples"}))
    found = lambda q: {h["node"] for h in hits(db.text_search(q, label="Doc"))}
    assert found("apples") == {a, b}
    db.update_node(a, json.dumps({"body": "blue plums"}))
    assert found("apples") == {b} and found("plums") == {a}
    db.add_label(c, "Doc")
    assert found("apples") == {b, c}
    db.remove_label(b, "Doc")
    assert found("apples") == {c}
    db.delete_node(c)
    assert found("apples") == set()
    del db
    gc.collect()
    db = reopen(db_path)
    assert {h["node"] for h in hits(db.text_search("plums"))} == {a}
    assert db.has_text_index("Doc", "body")
