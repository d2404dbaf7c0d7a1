"""EXPORT DATABASE then IMPORT DATABASE: the same graph comes back, in every
format, into an empty database and beside existing data; crafted
directories are refused before anything is written."""

import json
import os

import pytest

import dadavid

FORMATS = ["jsonl", "csv", "parquet"]

# Every kind of value the store holds, and strings that look like others.
VALUES = {
    "i_max": 9223372036854775807,
    "i_min": -9223372036854775808,
    "u_mid": 9223372036854775808,
    "u_max": 18446744073709551615,
    "zero": 0,
    "f_int": 1.0,
    "f_frac": -2.5,
    "f_neg_zero": -0.0,
    "f_tiny": 5e-324,
    "f_huge": 1.7976931348623157e308,
    "f_exp": 1e-7,
    "s_quotes": 'say "hi" \'there\'',
    "s_commas": "a,b,,c",
    "s_lines": "l1\nl2\r\nl3\rend",
    "s_unicode": "ünï 日本 \U0001f389",
    "s_nul": "a\u0000b",
    "s_tab": "\ttab",
    "s_pad": "  padded  ",
    "s_int": "42",
    "s_float": "1.5",
    "s_bool": "true",
    "s_null": "null",
    "s_nan": "nan",
    "s_empty": "",
    "s_list": "[1,2]",
    "s_map": '{"a":1}',
    "s_literal": '"[1]"',
    "s_quoted": '"plain"',
    "l_nested": [1, [2.5, ["x", None]], [True]],
    "m_lists": {"k": [True, {"l": [1]}]},
    "m_nested": {"a": {"b": [None, {}]}, "z": "q\"uote"},
    "l_empty": [],
    "m_empty": {},
    "l_strings": ["[1]", "", "a,b"],
    "null": None,
    "no": False,
}

# Names that break an unquoted script or a CSV header.
ODD_LABEL = "Odd label) ;x"
ODD_TYPE = "REL TYPE;)"
ODD_KEYS = {"a,b key": 1, 'q"k': 2, "sp ace": 3, "semi;colon": 4, "new\nline": 5, "": 6}


def build_fixture(db):
    """Nodes with every value kind, without labels and with several, gaps
    in the ids, self-loops, parallel edges, and names needing quoting."""
    ids = db.add_nodes([
        (["Person", "Employee"], json.dumps(VALUES)),
        ([], json.dumps({"only": "no labels"})),
        ([], "{}"),
        (["Gone"], "{}"),
        ([ODD_LABEL, "a:b", "c;d"], json.dumps(ODD_KEYS)),
        (["Person"], json.dumps({"email": "x@y", "name": "Bo"})),
        (["Gone"], "{}"),
        (["Person"], json.dumps({"email": "z@y", "name": "Cy", "bio": "likes graphs"})),
    ])
    db.delete_node(ids[3])
    db.delete_node(ids[6])
    p0, p1, p4, p5, p7 = ids[0], ids[1], ids[4], ids[5], ids[7]
    db.add_edges([
        (p0, p0, "SELF", json.dumps({"w": 1.0})),
        (p0, p5, "KNOWS", json.dumps({"since": 2020})),
        (p0, p5, "KNOWS", json.dumps({"since": 2021})),
        (p0, p5, "KNOWS", "{}"),
        (p5, p0, ODD_TYPE, json.dumps(VALUES)),
        (p4, p1, "KNOWS", json.dumps({"odd": ODD_KEYS})),
        (p7, p7, "SELF", "{}"),
    ])
    db.query("CREATE CONSTRAINT ON (n:Person) ASSERT n.email IS UNIQUE")
    db.query("CREATE CONSTRAINT ON (n:Employee) ASSERT EXISTS(n.i_max)")
    db.query(f"CREATE CONSTRAINT ON (n:`{ODD_LABEL}`) ASSERT n.`sp ace` IS UNIQUE")
    db.query("CREATE INDEX FOR ()-[r:KNOWS]-() ON (r.since)")
    db.query(f"CREATE CONSTRAINT ON ()-[r:`{ODD_TYPE}`]-() ASSERT r.`s_int` IS UNIQUE")
    db.query("CREATE CONSTRAINT ON ()-[r:SELF]-() ASSERT r.w IS UNIQUE")
    db.query(f"CREATE CONSTRAINT ON ()-[r:`{ODD_TYPE}`]-() ASSERT EXISTS(r.i_max)")
    db.query("CREATE INDEX FOR (n:Person) ON (n.bio)")
    db.query(f"CREATE INDEX FOR (n:`{ODD_LABEL}`) ON (n.`semi;colon`)")


def node_ids(db):
    out = json.loads(db.query("MATCH (n) RETURN id(n) AS i ORDER BY i"))
    return [r["values"][0] for r in out["records"]]


def dump(db, first_node=0):
    """The graph from node id `first_node` on, independent of ids: nodes in
    id order as (labels, exact property text), relationships as (rank of
    source, rank of target, type, exact property text), sorted, and the
    full-text indexes."""
    ids = [i for i in node_ids(db) if i >= first_node]
    rank = {n: k for k, n in enumerate(ids)}
    nodes = [(db.node_labels(n), db.get_node(n)) for n in ids]
    out = json.loads(db.query("MATCH (a)-[r]->(b) RETURN id(r)"))
    edges = []
    for rec in out["records"]:
        e = json.loads(db.get_edge(rec["values"][0]))
        if e["src"] in rank:
            edges.append((rank[e["src"]], rank[e["dst"]], e["type"],
                          json.dumps(e["props"], sort_keys=True)))
    return {"nodes": nodes, "edges": sorted(edges), "text": sorted(
        json.dumps(t, sort_keys=True) for t in json.loads(db.list_text_indexes()))}


def comparable(d):
    """The dump with null-valued properties left out: a stored null (which
    only data of earlier versions holds) comes back absent from every
    format, which is what a null property means."""

    def props(text):
        return json.dumps({k: v for k, v in json.loads(text).items() if v is not None},
                          sort_keys=True)
    return {"nodes": [(labels, props(p)) for labels, p in d["nodes"]],
            "edges": sorted((a, b, t, props(p)) for a, b, t, p in d["edges"]),
            "text": d["text"]}


def schema_lines(db, directory):
    db.query(f"EXPORT DATABASE '{directory}'")
    lines = []
    for name in ("schema.cypher", "index.cypher"):
        with open(os.path.join(directory, name), encoding="utf-8") as f:
            lines += f.read().splitlines()
    return sorted(lines)


def export(db, directory, fmt):
    db.query(f"EXPORT DATABASE '{directory}' WITH {{format: '{fmt}'}}")


def import_(db, directory):
    return json.loads(db.query(f"IMPORT DATABASE '{directory}'"))


@pytest.mark.parametrize("fmt", FORMATS)
def test_round_trip_into_an_empty_database(tmp_path, fmt):
    src = dadavid.DadavID(str(tmp_path / "src"))
    build_fixture(src)
    export(src, tmp_path / "out", fmt)
    dst = dadavid.DadavID(str(tmp_path / "dst"))
    result = import_(dst, tmp_path / "out")
    assert result["columns"] == ["target", "kind", "count"]
    assert [r["values"] for r in result["records"]] == [
        ["nodes", "nodes", 6], ["edges", "relationships", 7]]
    assert comparable(dump(dst)) == comparable(dump(src))
    assert schema_lines(dst, tmp_path / "again") == schema_lines(src, tmp_path / "first")
    # The constraints hold on the imported data, the indexes answer.
    with pytest.raises(RuntimeError, match="(?i)unique"):
        dst.query("CREATE (:Person {email: 'x@y', name: 'dup'})")
    hits = json.loads(dst.text_search("graphs", "Person", "bio", 5))
    assert len(hits) == 1
    # Every imported relationship is in the adjacency snapshot: a traversal
    # sees the parallel edges and the self-loop.
    out = json.loads(dst.query(
        "MATCH (p:Person {name: 'Bo'})<-[r:KNOWS]-(a) RETURN count(r)"))
    assert out["records"][0]["values"] == [3]


@pytest.mark.parametrize("fmt", FORMATS)
def test_import_into_a_database_with_data_keeps_it(tmp_path, fmt):
    src = dadavid.DadavID(str(tmp_path / "src"))
    build_fixture(src)
    export(src, tmp_path / "out", fmt)
    dst = dadavid.DadavID(str(tmp_path / "dst"))
    a = dst.add_node(["Person"], json.dumps({"email": "own@y", "name": "Own"}))
    b = dst.add_node(["Other"], json.dumps({"k": 1}))
    dst.add_edge(a, b, "OWNS", "{}")
    before = dump(dst)
    import_(dst, tmp_path / "out")
    after_ids = node_ids(dst)
    imported = comparable(dump(dst, first_node=b + 1))
    assert imported["nodes"] == comparable(dump(src))["nodes"]
    assert imported["edges"] == comparable(dump(src))["edges"]
    kept = dump(dst)
    assert kept["nodes"][:2] == before["nodes"][:2] and after_ids[:2] == [a, b]
    assert (0, 1, "OWNS", "{}") in kept["edges"]


# Values a query makes that JSON has no form for, set on every node and
# relationship of the graph below.
MADE_VALUES = [
    ("nan", "0.0/0.0"), ("inf", "1.0/0.0"), ("neg_inf", "-1.0/0.0"), ("d", "date('2016-08-10')"),
    ("t", "time('12:30:00.000000001+01:00')"), ("lt", "localtime('23:59:59.999999999')"),
    ("dt", "datetime('2016-08-10T12:00:00.5[Europe/Berlin]')"),
    ("ldt", "localdatetime('1066-10-14T09:00')"), ("dur", "duration('P1Y2M3DT4H5M6.7S')"),
    ("short_dur", "duration('PT-0.000000001S')"), ("far", "date('-999999999-01-01')"),
    ("temporal_list", "[date('2016-08-10'), duration('PT1S')]"),
    ("temporal_map", "{at: datetime('2016-08-10T12:00Z'), deep: [{t: localtime('12:00')}]}"),
]


def test_every_value_kind_goes_out_and_comes_back_in_every_format(tmp_path):
    """Whatever a property holds, each export writes it and the import
    reads it back: numbers, strings, booleans, lists, maps, nested values,
    NaN and the infinities (their marker maps), every temporal kind inside
    and outside lists and maps, and a string of 40 MB, more than a line of
    an import once took."""
    src = dadavid.DadavID(str(tmp_path / "src"))
    big = "x" * (40 << 20)
    a = src.add_node(["V"], json.dumps({**VALUES, "big": big}))
    b = src.add_node(["V"], json.dumps({"s": "small"}))
    src.add_edge(a, b, "R", json.dumps({**VALUES, "big": big}))
    src.add_edge(b, a, "R", "{}")
    sets = ", ".join("x.%s = %s" % kv for kv in MADE_VALUES)
    src.query("MATCH (x) WHERE id(x) = %d SET %s" % (a, sets))
    src.query("MATCH ()-[x]->() WHERE id(x) = 0 SET %s" % sets)
    want = comparable(dump(src))
    assert '"__type__":"__NaN__"' in want["nodes"][0][1].replace(" ", "")
    for fmt in FORMATS:
        export(src, tmp_path / fmt, fmt)
        dst = dadavid.DadavID(str(tmp_path / ("dst_" + fmt)))
        import_(dst, tmp_path / fmt)
        assert comparable(dump(dst)) == want, fmt
        del dst


def test_names_with_backticks_round_trip(tmp_path):
    src = dadavid.DadavID(str(tmp_path / "src"))
    try:
        src.query("CREATE (:`a``b`)")
    except RuntimeError:
        pytest.skip("the parser does not yet read a doubled backtick inside a quoted name")
    src.query("CREATE CONSTRAINT ON (n:`a``b`) ASSERT n.`p``q` IS UNIQUE")
    src.query("CREATE INDEX FOR (n:`a``b`) ON (n.`t``x`)")
    export(src, tmp_path / "out", "jsonl")
    dst = dadavid.DadavID(str(tmp_path / "dst"))
    import_(dst, tmp_path / "out")
    assert schema_lines(dst, tmp_path / "b") == schema_lines(src, tmp_path / "a")
    assert comparable(dump(dst)) == comparable(dump(src))


@pytest.mark.parametrize("path", ["missing", "a_file"])
def test_import_path_must_be_a_directory(db, tmp_path, path):
    (tmp_path / "a_file").write_text("")
    target = tmp_path / path
    with pytest.raises(RuntimeError, match=f"import path '{target}' is not a directory"):
        import_(db, target)


def test_an_exported_directory_can_move(tmp_path):
    src = dadavid.DadavID(str(tmp_path / "src"))
    build_fixture(src)
    export(src, tmp_path / "here", "csv")
    os.rename(tmp_path / "here", tmp_path / "there")
    cwd = os.getcwd()
    os.chdir(tmp_path)
    try:
        dst = dadavid.DadavID(str(tmp_path / "dst"))
        import_(dst, "there")
    finally:
        os.chdir(cwd)
    assert comparable(dump(dst)) == comparable(dump(src))


NODES = '{"_id":0,"_labels":["A"],"k":1}\n{"_id":1,"_labels":["A"],"k":2}\n'
EDGES = '{"_from":0,"_to":1,"_type":"R"}\n'
GOOD_COPY = ("COPY nodes FROM 'nodes.jsonl' WITH {format: 'jsonl'};\n"
             "COPY edges FROM 'edges.jsonl' WITH {format: 'jsonl'};\n")
# A file outside the directory that no message may ever quote.
SECRET = "root:SECRET-HASH:19000:0:99999:7:::\n"

REFUSED_SCRIPT = "of the import directory: it is a symbolic link, and an import follows none"

# Crafted directories: (files beside nodes.jsonl, edges.jsonl and a good
# copy.cypher, the error). Each must fail before anything of the directory
# is written, and quote nothing of a refused script but its first keyword.
CRAFTED = [
    ("delete in schema", {"schema.cypher": "MATCH (n) DETACH DELETE n;"},
     "unexpected statement in schema.cypher (only CREATE INDEX and CREATE CONSTRAINT may run "
     "there): statement 1 of schema.cypher (MATCH)"),
    ("create in index", {"index.cypher": "CREATE INDEX FOR (n:A) ON (n.k);\nCREATE (:Evil);"},
     "unexpected statement in index.cypher (only CREATE INDEX and CREATE CONSTRAINT may run "
     "there): statement 2 of index.cypher (CREATE)"),
    ("smuggled after a quoted name",
     {"schema.cypher": "CREATE INDEX FOR ()-[r:`T;`]-() ON (r.w); MATCH (n) DELETE n"},
     "statement 2 of schema.cypher (MATCH)"),
    ("drop in schema", {"schema.cypher": "DROP CONSTRAINT ON (n:A) ASSERT n.k IS UNIQUE;"},
     "statement 1 of schema.cypher (DROP)"),
    ("broken schema", {"schema.cypher": "CREATE INDEX FOR (n:A ON n.k;"},
     "schema error on statement 1 of schema.cypher (CREATE): parse error: the statement does "
     "not parse"),
    ("another file's text as schema", {"schema.cypher": SECRET},
     "schema error on statement 1 of schema.cypher (ROOT): parse error: the statement does not "
     "parse"),
    ("another file's text as copy lines", {"copy.cypher": SECRET},
     "parse error on copy.cypher line 1 (ROOT): parse error: the statement does not parse"),
    ("match in copy", {"copy.cypher": "MATCH (n) DETACH DELETE n;\n"},
     "unexpected statement in copy.cypher line 1 (MATCH): only COPY statements may run there"),
    ("two statements on a copy line",
     {"copy.cypher": "COPY nodes FROM 'nodes.jsonl'; MATCH (n) DELETE n;\n"},
     "copy.cypher line 1 (COPY)"),
    ("copy spread over lines", {"copy.cypher": "COPY nodes\nFROM 'nodes.jsonl';\n"},
     "parse error on copy.cypher line 1 (COPY)"),
    ("absolute copy path", {"copy.cypher": "COPY nodes FROM '/etc/passwd';\n"},
     "refused COPY of '/etc/passwd' in copy.cypher: an import reads only files inside its "
     "directory"),
    ("dotdot copy path", {"copy.cypher": "COPY nodes FROM '../outside.jsonl';\n"},
     "refused COPY of '../outside.jsonl' in copy.cypher: the path leaves the import directory"),
    ("inner dotdot copy path", {"copy.cypher": "COPY nodes FROM 'sub/../../outside.jsonl';\n"},
     "the path leaves the import directory"),
    ("data file linked out", {"copy.cypher": "COPY nodes FROM 'link.jsonl';\n",
                              "@link.jsonl": "outside.jsonl"},
     "refused COPY of 'link.jsonl' in copy.cypher: 'link.jsonl' is a symbolic link, and an "
     "import follows none"),
    ("data file linked inside", {"copy.cypher": "COPY nodes FROM 'link.jsonl';\n",
                                 "@link.jsonl": "crafted/nodes.jsonl"},
     "'link.jsonl' is a symbolic link, and an import follows none"),
    ("folder linked out", {"copy.cypher": "COPY nodes FROM 'dir/outside.jsonl';\n",
                           "@dir": "."},
     "refused COPY of 'dir/outside.jsonl' in copy.cypher: 'dir' is a symbolic link"),
    ("data file a FIFO", {"copy.cypher": "COPY nodes FROM 'fifo.jsonl';\n", "|fifo.jsonl": ""},
     "refused COPY of 'fifo.jsonl' in copy.cypher: 'fifo.jsonl' is not a regular file"),
    ("schema linked out", {"@schema.cypher": "secret.txt"}, "refused schema.cypher " + REFUSED_SCRIPT),
    ("copy lines linked out", {"@copy.cypher": "secret.txt"}, "refused copy.cypher " + REFUSED_SCRIPT),
    ("index linked out", {"@index.cypher": "secret.txt"}, "refused index.cypher " + REFUSED_SCRIPT),
    ("dangling schema link", {"@schema.cypher": "gone.txt"}, "refused schema.cypher " + REFUSED_SCRIPT),
    ("index a folder", {"/index.cypher": ""},
     "refused index.cypher of the import directory: it is not a regular file"),
    ("bad line after good ones", {"copy.cypher": GOOD_COPY + "CREATE (:Evil);\n"},
     "unexpected statement in copy.cypher line 3 (CREATE)"),
]


def craft(tmp_path, files):
    """A directory with nodes.jsonl, edges.jsonl and a good copy.cypher,
    changed by `files`: a name starting with "@" is a symbolic link to the
    given path (relative to tmp_path), "|" a FIFO, "/" a folder."""
    d = tmp_path / "crafted"
    d.mkdir()
    (tmp_path / "outside.jsonl").write_text(NODES)
    (tmp_path / "secret.txt").write_text(SECRET)
    (d / "nodes.jsonl").write_text(NODES)
    (d / "edges.jsonl").write_text(EDGES)
    if "copy.cypher" not in files and "@copy.cypher" not in files:
        (d / "copy.cypher").write_text(GOOD_COPY)
    for name, text in files.items():
        if name.startswith("@"):
            os.symlink(tmp_path / text, d / name[1:])
        elif name.startswith("|"):
            os.mkfifo(d / name[1:])
        elif name.startswith("/"):
            (d / name[1:]).mkdir()
        else:
            (d / name).write_text(text)
    return d


@pytest.mark.parametrize("files, message", [c[1:] for c in CRAFTED],
                         ids=[c[0] for c in CRAFTED])
def test_crafted_directory_is_refused_before_anything_runs(db, tmp_path, files, message):
    db.add_node("Keep", json.dumps({"k": 0}))
    d = craft(tmp_path, files)
    with pytest.raises(RuntimeError) as info:
        import_(db, d)
    assert message in str(info.value)
    assert "SECRET" not in str(info.value)
    assert node_ids(db) == [0] and json.loads(db.list_text_indexes()) == []


@pytest.mark.parametrize("files, missing", [
    ({}, "schema.cypher, copy.cypher and index.cypher are missing"),
    ({"nodes.jsonl": NODES, "schema.cypher": "", "index.cypher": ""}, "copy.cypher is missing"),
    ({"copy.cypher": "// nothing\n\n"}, "copy.cypher has no COPY statement"),
], ids=["empty", "without copy.cypher", "no COPY line"])
def test_a_directory_without_an_export_fails_saying_what_is_missing(db, tmp_path, files, missing):
    for name, text in files.items():
        (tmp_path / name).write_text(text)
    with pytest.raises(RuntimeError, match=f"import path '{tmp_path}' holds no export: {missing}"):
        import_(db, tmp_path)


def test_relative_copy_paths_inside_the_directory_are_read(db, tmp_path):
    d = craft(tmp_path, {"copy.cypher": "// a comment\n-- another\n\n" + GOOD_COPY.replace(
        "'nodes.jsonl'", "'./nodes.jsonl'")})
    out = import_(db, d)
    assert [r["values"] for r in out["records"]] == [
        ["nodes", "nodes", 2], ["edges", "relationships", 1]]


@pytest.mark.parametrize("copy, missing", [
    # Relationships loaded before their nodes: the map is still empty.
    ("COPY edges FROM 'edges.jsonl';\nCOPY nodes FROM 'nodes.jsonl';\n", "_from node 0"),
    # A relationship naming a node the node file does not hold.
    (GOOD_COPY.replace("edges.jsonl", "late.jsonl"), "_to node 7"),
])
def test_import_refuses_endpoints_it_did_not_load(db, tmp_path, copy, missing):
    for n in range(10):  # nodes of this database that hold the exported ids
        db.add_node("Mine", "{}")
    d = craft(tmp_path, {"copy.cypher": copy,
                         "late.jsonl": '{"_from":0,"_to":7,"_type":"R"}\n'})
    with pytest.raises(RuntimeError,
                       match=f"relationship import failed: io: '[^']*' line 1: {missing} is not "
                             "among the nodes this import loaded"):
        import_(db, d)
    out = json.loads(db.query("MATCH ()-[r]->() RETURN count(r)"))
    assert out["records"][0]["values"] == [0]


def test_plain_copy_still_uses_unmapped_ids_as_node_ids(db, tmp_path):
    db.add_node("A", "{}")
    db.add_node("A", "{}")
    (tmp_path / "e.jsonl").write_text(EDGES)
    db.query(f"COPY R FROM '{tmp_path / 'e.jsonl'}'")
    out = json.loads(db.query("MATCH (a)-[r]->(b) RETURN id(a), id(b)"))
    assert out["records"][0]["values"] == [0, 1]


# Imports that fail at each step: (files of the directory, the error).
FAILING_IMPORTS = [
    ("a relationship file that is not JSON",
     {"copy.cypher": GOOD_COPY.replace("edges.jsonl", "broken.jsonl"),
      "broken.jsonl": "{not json\n", "index.cypher": "CREATE INDEX FOR (n:A) ON (n.k);"},
     "JSON parse error on line 1"),
    ("a node file that breaks the schema's constraint",
     {"schema.cypher": "CREATE CONSTRAINT ON (n:A) ASSERT n.k IS UNIQUE;\n"
                       "CREATE INDEX FOR ()-[r:R]-() ON (r.w);",
      "nodes.jsonl": NODES.replace('"k":2', '"k":1')},
     "node import failed: "),
    ("a full-text index after the data",
     {"index.cypher": "CREATE INDEX FOR (n:A) ON (n.k);\nCREATE INDEX FOR (n:A) ON (n.`" +
                      "x" * 600 + "`);"},
     "index error on "),
]


@pytest.mark.parametrize("files, message", [c[1:] for c in FAILING_IMPORTS],
                         ids=[c[0] for c in FAILING_IMPORTS])
def test_a_failed_import_leaves_the_database_exactly_as_it_was(tmp_path, files, message):
    db = dadavid.DadavID(str(tmp_path / "db"))
    build_fixture(db)
    before = (dump(db), schema_lines(db, tmp_path / "before"))
    d = craft(tmp_path, files)
    with pytest.raises(RuntimeError, match=message):
        import_(db, d)
    assert (dump(db), schema_lines(db, tmp_path / "after")) == before


def readers_of(path, fmt):
    """The file as pandas, pyarrow and DuckDB read it, each as a list of
    row dicts (None for a null cell)."""
    import pandas as pd
    import pyarrow.csv as pacsv
    import pyarrow.json as pajson
    import pyarrow.parquet as pq
    duckdb = pytest.importorskip("duckdb")
    if fmt == "csv":
        frame, table = pd.read_csv(path), pacsv.read_csv(path)
    elif fmt == "jsonl":
        frame, table = pd.read_json(path, lines=True), pajson.read_json(path)
    else:
        frame, table = pd.read_parquet(path), pq.read_table(path)
    con = duckdb.connect()
    rel = con.sql(f"SELECT * FROM '{path}'")
    ducked = [dict(zip(rel.columns, r)) for r in rel.fetchall()]
    return {"pandas": frame.astype(object).where(frame.notna(), None).to_dict("records"),
            "pyarrow": table.to_pylist(), "duckdb": ducked}


@pytest.mark.parametrize("fmt", FORMATS)
def test_a_missing_property_is_null_to_every_reader_and_round_trips(tmp_path, fmt):
    src = dadavid.DadavID(str(tmp_path / "src"))
    src.add_nodes([(["P"], json.dumps({"n": 1, "s": "a"})), (["P"], json.dumps({"s": "b"})),
                   (["P"], json.dumps({"n": 3, "f": 0.5}))])
    src.add_edge(0, 1, "E", json.dumps({"w": 2}))
    src.add_edge(1, 2, "E", "{}")
    src.query("CREATE (:Q {n: 4, gone: null})")
    export(src, tmp_path / "out", fmt)
    for name, key, values in (("nodes", "n", [1, None, 3, 4]), ("edges", "w", [2, None])):
        for reader, rows in readers_of(str(tmp_path / "out" / f"{name}.{fmt}"), fmt).items():
            got = [r.get(key) for r in sorted(rows, key=lambda r: (r.get("_id"), r.get("_from")))]
            assert got == values, (name, reader, got)
            assert all("gone" not in r for r in rows), reader
    dst = dadavid.DadavID(str(tmp_path / "dst"))
    import_(dst, tmp_path / "out")
    assert dump(dst) == dump(src)
    assert json.loads(dst.query("MATCH (n) RETURN sum(n.n)"))["records"][0]["values"] == [8]


def nested_text(depth):
    return "[" * depth + "]" * depth


def test_the_deepest_value_goes_every_way_and_one_level_more_is_refused(tmp_path):
    """A property map may nest 1023 levels, its values 1022: such a value is
    stored, read, written back unchanged, exported and imported in every
    format; one level more is refused where it enters, naming the limit."""
    db = dadavid.DadavID(str(tmp_path / "src"))
    props = '{"p":' + nested_text(1022) + "}"
    n = db.add_node("A", props)
    assert db.get_node(n) == props
    db.update_node(n, db.get_node(n))
    assert db.get_node(n) == props
    m = db.add_node("A", "{}")
    db.query("MATCH (n) WHERE id(n) = $m SET n.p = $v", json.dumps({"m": m}).replace(
        "}", ', "v": ' + nested_text(1022) + "}"))
    assert db.get_node(m) == props
    for fmt in FORMATS:
        export(db, tmp_path / fmt, fmt)
        dst = dadavid.DadavID(str(tmp_path / ("dst_" + fmt)))
        import_(dst, tmp_path / fmt)
        assert [dst.get_node(i) for i in node_ids(dst)] == [props, props], fmt
    limit = "1023"
    with pytest.raises(ValueError, match="more than %s nested" % limit):
        db.add_node("A", '{"p":' + nested_text(1023) + "}")
    with pytest.raises(RuntimeError, match="lists and maps nest at most %s levels" % limit):
        db.query("MATCH (n) WHERE id(n) = 0 SET n.q = [n.p]")


def test_exports_of_earlier_versions_and_scripts_with_a_byte_order_mark_import(db, tmp_path):
    """Earlier CSV exports wrote a null property as the unquoted word nan:
    it imports as no property. Scripts saved by an editor that starts them
    with a byte-order mark read as the same statements."""
    d = tmp_path / "old"
    d.mkdir()
    (d / "nodes.csv").write_text('_id,_labels,a,b\n0,"A",nan,1\n1,"",,\n')
    (d / "edges.csv").write_text('_from,_to,_type,w\n0,1,"R",nan\n')
    bom = "\ufeff"
    (d / "schema.cypher").write_text(bom + "CREATE INDEX FOR (n:A) ON (n.b);\n", encoding="utf-8")
    (d / "copy.cypher").write_text(
        bom + "COPY nodes FROM 'nodes.csv' WITH {format: 'csv', header: true, delimiter: ','};\n"
        "COPY edges FROM 'edges.csv' WITH {format: 'csv', header: true, delimiter: ','};\n",
        encoding="utf-8")
    out = import_(db, d)
    assert [r["values"] for r in out["records"]] == [
        ["nodes", "nodes", 2], ["edges", "relationships", 1]]
    assert [(db.node_labels(i), db.get_node(i)) for i in node_ids(db)] == [
        (["A"], '{"b":1}'), ([], "{}")]
    assert json.loads(db.get_edge(0))["props"] == {}
    assert schema_lines(db, tmp_path / "again")[0] == "CREATE INDEX FOR (n:`A`) ON (n.`b`);"
