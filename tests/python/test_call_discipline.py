"""Argument conversion and the property-map check that every method applies
before it reads or writes anything."""

import pytest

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
    calls = [
        lambda: db.add_node("A", props),
        lambda: db.add_nodes([("A", props)]),
        lambda: db.update_node(node, props),
        lambda: db.add_edge(node, node, "T", props),
        lambda: db.add_edges([(node, node, "T", props)]),
    ]
    for call in calls:
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == MARKER_REFUSED
    assert db.get_node(node) == '{"k":1}'
    assert db.query("MATCH (n) RETURN count(n) AS c") == \
        '{"columns":["c"],"records":[{"values":[1]}],"statement_count":1}'
    assert db.query("MATCH ()-[r]->() RETURN count(r) AS c") == \
        '{"columns":["c"],"records":[{"values":[0]}],"statement_count":1}'


def test_a_map_written_through_cypher_with_the_marker_key_reads_as_before(db):
    """Data already stored is read as it always was: NaN made by a query stays
    NaN, and a plain map property keeps its value."""
    db.query("CREATE (:A {n: 0.0 / 0.0, m: {a: [1]}})")
    assert db.query("MATCH (a:A) RETURN a.n = a.n AS same, a.m AS m") == \
        '{"columns":["same","m"],"records":[{"values":[false,{"a":[1]}]}],"statement_count":1}'


@pytest.mark.parametrize(
    "props,kind",
    [
        ('{"p": [{"a": 1}]}', "a list of maps"),
        ('{"p": [1, [2, {}]]}', "a list of maps"),
    ],
)
def test_a_list_of_maps_is_no_property_value(db, props, kind):
    node = db.add_node("A", "{}")
    for call in [lambda: db.add_node("A", props), lambda: db.update_node(node, props),
                 lambda: db.add_edge(node, node, "T", props)]:
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == "props: property 'p' cannot hold " + kind
    assert db.get_node(node) == "{}"
    # A map holding such a list is a map, which a property may hold.
    assert db.get_node(db.add_node("A", '{"p": {"l": [{"a": 1}]}}')) == '{"p":{"l":[{"a":1}]}}'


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
