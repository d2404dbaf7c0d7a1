"""EXPORT DATABASE: the files it writes, read as text and by pandas, the
options it takes, what it refuses, and the one snapshot it reads."""

import json
import os
import threading

import pandas as pd
import pytest

import dadavid


def export(db, directory, fmt=None, params=None):
    with_part = "" if fmt is None else f" WITH {{format: {fmt}}}"
    text = f"EXPORT DATABASE '{directory}'{with_part}"
    out = db.query(text) if params is None else db.query(text, json.dumps(params))
    return json.loads(out)


@pytest.fixture
def out(tmp_path):
    """A directory for an export that does not exist yet: an export goes
    into a new directory or over an earlier export."""
    return tmp_path / "out"


def read(directory, name):
    with open(directory / name, encoding="utf-8", newline="") as f:
        return f.read()


def worked_example(db):
    a = db.add_node(
        ["Person", "Employee"],
        json.dumps({"Zip": 1234, "name": 'a "b" c', "tags": ["a", "b"], "age": 30.5}),
    )
    b = db.add_node(["City"], json.dumps({"name": "Oslo"}))
    db.add_edge(a, b, "LIVES_IN", json.dumps({"since": 2020}))


def test_worked_example_files_are_exact(db, tmp_path):
    worked_example(db)
    db.query("CREATE CONSTRAINT ON (n:User) ASSERT n.email IS UNIQUE")
    db.query("CREATE INDEX FOR ()-[r:KNOWS]-() ON (r.since)")
    db.query("CREATE INDEX FOR (n:Person) ON (n.bio)")
    out = export(db, tmp_path / "j")
    assert out["columns"] == ["exported"] and out["records"] == [{"values": [True]}]
    assert read(tmp_path / "j", "nodes.jsonl") == (
        '{"Zip":1234,"_id":0,"_labels":["Person","Employee"],"age":30.5,'
        '"name":"a \\"b\\" c","tags":["a","b"]}\n'
        '{"_id":1,"_labels":["City"],"name":"Oslo"}\n'
    )
    assert read(tmp_path / "j", "edges.jsonl") == (
        '{"_from":0,"_to":1,"_type":"LIVES_IN","since":2020}\n'
    )
    export(db, tmp_path / "c", "'CSV'")
    assert read(tmp_path / "c", "nodes.csv") == (
        "_id,_labels,Zip,age,name,tags\n"
        '0,"Person:Employee",1234,30.5,"a ""b"" c","[""a"",""b""]"\n'
        '1,"City",,,"Oslo",\n'
    )
    assert read(tmp_path / "c", "edges.csv") == '_from,_to,_type,since\n0,1,"LIVES_IN",2020\n'
    for d in ("j", "c"):
        assert read(tmp_path / d, "schema.cypher") == (
            "CREATE CONSTRAINT ON (n:`User`) ASSERT n.`email` IS UNIQUE;\n"
            "CREATE INDEX FOR ()-[r:`KNOWS`]-() ON (r.`since`);\n"
        )
        assert read(tmp_path / d, "index.cypher") == "CREATE INDEX FOR (n:`Person`) ON (n.`bio`);\n"
    assert read(tmp_path / "c", "copy.cypher") == (
        "COPY nodes FROM 'nodes.csv' WITH {format: 'csv', header: true, delimiter: ','};\n"
        "COPY edges FROM 'edges.csv' WITH {format: 'csv', header: true, delimiter: ','};\n"
    )
    assert read(tmp_path / "j", "copy.cypher") == (
        "COPY nodes FROM 'nodes.jsonl' WITH {format: 'jsonl'};\n"
        "COPY edges FROM 'edges.jsonl' WITH {format: 'jsonl'};\n"
    )


@pytest.mark.parametrize(
    "fmt, params, data_file",
    [
        ("'csv'", None, "nodes.csv"),
        ("'JSONL'", None, "nodes.jsonl"),
        ("$f", {"f": "Csv"}, "nodes.csv"),
        (None, None, "nodes.jsonl"),
    ],
)
def test_format_option(db, out, fmt, params, data_file):
    export(db, out, fmt, params)
    names = sorted(p.name for p in out.iterdir())
    other = "nodes.jsonl" if data_file == "nodes.csv" else "nodes.csv"
    assert data_file in names and other not in names
    assert {"schema.cypher", "index.cypher", "copy.cypher"} <= set(names)


def test_empty_graph_writes_every_file(db, tmp_path):
    export(db, tmp_path / "c", "'csv'")
    assert read(tmp_path / "c", "nodes.csv") == "_id,_labels\n"
    assert read(tmp_path / "c", "edges.csv") == "_from,_to,_type\n"
    assert read(tmp_path / "c", "schema.cypher") == ""
    export(db, tmp_path / "j")
    assert read(tmp_path / "j", "nodes.jsonl") == "" and read(tmp_path / "j", "edges.jsonl") == ""


@pytest.mark.parametrize(
    "options, params, message",
    [
        ("{format: 'xlsx'}", None,
         "EXPORT DATABASE: unknown format 'xlsx'; the formats are 'csv', 'jsonl' and 'parquet'"),
        ("{format: 'json'}", None, "EXPORT DATABASE: unknown format 'json'; "),
        ("{format: $f}", {"f": "ndjson"}, "EXPORT DATABASE: unknown format 'ndjson'; "),
        ("{format: 42}", None, "EXPORT DATABASE option 'format' expected a string, got 42"),
        ("{format: 1 / 0}", None, "EXPORT DATABASE option 'format': "),
        ("{format: 'csv', compression: 'zstd'}", None,
         "EXPORT DATABASE: unknown option 'compression'; the only option is 'format'"),
        ("{delimiter: ';'}", None, "EXPORT DATABASE: unknown option 'delimiter'; "),
    ],
)
def test_options_not_accepted_fail_before_anything_is_written(db, tmp_path, options, params,
                                                               message):
    db.add_node("A", "{}")
    text = f"EXPORT DATABASE '{tmp_path / 'out'}' WITH {options}"
    with pytest.raises(RuntimeError) as e:
        db.query(text) if params is None else db.query(text, json.dumps(params))
    assert message in str(e.value)
    assert not (tmp_path / "out").exists()


def test_an_earlier_export_is_replaced_whole_and_other_directories_are_refused(db, tmp_path):
    """An export replaces the directory of an earlier one whole (files of
    another format go too, a planted link is removed, never written
    through); a directory holding anything else is refused untouched."""
    db.add_node("A", "{}")
    d = tmp_path / "out"
    export(db, d, "'csv'")
    victim = tmp_path / "victim.txt"
    victim.write_text("keep")
    os.symlink(victim, d / "nodes.jsonl")
    export(db, d)
    assert sorted(p.name for p in d.iterdir()) == [
        "copy.cypher", "edges.jsonl", "index.cypher", "nodes.jsonl", "schema.cypher"]
    assert not (d / "nodes.jsonl").is_symlink()
    assert read(d, "nodes.jsonl") == '{"_id":0,"_labels":["A"]}\n'
    assert victim.read_text() == "keep"
    # Nothing of an export is left beside the target.
    assert sorted(p.name for p in tmp_path.iterdir()) == ["db", "out", "victim.txt"]

    mine = tmp_path / "mine"
    mine.mkdir()
    (mine / "notes.txt").write_text("keep")
    (mine / "nodes.jsonl").write_text("old\n")
    with pytest.raises(RuntimeError, match="failed to create export directory: .* holds "
                                           "'notes.txt', which no export writes"):
        export(db, mine)
    assert sorted(p.name for p in mine.iterdir()) == ["nodes.jsonl", "notes.txt"]
    assert read(mine, "nodes.jsonl") == "old\n"


def test_directory_that_cannot_be_made(db, tmp_path):
    (tmp_path / "file").write_text("")
    with pytest.raises(RuntimeError, match="failed to create export directory: "):
        export(db, tmp_path / "file" / "sub")


# A string is written so that the CSV reader types it back as a string:
# always quoted, and written as its JSON literal when its text would read
# as a JSON list or map.
CSV_CELLS = [
    (True, "true"),
    (18446744073709551615, "18446744073709551615"),
    (-9223372036854775808, "-9223372036854775808"),
    (1.0, "1.0"),
    (-0.0, "-0.0"),
    (1e300, "1e+300"),
    ("1", '"1"'),
    ("true", '"true"'),
    ("", '""'),
    ("line\nbreak, and \"quote\"", '"line\nbreak, and ""quote"""'),
    ("[1,2]", '"""[1,2]"""'),
    ("{}", '"""{}"""'),
    ("[not json", '"[not json"'),
    ('"[1]"', '"""\\""[1]\\"""""'),
    ('"plain"', '"""plain"""'),
    ([1, [2, [None]]], '"[1,[2,[null]]]"'),
    ({"l": [2, {"a": None}]}, '"{""l"":[2,{""a"":null}]}"'),
    ({}, '"{}"'),
]


def test_a_missing_property_is_the_empty_cell(db, out):
    # A null is no property: the cell of a node without the key is the
    # empty cell every reader takes for null.
    db.add_node("A", '{"v": null, "w": 1}')
    db.add_node("A", '{"v": 2}')
    export(db, out, "'csv'")
    assert read(out, "nodes.csv") == '_id,_labels,v,w\n0,"A",,1\n1,"A",2,\n'


@pytest.mark.parametrize("value, cell", CSV_CELLS)
def test_csv_cell(db, out, value, cell):
    db.add_node("A", json.dumps({"v": value}))
    export(db, out, "'csv'")
    assert read(out, "nodes.csv") == f'_id,_labels,v\n0,"A",{cell}\n'


@pytest.mark.parametrize(
    "labels, cell",
    [
        ([], '""'),
        (["a:b", "c"], '"[""a:b"",""c""]"'),
        (["x;y"], '"[""x;y""]"'),
        (["[1]"], '"""[1]"""'),
    ],
)
def test_csv_label_cell(db, out, labels, cell):
    db.add_node(labels, "{}")
    export(db, out, "'csv'")
    assert read(out, "nodes.csv") == f"_id,_labels\n0,{cell}\n"


def test_csv_header_names_are_quoted_when_they_must_be(db, out):
    keys = ["a,b", 'q"', "line\nx", " pad", "", "plain", "é"]
    db.add_node("A", json.dumps({k: 1 for k in keys}))
    export(db, out, "'csv'")
    header = read(out, "nodes.csv").split("\n0,")[0]
    assert header == '_id,_labels,""," pad","a,b","line\nx",plain,"q""","é"'
    frame = pd.read_csv(out / "nodes.csv")
    assert set(keys) - {""} <= set(frame.columns)
    assert frame["a,b"][0] == 1 and frame["line\nx"][0] == 1


@pytest.mark.parametrize(
    "kind, key",
    [("node", k) for k in ("_id", "_labels", "_label", "_from", "_to")]
    + [("edge", k) for k in ("_from", "_to", "_type", "_etype")],
)
def test_property_named_like_a_fixed_column_is_refused(db, out, kind, key):
    props = json.dumps({key: 5})
    if kind == "node":
        db.add_node("A", "{}")
        db.add_node("A", props)
        where = "node 1"
    else:
        a = db.add_node("A", "{}")
        db.add_edge(a, a, "T", props)
        where = "relationship 0->0 of type T"
    with pytest.raises(RuntimeError, match=f"cannot export {where}: its property '{key}'"):
        export(db, out)


def test_edge_property_named_id_and_node_property_named_type_are_ordinary(db, out):
    a = db.add_node("A", json.dumps({"_type": "x"}))
    db.add_edge(a, a, "T", json.dumps({"_id": 9, "_labels": "y"}))
    export(db, out)
    assert read(out, "nodes.jsonl") == '{"_id":0,"_labels":["A"],"_type":"x"}\n'
    assert read(out, "edges.jsonl") == (
        '{"_from":0,"_id":9,"_labels":"y","_to":0,"_type":"T"}\n'
    )


def test_pandas_reads_the_values_a_user_expects(db, tmp_path):
    db.add_node(["P"], json.dumps({"name": "Ann, \"A\"\nSmith", "age": 41, "score": 2.5,
                                   "code": "007", "ok": True, "tags": ["x", "y"]}))
    db.add_node(["P", "Q"], json.dumps({"name": "Bo", "age": None}))
    db.add_node([], json.dumps({"name": "é ünï"}))
    db.add_edge(0, 1, "KNOWS", json.dumps({"since": 2020}))
    export(db, tmp_path / "c", "'csv'")
    export(db, tmp_path / "j")
    # pandas types cells by their text, quoted or not; a text column that
    # looks numeric is read with dtype=str, as for any CSV.
    frame = pd.read_csv(tmp_path / "c" / "nodes.csv", dtype={"code": str})
    assert list(frame["_id"]) == [0, 1, 2]
    assert list(frame["_labels"].fillna("")) == ["P", "P:Q", ""]
    assert frame["name"][0] == "Ann, \"A\"\nSmith" and frame["name"][2] == "é ünï"
    assert frame["code"][0] == "007" and bool(frame["ok"][0]) is True
    assert frame["age"][0] == 41 and pd.isna(frame["age"][1]) and pd.isna(frame["age"][2])
    assert json.loads(frame["tags"][0]) == ["x", "y"]
    edges = pd.read_csv(tmp_path / "c" / "edges.csv")
    assert edges.to_dict("records") == [{"_from": 0, "_to": 1, "_type": "KNOWS", "since": 2020}]
    lines = pd.read_json(tmp_path / "j" / "nodes.jsonl", lines=True, dtype={"code": str})
    assert list(lines["_labels"]) == [["P"], ["P", "Q"], []]
    assert lines["code"][0] == "007" and lines["name"][0] == "Ann, \"A\"\nSmith"
    assert lines["tags"][0] == ["x", "y"]
    jedges = pd.read_json(tmp_path / "j" / "edges.jsonl", lines=True)
    assert jedges.to_dict("records") == [{"_from": 0, "_to": 1, "_type": "KNOWS", "since": 2020}]


def test_export_reads_one_snapshot_while_a_writer_commits(db, tmp_path):
    db.add_nodes([("P", "{}") for _ in range(20000)])
    stop = threading.Event()
    errors = []

    def writer():
        # Each statement commits a new node and an edge to it from node 0.
        try:
            while not stop.is_set():
                db.query("MATCH (a) WHERE id(a) = 0 CREATE (a)-[:NEW]->(:Fresh)")
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    t = threading.Thread(target=writer)
    t.start()
    try:
        for round_no in range(3):
            d = tmp_path / f"r{round_no}"
            export(db, d)
            nodes = {json.loads(l)["_id"] for l in read(d, "nodes.jsonl").splitlines()}
            edges = [json.loads(l) for l in read(d, "edges.jsonl").splitlines()]
            fresh = sum(1 for l in read(d, "nodes.jsonl").splitlines() if "Fresh" in l)
            assert all(e["_from"] in nodes and e["_to"] in nodes for e in edges)
            assert fresh == len(edges)
    finally:
        stop.set()
        t.join()
    assert not errors
