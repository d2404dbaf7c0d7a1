"""Argument conversion and the property-map check that every method applies
before it reads or writes anything."""

import gc
import json

import pytest

import dadavid
from conftest import notes

KIND_ENDING = "; a non-object would be stored but no property read or predicate could ever see it"


@pytest.mark.parametrize(
    "props,kind",
    [
        ("[]", "an array"),
        ("[1]", "an array"),
        ("null", "null"),
        ("1", "a number"),
        ("-2.5", "a number"),
        ("true", "a boolean"),
        ('"text"', "a string"),
    ],
)
def test_non_object_props_name_their_kind(db, props, kind):
    with pytest.raises(ValueError) as e:
        db.add_node("A", props)
    assert str(e.value) == "props must be a JSON object, got " + kind + KIND_ENDING
    assert notes(e) == ["while processing 'props'"]


def nested(depth):
    """An object holding `depth` - 1 arrays nested inside it."""
    return '{"a":' + "[" * (depth - 1) + "]" * (depth - 1) + "}"


def test_nesting_limit(db):
    # The limit of every value the store holds, the props object counting.
    assert db.get_node(db.add_node("A", nested(1023))) == nested(1023)
    with pytest.raises(ValueError, match="recursion limit exceeded: more than 1023 nested"):
        db.add_node("A", nested(1024))


@pytest.mark.parametrize("text", ["{} ", "{}\n", " \t{}\r\n"])
def test_whitespace_around_the_object_is_accepted(db, text):
    assert db.get_node(db.add_node("A", text)) == "{}"


@pytest.mark.parametrize(
    "text,message",
    [
        ("{}x", "trailing characters at line 1 column 3"),
        ("{", "at line 1 column 1"),
        ('{"a":1,}', "at line 1 column 8"),
        ("", None),
    ],
)
def test_read_errors_carry_positions(db, text, message):
    with pytest.raises(ValueError) as e:
        db.add_node("A", text)
    if message:
        assert str(e.value).endswith(message)


MARKER_REFUSED = ("props may not hold a map with the key \"__type__\", which marks the "
                  "database's own values (NaN, nodes, temporal values)")


@pytest.mark.parametrize(
    "props",
    [
        '{"v": {"__type__": "__NaN__"}}',
        '{"v": {"__type__": "__Infinity__"}}',
        '{"v": {"__type__": "__Node__", "id": 0, "properties": {}}}',
        '{"v": {"__type__": "Date", "__str__": "2020-01-01", "__sort_key__": "2020-01-01"}}',
        '{"v": {"a": [1, {"__type__": "x"}]}}',
        '{"__type__": "__NaN__"}',
        '{"v": {"__type__": null}}',
    ],
)
def test_maps_that_would_pass_for_the_engines_values_are_refused(db, props):
    """A map from outside is never taken for NaN, a node or a temporal value:
    every method that takes props refuses the marker key, and writes nothing."""
    node = db.add_node("A", '{"k": 1}')
    edge = db.add_edge(node, node, "T", '{"k": 2}')
    calls = [
        lambda: db.add_node("A", props),
        lambda: db.add_nodes([("A", props)]),
        lambda: db.update_node(node, props),
        lambda: db.add_edge(node, node, "T", props),
        lambda: db.add_edges([(node, node, "T", props)]),
        lambda: db.update_edge(edge, props),
    ]
    for call in calls:
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == MARKER_REFUSED
    assert db.get_node(node) == '{"k":1}'
    assert db.query("MATCH (n) RETURN count(n) AS c") == \
        '{"columns":["c"],"records":[{"values":[1]}],"statement_count":1}'
    assert db.query("MATCH ()-[r]->() RETURN count(r) AS c") == \
        '{"columns":["c"],"records":[{"values":[1]}],"statement_count":1}'
    assert json.loads(db.get_edge(edge))["props"] == {"k": 2}


@pytest.mark.parametrize(
    "value",
    [
        {"__type__": "__Infinity__"},
        {"__type__": "__NaN__"},
        {"__type__": "__Node__", "id": 0, "properties": {}},
        {"__type__": "Date", "__str__": "2020-01-01", "__sort_key__": "2020-01-01"},
        [1, [{"a": {"__type__": "x"}}]],
        {"a": {"__type__": None}},
    ],
)
def test_parameters_are_refused_the_marker_key_as_the_methods_are(db, value):
    """A parameter never passes for the engine's own values either, whatever
    the statement does with it; nothing of the statement runs."""
    params = json.dumps({"k": 1, "p": value})
    for text in ["RETURN $p + 1 AS x", "CREATE (n:P {v: $p}) RETURN n", "UNWIND [$p] AS x RETURN x"]:
        with pytest.raises(RuntimeError) as e:
            db.query(text, params)
        assert str(e.value) == "execution error: " + MARKER_REFUSED.replace(
            "props", "parameter 'p'", 1)
    assert db.query("MATCH (n) RETURN count(n) AS c") == \
        '{"columns":["c"],"records":[{"values":[0]}],"statement_count":1}'


def test_callers_values_are_held_to_the_limits_of_one_value(db):
    """A parameter or a property map from a method may be no larger than a
    value a statement makes. The cheapest value to cross a limit is a list
    one element longer than 16,777,216 (a string would take 256 MiB): at the
    limit it passes, one past it is refused, also deep inside."""
    limit = 16 << 20
    at = "[" + "0," * (limit - 1) + "0]"
    assert db.query("RETURN size($p.l[0]) AS n", '{"p": {"l": [%s]}}' % at) == \
        '{"columns":["n"],"records":[{"values":[%d]}],"statement_count":1}' % limit
    del at
    over = "[" + "0," * limit + "0]"
    message = "value too large: a list may hold at most 16777216 elements"
    with pytest.raises(RuntimeError) as e:
        db.query("CREATE (n {s: $p})", '{"p": {"l": [%s]}}' % over)
    assert str(e.value) == "execution error: parameter 'p': " + message
    with pytest.raises(ValueError) as e:
        db.add_node("A", '{"s": {"l": [%s]}}' % over)
    assert str(e.value) == "props: property 's': " + message
    assert db.query("MATCH (n) RETURN count(n) AS c") == \
        '{"columns":["c"],"records":[{"values":[0]}],"statement_count":1}'


def test_a_map_written_through_cypher_with_the_marker_key_reads_as_before(db):
    """Data already stored is read as it always was: NaN made by a query stays
    NaN, and a plain map property keeps its value."""
    db.query("CREATE (:A {n: 0.0 / 0.0, m: {a: [1]}})")
    assert db.query("MATCH (a:A) RETURN a.n = a.n AS same, a.m AS m") == \
        '{"columns":["same","m"],"records":[{"values":[false,{"a":[1]}]}],"statement_count":1}'


# JSON documents: lists of maps at any depth, maps holding them, nulls
# inside them (only a null member of the property map itself is no
# property).
DOCUMENTS = [
    {"addresses": [{"city": "Oslo", "zip": "0150"}, {"city": "Bergen"}]},
    {"deep": [[{"a": [{"b": 1}]}], []], "mixed": [1, "x", {"k": None}, [2, {"c": True}]]},
    {"m": {"l": [{"a": 1}]}},
]


def test_json_documents_are_property_values_of_every_method(db):
    """A stored property is any JSON value: every method that takes props
    stores a document as it is given, and queries read its list elements as
    the maps they are."""
    first, second, third = (json.dumps(d) for d in DOCUMENTS)
    a = db.add_node("Doc", first)
    b, c = db.add_nodes([("Doc", second), ("Doc", "{}")])
    db.update_node(c, third)
    r = db.add_edge(a, b, "R", second)
    s, t = db.add_edges([(b, a, "R", first), (a, c, "R", "{}")])
    db.update_edge(t, third)
    for node, doc in [(a, DOCUMENTS[0]), (b, DOCUMENTS[1]), (c, DOCUMENTS[2])]:
        assert json.loads(db.get_node(node)) == doc
    for edge, doc in [(r, DOCUMENTS[1]), (s, DOCUMENTS[0]), (t, DOCUMENTS[2])]:
        assert json.loads(db.get_edge(edge))["props"] == doc

    def rows(text):
        return [rec["values"] for rec in json.loads(db.query(text))["records"]]

    assert rows("MATCH (n:Doc) WHERE n.addresses[0].city = 'Oslo' "
                "RETURN id(n), n.addresses[1].city, n.addresses[1].zip") == [[a, "Bergen", None]]
    assert rows("MATCH (n:Doc) WHERE n.addresses = [{city: 'Oslo', zip: '0150'}, {city: 'Bergen'}] "
                "RETURN id(n)") == [[a]]
    assert rows("MATCH (n:Doc {addresses: [{city: 'Oslo', zip: '0150'}, {city: 'Bergen'}]}) "
                "RETURN id(n)") == [[a]]
    assert rows("MATCH (n:Doc) UNWIND n.addresses AS x RETURN x.city ORDER BY x.city") == [
        ["Bergen"], ["Oslo"]]
    assert rows("MATCH (n:Doc) WHERE n.deep IS NOT NULL "
                "RETURN n.deep[0][0].a[0].b, n.mixed[2], n.mixed[3][1].c") == [[1, {"k": None}, True]]
    assert rows("MATCH (n:Doc) RETURN n.m.l[0].a, n.addresses ORDER BY id(n)") == [
        [None, DOCUMENTS[0]["addresses"]], [None, None], [1, None]]
    assert rows("MATCH ()-[e:R]->() RETURN e.addresses[0].city, e.deep[0][0].a ORDER BY id(e)") == [
        [None, [{"b": 1}]], ["Oslo", None], [None, None]]


@pytest.mark.parametrize("fmt", ["csv", "jsonl", "parquet"])
def test_json_documents_export_and_import_exactly(db, tmp_path, fmt):
    ids = db.add_nodes([("Doc", json.dumps(d)) for d in DOCUMENTS])
    db.add_edge(ids[0], ids[1], "R", json.dumps(DOCUMENTS[1]))
    out = str(tmp_path / "export")
    db.query("EXPORT DATABASE '%s' WITH {format: '%s'}" % (out, fmt))
    other = dadavid.DadavID(str(tmp_path / "other"))
    other.query("IMPORT DATABASE '%s'" % out)
    for text in ["MATCH (n) RETURN labels(n), properties(n) ORDER BY id(n)",
                 "MATCH ()-[e]->() RETURN type(e), properties(e)"]:
        assert json.loads(other.query(text))["records"] == json.loads(db.query(text))["records"]
    del other
    gc.collect()


def test_duplicate_keys_keep_the_later_value(db):
    assert db.get_node(db.add_node("A", '{"a":1,"a":2}')) == '{"a":2}'


@pytest.mark.parametrize(
    "id,exc",
    [(-1, OverflowError), (2**64, OverflowError), (2.0, TypeError), ("1", TypeError), (None, TypeError)],
)
def test_id_conversion_errors(db, id, exc):
    with pytest.raises(exc) as e:
        db.get_node(id)
    assert notes(e) == ["while processing 'id'"]


def test_bool_and_index_objects_are_ids(db):
    db.add_node("A", '{"n":0}')
    db.add_node("A", '{"n":1}')

    class Index:
        def __index__(self):
            return 1

    assert db.get_node(True) == db.get_node(Index()) == '{"n":1}'
    assert db.get_node(2**64 - 1) is None


@pytest.mark.parametrize("labels", [("A", "B"), ["A", "B"]])
def test_label_sequences(db, labels):
    assert db.node_labels(db.add_node(labels, "{}")) == ["A", "B"]


@pytest.mark.parametrize("labels", [5, ["A", 1], b"AB", {"A"}, None, ["\udc80"], "\udc80"])
def test_bad_labels(db, labels):
    with pytest.raises(ValueError) as e:
        db.add_node(labels, "{}")
    assert str(e.value) == "labels must be a string or a list of strings"
    assert notes(e) == ["while processing 'labels'"]


def test_bad_props_are_reported_before_bad_labels(db):
    with pytest.raises(ValueError, match="^props must be a JSON object"):
        db.add_node(5, "[1]")


def test_text_arguments(db):
    node = db.add_node("A", "{}")
    with pytest.raises(TypeError) as e:
        db.add_label(node, 5)
    assert "must be str, not int" in str(e.value)
    assert notes(e) == ["while processing 'label'"]
    with pytest.raises(UnicodeEncodeError) as e:
        db.add_label(node, "\udc80")
    assert notes(e) == ["while processing 'label'"]
    with pytest.raises(TypeError) as e:
        db.add_node("A", {"a": 1})
    assert notes(e) == ["while processing 'props'"]


def test_argument_errors_write_nothing(db):
    with pytest.raises(ValueError):
        db.add_node("A", "[]")
    with pytest.raises(ValueError):
        db.add_edge(0, 0, "T", "[]")
    # No node id was taken by the failed calls.
    assert db.add_node("A", "{}") == 0
