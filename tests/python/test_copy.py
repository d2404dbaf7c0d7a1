"""COPY ... FROM through `query`: CSV and JSON Lines files of nodes and of
relationships, the options, the kind of a file, nulls, bad files and bad
options (each leaving the database exactly as it was), round trips of every
value type, and the stored bytes of a COPY against the same rows given to
add_nodes/add_edges."""

import bz2
import gc
import gzip
import json
import lzma
import math
import os

import pytest

import dadavid

lmdb = pytest.importorskip("lmdb")


def result(db, text, params=None):
    return json.loads(db.query(text, params))


def copy(db, target, path, options=""):
    r = result(db, "COPY %s FROM '%s'%s" % (target, path, options))
    assert r["columns"] == ["target", "kind", "count"]
    [row] = r["records"]
    return tuple(row["values"][1:])


def rows(db, text, params=None):
    return [r["values"] for r in result(db, text, params)["records"]]


def write(tmp_path, name, data):
    path = tmp_path / name
    path.write_bytes(data.encode() if isinstance(data, str) else data)
    return str(path)


def dump(path):
    """Every key and value of every named database of the closed database
    at `path`."""
    env = lmdb.open(path, max_dbs=32, subdir=True, readonly=True, lock=False)
    try:
        with env.begin() as txn:
            names = [k for k, _ in txn.cursor()]
        out = {}
        for name in names:
            db = env.open_db(name, create=False)
            with env.begin(db=db) as txn:
                out[name] = list(txn.cursor())
        return out
    finally:
        env.close()


PEOPLE = "name,age,_labels\nAda,36,Person:Admin\nBob,41,Person\n\"Cy, Jr\",7,\n"
KNOWS = "_from,_to,since,_type\n0,1,2000,KNOWS\n1,2,2001,\n2,0,,LIKES\n"


def test_nodes_then_relationships_from_csv_and_jsonl(db, tmp_path):
    assert copy(db, "Person", write(tmp_path, "p.csv", PEOPLE)) == ("nodes", 3)
    assert copy(db, "REL", write(tmp_path, "k.csv", KNOWS)) == ("relationships", 3)
    jl = '{"_from": 0, "_to": 0, "_etype": "SELF", "w": [1, 2.5]}\n\n{"_from": 2, "_to": 1}\n'
    assert copy(db, "REL", write(tmp_path, "k.jsonl", jl)) == ("relationships", 2)
    # The snapshot is rebuilt: traversals see the new edges at once.
    got = rows(db, "MATCH (a)-[r]->(b) RETURN a.name, type(r), r.since, r.w, b.name "
                   "ORDER BY a.name, type(r), b.name")
    assert got == [
        ["Ada", "KNOWS", 2000, None, "Bob"],
        ["Ada", "SELF", None, [1, 2.5], "Ada"],
        ["Bob", "REL", 2001, None, "Cy, Jr"],
        ["Cy, Jr", "LIKES", None, None, "Ada"],
        ["Cy, Jr", "REL", None, None, "Bob"],
    ]
    # An empty `_labels` cell adds no labels: the target is the label.
    assert rows(db, "MATCH (n) RETURN n.name, labels(n) ORDER BY n.name") == [
        ["Ada", ["Person", "Admin"]], ["Bob", ["Person"]], ["Cy, Jr", ["Person"]]]
    # An empty unquoted cell is no property.
    assert json.loads(db.get_edge(2))["props"] == {}


@pytest.mark.parametrize("name, data, labels", [
    ("n.jsonl", '{"name": "a"}', ["T"]),
    # A null is no key: the target, or the other label key, decides.
    ("n.jsonl", '{"_labels": null}', ["T"]),
    ("n.jsonl", '{"_labels": null, "_label": "L"}', ["L"]),
    # Labels that name none are as none given: the target, like an empty
    # cell.
    ("n.jsonl", '{"_labels": []}', ["T"]),
    ("n.jsonl", '{"_labels": ""}', ["T"]),
    ("n.jsonl", '{"_labels": ":;"}', ["T"]),
    ("n.jsonl", '{"_label": []}', ["T"]),
    ("n.csv", '_labels,v\n[],1\n', ["T"]),
    ("n.csv", '_labels,v\n"",1\n', ["T"]),
    ("n.csv", '_labels,v\n,1\n', ["T"]),
    ("n.jsonl", '{"_label": "A;B"}', ["A", "B"]),
    ("n.jsonl", '{"_labels": ["X", "Y", "X"], "_label": "Z"}', ["X", "Y"]),
    ("n.jsonl", '{"_labels": "::A::"}', ["A"]),
    ("n.csv", '_labels,v\n"[""A"", ""B""]",1\n', ["A", "B"]),
])
def test_labels_of_node_rows(db, tmp_path, name, data, labels):
    copy(db, "T", write(tmp_path, name, data + "\n"))
    assert db.node_labels(0) == labels
    assert "_labels" not in json.loads(db.get_node(0))


def test_options_and_format_choice(db, tmp_path):
    semi = write(tmp_path, "semi.txt", "a;b\n1;2\n")
    assert copy(db, "N", semi, " WITH {delimiter: ';'}") == ("nodes", 1)
    assert copy(db, "N", semi, " WITH {delim: ';', header: false}") == ("nodes", 2)
    assert copy(db, "N", write(tmp_path, "tab.txt", "a\tb\n3\t4\n"), " WITH {delimiter: '\\t'}") == (
        "nodes", 1)
    assert rows(db, "MATCH (n:N) WHERE n.a = 1 RETURN n.b") == [[2]]
    assert rows(db, "MATCH (n:N) WHERE n.a = 3 RETURN n.b") == [[4]]
    assert rows(db, "MATCH (n:N) WHERE n.col0 = 'a' RETURN n.col1") == [["b"]]
    # The format option is lower-cased. The extension is compared exactly:
    # .JSONL reads as CSV, whose header is then the object's text and which
    # has no data line.
    upper = write(tmp_path, "rows.JSONL", '{"v": 1}\n')
    assert copy(db, "J", upper) == ("nodes", 0)
    assert result(db, "COPY J FROM '%s' WITH {format: $f}" % upper, '{"f": "JSONL"}')[
        "records"][0]["values"] == ["J", "nodes", 1]
    lower = write(tmp_path, "rows.txt", '{"v": 1}\n')
    assert copy(db, "J", lower, " WITH {format: 'ndjson'}") == ("nodes", 1)
    assert copy(db, "J", write(tmp_path, "rows.ndjson", '{"v": 1}\n')) == ("nodes", 1)
    assert copy(db, "H", write(tmp_path, "h.csv", "a\n1\n"), " WITH {format: 'CSV', header: true}") == (
        "nodes", 1)


# Options that are not accepted: (file, WITH map, message). Each fails at
# once and stores nothing.
BAD_OPTIONS = [
    ("p.csv", "{headers: false}",
     "COPY: unknown option 'headers'; the options are 'header', 'delimiter', 'delim' and "
     "'format'"),
    ("p.csv", "{header: true, compression: 'zstd'}", "COPY: unknown option 'compression'; "),
    ("p.csv", "{format: 'xlsx'}",
     "COPY: unknown format 'xlsx'; the formats are 'csv', 'jsonl', 'ndjson' and 'parquet'"),
    ("p.csv", "{format: 'json'}", "COPY: unknown format 'json'; "),
    ("p.csv", "{format: 1}", "COPY option 'format' expected a string, got 1"),
    ("p.csv", "{format: $missing}", "COPY option 'format': missing parameter: missing"),
    ("p.csv", "{format: null}", "COPY option 'format' expected a string, got null"),
    ("p.csv", "{header: 'no'}", "COPY option 'header' expected true or false, got 'no'"),
    ("p.csv", "{header: 1 / 0}", "COPY option 'header': "),
    ("p.csv", "{delimiter: '\"'}",
     "COPY option 'delimiter' expected one character other than a double quote or a line "
     "break, got '\"'"),
    ("p.csv", "{delimiter: '\\n'}", "COPY option 'delimiter' expected one character"),
    ("p.csv", "{delimiter: ''}", "COPY option 'delimiter' expected one character"),
    ("p.csv", "{delim: ';;'}", "COPY option 'delim' expected one character"),
    ("p.csv", "{delimiter: 1, delim: ';'}",
     "COPY: options 'delimiter' and 'delim' both given; 'delim' is another name for "
     "'delimiter'"),
    ("p.csv", "{delimiter: 1}", "COPY option 'delimiter' expected a string, got 1"),
    ("p.jsonl", "{header: false}",
     "COPY option 'header' applies to CSV files only; '{path}' is read as JSON Lines"),
    ("p.csv", "{format: 'parquet', delimiter: ';'}",
     "COPY option 'delimiter' applies to CSV files only; '{path}' is read as Parquet"),
]


@pytest.mark.parametrize("name, options, message", BAD_OPTIONS,
                         ids=[c[1] for c in BAD_OPTIONS])
def test_bad_options_fail_at_once(db, tmp_path, name, options, message):
    path = write(tmp_path, name, "a\n1\n" if name.endswith(".csv") else '{"a": 1}\n')
    with pytest.raises(RuntimeError) as e:
        db.query("COPY N FROM '%s' WITH %s" % (path, options))
    assert message.replace("{path}", path) in str(e.value)
    assert rows(db, "MATCH (n) RETURN count(n)") == [[0]]


def test_kind_of_a_file_and_empty_files(db, tmp_path):
    cases = [
        ("blank.csv", "\n \n", " WITH {header: false}", ("nodes", 0)),
        ("blank.jsonl", "\n\n", "", ("nodes", 0)),
        ("rel_header.csv", "_from,_to,_type\n", "", ("relationships", 0)),
        ("empty.csv", "", " WITH {header: false}", ("nodes", 0)),
        # A first object with `_from` but no `_to` makes a node file.
        ("half.jsonl", '{"_from": 1}\n{"_from": 2, "_t": 3}\n', "", ("nodes", 2)),
        # Relationships judged by the first row only; with no rows, nodes.
        ("none.jsonl", "", "", ("nodes", 0)),
    ]
    for name, data, options, expected in cases:
        assert copy(db, "T", write(tmp_path, name, data), options) == expected, name
    assert json.loads(db.get_node(1)) == {"_from": 2, "_t": 3}


def test_id_map_is_fresh_per_statement(db, tmp_path):
    # `_id` fills the map of this statement only: a later relationship file
    # names node ids of this database.
    copy(db, "P", write(tmp_path, "p.jsonl", '{"_id": 7, "n": 1}\n{"_id": 7, "n": 2}\n{"n": 3}\n'))
    copy(db, "R", write(tmp_path, "r.csv", "_from,_to,_id\n0,2,99\n"))
    assert rows(db, "MATCH (a)-[r]->(b) RETURN a.n, r._id, b.n") == [[1, 99, 3]]


def test_from_to_columns_in_a_node_file(db, tmp_path):
    bad = write(tmp_path, "ft.jsonl", '{"from": 1, "to": 2, "name": "x"}\n')
    with pytest.raises(RuntimeError) as e:
        db.query("COPY Edge FROM '%s'" % bad)
    assert str(e.value).endswith(
        "COPY Edge: rows carry 'from' and 'to' keys but no '_from'/'_to'; edge endpoint keys "
        "are '_from' and '_to'. If this is a node file whose properties are legitimately named "
        "'from' and 'to', add a '_labels' key to its rows.")
    ok = write(tmp_path, "ft2.jsonl", '{"from": 1, "to": 2, "_labels": "Trip"}\n{"from": 3, "to": 4}\n')
    assert copy(db, "Edge", ok) == ("nodes", 2)
    assert db.node_labels(1) == ["Edge"]


def test_an_absent_type_or_a_non_string_one_is_the_target(db, tmp_path):
    db.add_nodes([("N", "{}")] * 2)
    copy(db, "DEF", write(tmp_path, "t.jsonl",
                          '{"_from": 0, "_to": 1, "_type": 5, "_etype": "E"}\n'
                          '{"_from": 0, "_to": 1, "_etype": "E"}\n'
                          '{"_from": 0, "_to": 1, "_etype": null}\n'))
    assert rows(db, "MATCH ()-[r]->() RETURN type(r) ORDER BY type(r)") == [["DEF"], ["DEF"], ["E"]]


def test_a_null_cell_is_no_property(db, tmp_path):
    """Empty cells, the `nan` of earlier CSV exports, JSON nulls and Parquet
    nulls all store no property, as CREATE does for a null; an empty label
    cell leaves the target label."""
    files = [
        ("n.csv", "k,a,b,_labels\n1,,nan,\n2,x,NaN,L\n"),
        ("n.jsonl", '{"k": 1, "a": null, "b": null, "_labels": null}\n'
                    '{"k": 2, "a": "x", "b": null, "_labels": "L"}\n'),
    ]
    for name, text in files:
        write(tmp_path, name, text)
    pq = pytest.importorskip("pyarrow.parquet")
    import pyarrow as pa
    pq.write_table(pa.table({"k": [1, 2], "a": [None, "x"], "b": pa.array([None, None], pa.float64()),
                             "_labels": [None, "L"]}), tmp_path / "n.parquet")
    for name in ("n.csv", "n.jsonl", "n.parquet"):
        db.query("MATCH (n) DETACH DELETE n")
        copy(db, "T", str(tmp_path / name))
        assert rows(db, "MATCH (n) RETURN n.k, keys(n), labels(n) ORDER BY n.k") == [
            [1, ["k"], ["T"]], [2, ["a", "k"], ["L"]]], name
    # A relationship's null cells too.
    t = db.add_node("T", "{}")
    copy(db, "R", write(tmp_path, "r.csv", "_from,_to,w,_type\n%d,%d,,\n" % (t, t)))
    assert rows(db, "MATCH ()-[r]->() RETURN type(r), keys(r)") == [["R", []]]


def test_files_as_other_tools_write_them(db, tmp_path):
    """pandas with a byte-order mark (Excel's `utf-8-sig`), missing cells,
    quotes inside unquoted text: every row and value arrives."""
    pd = pytest.importorskip("pandas")
    pd.DataFrame({"name": ['say "hi"', "b", "c"], "_labels": ["X", None, "Y:Z"],
                  "n": [1.5, None, 3.0]}).to_csv(tmp_path / "n.csv", index=False,
                                                 encoding="utf-8-sig")
    assert copy(db, "P", str(tmp_path / "n.csv")) == ("nodes", 3)
    pd.DataFrame({"_from": [0, 1], "_to": [1, 2], "w": [None, 2.5]}).to_csv(
        tmp_path / "r.csv", index=False, encoding="utf-8-sig")
    assert copy(db, "R", str(tmp_path / "r.csv")) == ("relationships", 2)
    with open(tmp_path / "r.jsonl", "w", encoding="utf-8-sig") as f:
        f.write('{"_from": 2, "_to": 0}\n')
    assert copy(db, "J", str(tmp_path / "r.jsonl")) == ("relationships", 1)
    assert rows(db, "MATCH (n) RETURN n.name, n.n, labels(n), keys(n) ORDER BY id(n)") == [
        ['say "hi"', 1.5, ["X"], ["n", "name"]], ["b", None, ["P"], ["name"]],
        ["c", 3.0, ["Y", "Z"], ["n", "name"]]]
    assert rows(db, "MATCH (a)-[r]->(b) RETURN id(a), id(b), type(r), r.w ORDER BY id(a)") == [
        [0, 1, "R", None], [1, 2, "R", 2.5], [2, 0, "J", None]]
    # A quote inside an unquoted field is a character: the next line is a
    # row of its own, not the rest of a quoted field.
    text = 'a,b,c\n1,ab"c,2\n3,4"5,6\n'
    assert copy(db, "Q", write(tmp_path, "q.csv", text)) == ("nodes", 2)
    assert rows(db, "MATCH (n:Q) RETURN n.a, n.b, n.c ORDER BY n.a") == [
        [1, 'ab"c', 2], [3, '4"5', 6]]


def test_lines_as_long_as_a_value_may_be_load(db, tmp_path):
    """A row holding a string of 64 MiB, twice what a line once could hold:
    a property may be far longer, so a reader takes it whole."""
    big = "x" * (64 << 20)
    copy(db, "C", write(tmp_path, "long.csv", "v\n1\n%s\n" % big))
    copy(db, "J", write(tmp_path, "long.jsonl", '{"v": 1}\n{"v": "%s"}\n' % big))
    assert rows(db, "MATCH (n) RETURN labels(n), size(toString(n.v)), n.v = $big ORDER BY id(n)",
                json.dumps({"big": big})) == [
        [["C"], 1, False], [["C"], 64 << 20, True], [["J"], 1, False], [["J"], 64 << 20, True]]


# Bad files: (file name, bytes, target, message as the caller sees it). Each
# runs against a database with data in it, which must not change at all.
LINES = "v\n" + "1\n" * 4998
BAD_FILES = [
    ("open_quote.csv", 'a\n1\n"never closed\n', "N",
     "error reading CSV line 3: quoted field not closed before the end of the file"),
    ("utf8.csv", LINES.encode() + b"\xc3(\n", "N",
     "error reading CSV line 5000: invalid utf-8 sequence of 1 bytes from index 0"),
    ("utf8.jsonl", b'{"v": 1}\n' * 4999 + b'{"v": "\xff"}\n', "N",
     "error reading line 5000: invalid utf-8 sequence of 1 bytes from index 7"),
    ("nul.jsonl", b'{"v": 1}\n{"v": "\x00"}\n', "N", "JSON parse error on line 2: "),
    ("deep.jsonl", '{"v": ' + "[" * 100000 + "]" * 100000 + "}\n", "N",
     "JSON parse error on line 1: recursion limit exceeded: more than 1023 nested arrays and "
     "objects"),
    ("deep.csv", "v\n1\n" + "[" * 1023 + "]" * 1023 + "\n", "N",
     "error reading CSV line 3: column 'v': value nested too deep: lists and maps nest at most "
     "1023 levels deep, a property map counting as one"),
    ("bom_late.jsonl", b'{"v": 1}\n\xef\xbb\xbf{"v": 1}\n', "N", "JSON parse error on line 2: "),
    # More fields than columns would lose the extra cells.
    ("wide_row.csv", "a,b\n1,2\n1,2,3\n", "N",
     "CSV line 3 has 3 fields, more than the 2 columns of the header"),
    ("wide_after_quote.csv", 'a,b\n1,"x\ny"\n1,2,3,4\n', "N",
     "CSV line 4 has 4 fields, more than the 2 columns of the header"),
    # A relationship row in a file of nodes would become a node with
    # `_from` and `_to` properties.
    ("rel_in_nodes.jsonl", '{"n": 1}\n\n{"_from": 0, "_to": 1}\n', "N",
     "node import failed: io: line 3 has '_from' and '_to', the keys of a relationship, but "
     "the file's first row has not both"),
    ("rel_late_in_nodes.jsonl", '{"n": 1}\n' * 70000 + '{"_to": 1, "_from": null}\n', "N",
     "node import failed: io: line 70001 has '_from' and '_to'"),
    ("list.jsonl", '{"v": 1}\n[1]\n', "N", "line 2: JSONL row must be a JSON object"),
    # A row that fails names its file ('*') and line, or its row in a
    # columnar file.
    ("from_neg.csv", "_from,_to\n0,1\n-1,1\n", "R",
     "relationship import failed: io: '*' line 3: missing or invalid _from ID"),
    ("from_float.csv", "_from,_to\n0,1\n3.0,1\n", "R",
     "relationship import failed: io: '*' line 3: missing or invalid _from ID"),
    ("from_text.csv", '_from,_to\n0,1\n"3",1\n', "R",
     "relationship import failed: io: '*' line 3: missing or invalid _from ID"),
    ("from_text.jsonl", '{"_from": 0, "_to": 1}\n{"_from": "3", "_to": 1}\n', "R",
     "relationship import failed: io: '*' line 2: missing or invalid _from ID"),
    ("to_null.jsonl", '{"_from": 0, "_to": 1}\n\n{"_from": 0, "_to": null}\n', "R",
     "relationship import failed: io: '*' line 3: missing or invalid _to ID"),
    ("missing_node.csv", "_from,_to\n0,1\n1,4000\n", "R",
     "relationship import failed: io: '*' line 3: _to names node 4000, which does not exist"),
    ("missing_from.jsonl", '{"_from": 0, "_to": 1}\n{"_from": 99, "_to": 4000}\n', "R",
     "relationship import failed: io: '*' line 2: _from names node 99, which does not exist"),
    # The line of a record is its first line; rows of later chunks count on.
    ("missing_late.csv", '_from,_to,t\n' + '0,1,"a\nb"\n' * 5000 + "1,99,x\n", "R",
     "relationship import failed: io: '*' line 10002: _to names node 99, which does not exist"),
    ("missing.parquet", lambda pa: table(pa, _from=[0, 0, 1], _to=[1, 1, 77]), "R",
     "relationship import failed: io: '*' row 3: _to names node 77, which does not exist"),
    # Labels are text.
    ("label_number.jsonl", '{"_labels": ["A"]}\n{"_labels": 5}\n', "N",
     "node import failed: io: '*' line 2: _labels holds 5, but labels are text"),
    ("label_in_list.jsonl", '{"_labels": ["A", 5]}\n', "N",
     "node import failed: io: '*' line 1: _labels holds 5 in its list, but labels are text"),
    ("label_numbers.csv", '_labels\nA\n"[1, 2]"\n', "N",
     "node import failed: io: '*' line 3: _labels holds 1 in its list, but labels are text"),
    ("label_map.jsonl", '{"_label": {"a": "B"}}\n', "N",
     "node import failed: io: '*' line 1: _label holds {\"a\":\"B\"}, but labels are text"),
    ("label_true.jsonl", '{"_labels": true}\n', "N",
     "node import failed: io: '*' line 1: _labels holds true, but labels are text"),
    ("labels.parquet", lambda pa: table(pa, _labels=[["A"], ["B", None]]), "N",
     "node import failed: io: '*' row 2: _labels holds null in its list, but labels are text"),
    # A column named twice would keep one of its cells; `_id` is no
    # exception.
    ("twice.csv", "a,b,a\n1,2,3\n", "N",
     "CSV file '*' names the column 'a' twice; each column needs a name of its own"),
    ("twice_id.csv", "_id,name,_id\n1,x,2\n", "N", "CSV file '*' names the column '_id' twice"),
    ("twice_from.csv", "_from,_to,_from\n0,1,1\n", "R",
     "CSV file '*' names the column '_from' twice"),
    ("twice.parquet", lambda pa: pa.Table.from_arrays([pa.array([1]), pa.array([2])], ["a", "a"]),
     "N",
     "Parquet file '*' names the column 'a' twice; each column needs a name of its own"),
    ("twice_nested.parquet", lambda pa: table(pa, t=[1], s=pa.StructArray.from_arrays(
        [pa.array([1]), pa.array([2])], names=["x", "x"])), "N",
     "Parquet file '*' names the column 's.x' twice"),
    ("twice.jsonl", '{"a": 1}\n{"a": 1, "b": 2, "a": 3}\n', "N",
     "JSON parse error on line 2: key 'a' given twice at line 1 column 24"),
    ("twice_inner.jsonl", '{"a": {"b": 1, "b": 1}}\n', "N",
     "JSON parse error on line 1: key 'b' given twice"),
    # Compressed files are no text: said so, naming the file.
    ("gz.csv", gzip.compress(b"v\n1\n"), "N",
     "failed to open file '*': it is compressed with gzip, and CSV and JSON Lines files are read "
     "uncompressed only; decompress it first"),
    ("gz.jsonl", gzip.compress(b'{"v": 1}\n'), "N", "failed to open file '*': it is compressed with gzip"),
    ("bz2.csv", bz2.compress(b"v\n1\n"), "N", "failed to open file '*': it is compressed with bzip2"),
    ("xz.jsonl", lzma.compress(b'{"v": 1}\n'), "N", "failed to open file '*': it is compressed with xz"),
    ("zst.csv", bytes.fromhex("28b52ffd2004210000"), "N",
     "failed to open file '*': it is compressed with zstd"),
    ("unique_last.csv", "email\n" + "".join("u%d\n" % i for i in range(999)) + "taken\n", "U",
     "node import failed: unique constraint violation: "),
    ("unique_twice.csv", "email\nx\ny\nx\n", "U", "node import failed: unique constraint violation: "),
    ("empty.parquet", "", "N", "failed to create reader builder: "),
    ("not.parquet", "PAR1 not a parquet file at all PAR1", "N", "failed to create reader builder: "),
    # A reading fault far into the file wins over an earlier bad row, as when
    # the whole file is read before anything is stored.
    ("late_utf8.csv", b"_from,_to\n0,4000\n" + b"0,1\n" * 70000 + b"\xff\n", "R",
     "error reading CSV line 70003: invalid utf-8 sequence of 1 bytes from index 0"),
    ("late_parse.jsonl", '{"_from": -1, "_to": 1}\n' + '{"_from": 0, "_to": 1}\n' * 70000 + "{\n", "R",
     "JSON parse error on line 70002: "),
    ("late_from_to.jsonl", '{"from": 1, "to": 2}\n' * 70000 + "[]\n", "N",
     "line 70001: JSONL row must be a JSON object"),
]


def table(pa, **columns):
    return pa.Table.from_arrays([pa.array(v) if isinstance(v, list) else v
                                 for v in columns.values()], list(columns))


def parquet_file(path, make):
    """The Parquet file pyarrow writes of the table `make(pa)` gives."""
    pa = pytest.importorskip("pyarrow")
    pytest.importorskip("pyarrow.parquet").write_table(make(pa), path)
    return path


@pytest.mark.parametrize("name, data, target, message", BAD_FILES, ids=[c[0] for c in BAD_FILES])
def test_bad_files_store_nothing(db_path, tmp_path, name, data, target, message):
    db = dadavid.DadavID(db_path)
    db.query("CREATE CONSTRAINT ON (n:U) ASSERT n.email IS UNIQUE")
    db.add_nodes([("U", '{"email": "taken"}'), ("N", '{"v": 0}')])
    db.add_edge(0, 1, "R", "{}")
    if callable(data):
        path = parquet_file(str(tmp_path / name), data)
    else:
        path = write(tmp_path, name, data)
    message = message.replace("*", path)
    before_counts = rows(db, "MATCH (n) RETURN count(n)") + rows(db, "MATCH ()-[r]->() RETURN count(r)")
    del db
    gc.collect()
    before = dump(db_path)
    db = dadavid.DadavID(db_path)
    with pytest.raises(RuntimeError) as e:
        db.query("COPY %s FROM '%s'" % (target, path))
    text = str(e.value)
    assert text[text.index(": ") + 2:].startswith(message), text
    assert rows(db, "MATCH (n) RETURN count(n)") + rows(db, "MATCH ()-[r]->() RETURN count(r)") == before_counts
    del db
    gc.collect()
    assert dump(db_path) == before


# A C string ends at a NUL byte: a path holding one would name the file
# before it. Each statement is refused before it opens anything, whether the
# byte is written raw or as the escape \u0000.
NUL_PATHS = [
    ("COPY N FROM '{d}/victim{nul}.csv'", "COPY path '{d}/victim\\0.csv' holds a NUL byte, "
     "which no file name can hold"),
    ("COPY N FROM '{d}/victim{nul}'", "COPY path '{d}/victim\\0' holds a NUL byte"),
    ("EXPORT DATABASE '{d}/out{nul}x'", "failed to create export directory: the path "
     "'{d}/out\\0x' holds a NUL byte, which no file name can hold"),
    ("IMPORT DATABASE '{d}/export{nul}/x'", "import path '{d}/export\\0/x' holds a NUL byte, "
     "which no file name can hold"),
    ("IMPORT DATABASE '{d}/crafted'", "refused COPY of 'victim\\0.jsonl' in copy.cypher: the "
     "path holds a NUL byte, which no file name can hold"),
]


@pytest.mark.parametrize("nul", ["\0", "\\u0000"], ids=["raw", "escaped"])
@pytest.mark.parametrize("statement, message", NUL_PATHS, ids=[s.split()[0] + str(i)
                                                              for i, (s, _) in enumerate(NUL_PATHS)])
def test_a_path_with_a_nul_byte_opens_nothing(db, tmp_path, nul, statement, message):
    d = str(tmp_path)
    write(tmp_path, "victim", "v\n1\n")
    write(tmp_path, "victim.jsonl", '{"v": 1}\n')
    db.add_node("Mine", '{"k": 1}')
    db.query("EXPORT DATABASE '%s/export'" % d)
    crafted = tmp_path / "crafted"
    crafted.mkdir()
    for f in ["schema.cypher", "index.cypher"]:
        (crafted / f).write_text("")
    (crafted / "copy.cypher").write_text("COPY nodes FROM 'victim%s.jsonl';\n" % nul)
    (crafted / "victim").write_text('{"v": 1}\n')
    with pytest.raises(RuntimeError) as e:
        db.query(statement.format(d=d, nul=nul))
    assert str(e.value).startswith("execution error: " + message.format(d=d)), str(e.value)
    assert rows(db, "MATCH (n) RETURN labels(n), n.k") == [[["Mine"], 1]]
    assert sorted(os.listdir(d)) == ["crafted", "db", "export", "victim", "victim.jsonl"]


@pytest.mark.parametrize("path", ["/dev/zero", "fifo", "."])
def test_paths_that_are_not_files(db, tmp_path, path):
    if path == "fifo":
        path = str(tmp_path / "fifo")
        os.mkfifo(path)
    elif path == ".":
        path = str(tmp_path)
    with pytest.raises(RuntimeError, match="failed to open file '%s': " % path):
        db.query("COPY N FROM '%s'" % path)


def test_accepted_oddities(db, tmp_path):
    # CRLF and LF mixed, a byte-order mark before the first name, a header
    # only, a NUL byte inside a quoted field, 10,000 columns.
    assert copy(db, "A", write(tmp_path, "crlf.csv", "a,b\r\n1,2\n3,4\r\n")) == ("nodes", 2)
    assert copy(db, "B", write(tmp_path, "bom.csv", b"\xef\xbb\xbfid\n5\n")) == ("nodes", 1)
    assert json.loads(db.get_node(2)) == {"id": 5}
    assert copy(db, "C", write(tmp_path, "header.csv", "x,y\n")) == ("nodes", 0)
    assert copy(db, "D", write(tmp_path, "nul.csv", b'v\n"a\x00b"\n')) == ("nodes", 1)
    assert json.loads(db.get_node(3)) == {"v": "a\x00b"}
    names = ["c%d" % i for i in range(10000)]
    wide = ",".join(names) + "\n" + ",".join(str(i) for i in range(10000)) + "\n"
    assert copy(db, "W", write(tmp_path, "wide.csv", wide)) == ("nodes", 1)
    assert json.loads(db.get_node(4)) == {n: i for i, n in enumerate(names)}


# One value of every kind a property can hold.
VALUES = [None, True, False, 0, 7, -3, 2**63 - 1, -2**63, 2**64 - 1, 1.5, -0.25, 1e300, 1e-300,
          "", "plain", "a,b", 'say "hi"', "two\nlines", "crlf\r\nend", "  padded  ", "ünï ✓",
          "42", "true", "null", [], [1, "x", None, [2.5]], {}, {"k": [1, {"m": None}]},
          [{"city": "Oslo", "zip": [1]}, {"city": "Bergen"}]]


def csv_cell(v):
    """The cell text of a value as a CSV file written for COPY carries it."""
    if v is None:
        return ""
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, (int, float)):
        return repr(v)
    text = v if isinstance(v, str) else json.dumps(v)
    return '"' + text.replace('"', '""') + '"'


def test_every_value_type_round_trips(db, tmp_path):
    # Unsigned 2^64 - 1 has no CSV integer form (it reads as a float).
    csv_values = [v for v in VALUES if v != 2**64 - 1]
    csv_text = "i,v\n" + "".join("%d,%s\n" % (i, csv_cell(v)) for i, v in enumerate(csv_values))
    copy(db, "C", write(tmp_path, "values.csv", csv_text))
    jl = "".join(json.dumps({"i": i, "v": v}) + "\n" for i, v in enumerate(VALUES))
    copy(db, "J", write(tmp_path, "values.jsonl", jl))
    for label, values in (("C", csv_values), ("J", VALUES)):
        got = dict(rows(db, "MATCH (n:%s) RETURN n.i, n.v" % label))
        for i, v in enumerate(values):
            assert got[i] == v and type(got[i]) is type(v), (label, v)
        # A null is no property.
        assert rows(db, "MATCH (n:%s) WHERE n.i = 0 RETURN keys(n)" % label) == [[["i"]]]
    assert copy(db, "X", write(tmp_path, "e.csv", "_from,_to,v\n" + "".join(
        "0,1,%s\n" % csv_cell(v) for v in csv_values))) == ("relationships", len(csv_values))


def load_same_graph(db_path, tmp_path, how):
    """Persons with a unique email and KNOWS edges, loaded by COPY or by
    add_nodes/add_edges; then a failed load of each kind."""
    db = dadavid.DadavID(db_path)
    db.query("CREATE CONSTRAINT ON (n:Person) ASSERT n.email IS UNIQUE")
    people = [{"email": "p%d@x" % i, "age": i % 90, "tags": ["a", i], "score": i / 7}
              for i in range(500)]
    # More edges than one chunk of the reader holds.
    edges = [(i % 500, (i * 37 + 11) % 500, {"since": 1990 + i % 30}) for i in range(70000)]
    if how == "copy":
        jl = "".join(json.dumps(dict(p, _labels=["Person", "Member"])) + "\n" for p in people)
        copy(db, "Person", write(tmp_path, "people.jsonl", jl))
        edge_csv = "_from,_to,since\n" + "".join("%d,%d,%d\n" % (s, d, p["since"])
                                               for s, d, p in edges)
        copy(db, "KNOWS", write(tmp_path, "knows.csv", edge_csv))
        with pytest.raises(RuntimeError, match="unique constraint"):
            db.query("COPY Person FROM '%s'" % write(tmp_path, "again.csv", "email\nnew@x\np3@x\n"))
        with pytest.raises(RuntimeError, match="line 3: _to names node 500, which does not exist"):
            db.query("COPY KNOWS FROM '%s'" % write(tmp_path, "dangling.csv", "_from,_to\n0,1\n0,500\n"))
    else:
        db.add_nodes([(["Person", "Member"], json.dumps(p)) for p in people])
        db.add_edges([(s, d, "KNOWS", json.dumps(p)) for s, d, p in edges])
        with pytest.raises(RuntimeError, match="unique constraint"):
            db.add_nodes([("Person", '{"email": "new@x"}'), ("Person", '{"email": "p3@x"}')])
        with pytest.raises(RuntimeError, match="node 500 not found"):
            db.add_edges([(0, 1, "KNOWS", "{}"), (0, 500, "KNOWS", "{}")])
    db.add_node("Person", '{"email": "after@x"}')
    del db
    gc.collect()
    return dump(db_path)


def test_copy_stores_the_same_bytes_as_the_batch_methods(tmp_path):
    (tmp_path / "a").mkdir()
    (tmp_path / "b").mkdir()
    copied = load_same_graph(str(tmp_path / "a" / "db"), tmp_path / "a", "copy")
    added = load_same_graph(str(tmp_path / "b" / "db"), tmp_path / "b", "methods")
    assert copied.keys() == added.keys()
    for name in copied:
        assert copied[name] == added[name], name


def test_readers_see_none_or_all_of_a_copy(db, tmp_path):
    import threading
    path = write(tmp_path, "many.csv", "v\n" + "".join("%d\n" % i for i in range(100000)))
    seen = set()
    done = threading.Event()

    def read():
        while not done.is_set():
            seen.add(rows(db, "MATCH (n:M) RETURN count(n)")[0][0])

    reader = threading.Thread(target=read)
    reader.start()
    try:
        assert copy(db, "M", path) == ("nodes", 100000)
    finally:
        done.set()
        reader.join()
    seen.add(rows(db, "MATCH (n:M) RETURN count(n)")[0][0])
    assert seen <= {0, 100000} and 100000 in seen


def load_in_two_rounds(db_path, tmp_path, how):
    """Persons and KNOWS edges stored in two rounds by COPY, by the batch
    methods or row by row through CREATE; the second round adds nodes, and
    edges both at existing nodes and at the new ones. The dump of the closed
    database."""
    db = dadavid.DadavID(db_path)
    db.query("CREATE CONSTRAINT ON (n:Person) ASSERT n.email IS UNIQUE")
    for r, (first, last) in enumerate([(0, 200), (200, 300)]):
        people = [{"email": "p%d@x" % i, "age": i % 90, "tags": ["a", i], "score": i / 7,
                   "gone": None} for i in range(first, last)]
        # Edges of every node so far, out of and into the new ones too.
        edges = [((i * 13 + r) % last, (i * 37 + 11) % last, 1990 + i % 30) for i in range(3000)]
        if how == "copy":
            jl = "".join(json.dumps(dict(p, _labels=["Person", "Member"])) + "\n" for p in people)
            copy(db, "Person", write(tmp_path, "people%d.jsonl" % r, jl))
            csv_text = "_from,_to,since\n" + "".join("%d,%d,%d\n" % e for e in edges)
            copy(db, "KNOWS", write(tmp_path, "knows%d.csv" % r, csv_text))
        elif how == "batch":
            db.add_nodes([(["Person", "Member"], json.dumps(p)) for p in people])
            db.add_edges([(s, d, "KNOWS", json.dumps({"since": y})) for s, d, y in edges])
        else:
            db.query("UNWIND $rows AS p CREATE (:Person:Member {email: p.email, age: p.age, "
                     "tags: p.tags, score: p.score, gone: p.gone})", json.dumps({"rows": people}))
            db.query("UNWIND $rows AS e MATCH (a) WHERE id(a) = e[0] MATCH (b) WHERE id(b) = e[1] "
                     "CREATE (a)-[:KNOWS {since: e[2]}]->(b)", json.dumps({"rows": edges}))
    del db
    gc.collect()
    return dump(db_path)


def test_bulk_paths_store_what_row_by_row_creation_stores(tmp_path):
    dumps = {}
    for how in ("rows", "copy", "batch"):
        (tmp_path / how).mkdir()
        dumps[how] = load_in_two_rounds(str(tmp_path / how / "db"), tmp_path / how, how)
    for how in ("copy", "batch"):
        assert dumps[how].keys() == dumps["rows"].keys()
        for name in dumps["rows"]:
            assert dumps[how][name] == dumps["rows"][name], (how, name)
    assert len(dumps["rows"][b"out_adj"]) == 6000
