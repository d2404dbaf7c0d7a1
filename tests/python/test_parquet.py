"""Parquet in and out through the query language: EXPORT DATABASE writes
files that pyarrow and DuckDB read with the right types, and COPY reads the
files they write."""

import json

import pytest

import dadavid

pa = pytest.importorskip("pyarrow")
pq = pytest.importorskip("pyarrow.parquet")
duckdb = pytest.importorskip("duckdb")

JSON_KEY = b"dadavid:json"


def query(db, text):
    return [r["values"] for r in json.loads(db.query(text))["records"]]


def small_graph(db):
    a = db.add_node(["Person", "Admin"], json.dumps(
        {"age": 30, "score": 1, "name": "Ann", "tags": ["x", "y"], "w": 0.5, "ok": True,
         "big": 18446744073709551615}))
    b = db.add_node(["Person"], json.dumps({"age": 41, "score": 2.5, "name": "Bo", "w": 1.5}))
    c = db.add_node([], json.dumps({"name": 7}))
    db.add_edge(a, b, "KNOWS", json.dumps({"since": 2001}))
    db.add_edge(b, c, "KNOWS", "{}")
    db.add_edge(a, c, "LIKES", json.dumps({"since": 1999}))
    return a, b, c


def test_exported_files_read_with_their_types(db, tmp_path):
    a, b, c = small_graph(db)
    db.query(f"EXPORT DATABASE '{tmp_path / 'out'}' WITH {{format: 'parquet'}}")
    assert (tmp_path / "out" / "copy.cypher").read_text() == (
        "COPY nodes FROM 'nodes.parquet' WITH {format: 'parquet'};\n"
        "COPY edges FROM 'edges.parquet' WITH {format: 'parquet'};\n")
    nodes = pq.read_table(tmp_path / "out" / "nodes.parquet")
    schema = {f.name: f for f in nodes.schema}
    assert nodes.schema.names == ["_id", "_labels", "age", "big", "name", "ok", "score", "tags", "w"]
    assert schema["_id"].type == pa.int64() and not schema["_id"].nullable
    assert schema["_labels"].type == pa.list_(pa.field("item", pa.string()))
    assert schema["age"].type == pa.int64() and schema["w"].type == pa.float64()
    assert schema["ok"].type == pa.bool_()
    marked = {n for n, f in schema.items() if (f.metadata or {}).get(JSON_KEY) == b"true"}
    assert marked == {"big", "name", "score", "tags"}
    rows = nodes.to_pylist()
    assert rows[0] == {"_id": a, "_labels": ["Person", "Admin"], "age": 30,
                       "big": "18446744073709551615", "name": '"Ann"', "ok": True, "score": "1",
                       "tags": '["x","y"]', "w": 0.5}
    assert rows[2]["_labels"] == [] and rows[2]["name"] == "7" and rows[2]["age"] is None
    edges = pq.read_table(tmp_path / "out" / "edges.parquet")
    assert edges.schema.names == ["_from", "_to", "_type", "since"]
    assert sorted(edges.to_pylist(), key=lambda r: (r["_from"], r["_to"])) == [
        {"_from": a, "_to": b, "_type": "KNOWS", "since": 2001},
        {"_from": a, "_to": c, "_type": "LIKES", "since": 1999},
        {"_from": b, "_to": c, "_type": "KNOWS", "since": None}]


def test_duckdb_continues_where_the_graph_left_off(db, tmp_path):
    """Counts of nodes, relationships and two-hop paths computed by DuckDB on
    the exported files equal those the query language gives, self-loops
    (parallel ones too) included, by the query of the README."""
    ids = [db.add_node(["N"], json.dumps({"k": i})) for i in range(40)]
    for i in range(40):
        for d in (1, 3, 7):
            db.add_edge(ids[i], ids[(i * d + 5) % 40], "E", json.dumps({"d": d}))
    for i in (0, 0, 7):
        db.add_edge(ids[i], ids[i], "LOOP", "{}")
    db.query(f"EXPORT DATABASE '{tmp_path / 'out'}' WITH {{format: 'parquet'}}")
    nodes = str(tmp_path / "out" / "nodes.parquet")
    edges = str(tmp_path / "out" / "edges.parquet")
    con = duckdb.connect()
    assert con.sql(f"SELECT count(*) FROM read_parquet('{nodes}')").fetchall()[0][0] == \
        query(db, "MATCH (n) RETURN count(n)")[0][0]
    assert con.sql(f"SELECT count(*) FROM read_parquet('{edges}')").fetchall()[0][0] == \
        query(db, "MATCH ()-[r]->() RETURN count(r)")[0][0]
    joined = f"SELECT count(*) FROM '{edges}' a JOIN '{edges}' b ON a._to = b._from"
    loops = f"SELECT count(*) FROM '{edges}' WHERE _from = _to"
    two_hops = con.sql(f"SELECT ({joined}) - ({loops})").fetchall()[0][0]
    assert two_hops == query(db, "MATCH (a)-[]->(b)-[]->(c) RETURN count(*)")[0][0]
    # The plain join counts each self-loop once more: it pairs it with itself.
    assert con.sql(joined).fetchall()[0][0] == two_hops + 3


def test_copy_reads_files_of_pyarrow_and_duckdb(db, tmp_path):
    people = pa.table({
        "_id": pa.array([10, 11, 12], pa.int64()),
        "_labels": pa.array([["P"], ["P", "Q"], None], pa.list_(pa.string())),
        "name": pa.array(["a", None, "c"]),
        "u": pa.array([1, 2**64 - 1, None], pa.uint64()),
        "when": pa.array([1, 2, 3], pa.timestamp("s")),
    })
    pq.write_table(people, tmp_path / "people.parquet", compression="zstd")
    out = json.loads(db.query(f"COPY Fallback FROM '{tmp_path / 'people.parquet'}'"))
    assert out["records"][0]["values"] == ["Fallback", "nodes", 3]
    got = query(db, "MATCH (n) RETURN labels(n), n.name, n.u, toString(n.when) ORDER BY id(n)")
    # A null `_labels` cell is no key: the row gets the target label.
    assert got == [[["P"], "a", 1, "1970-01-01T00:00:01"],
                   [["P", "Q"], None, 2**64 - 1, "1970-01-01T00:00:02"],
                   [["Fallback"], "c", None, "1970-01-01T00:00:03"]]
    knows = str(tmp_path / "knows.parquet")
    first = query(db, "MATCH (n) RETURN min(id(n))")[0][0]
    duckdb.sql(f"""COPY (SELECT {first} + i AS _from, {first} + (i + 1) % 3 AS _to,
                          'K' AS _type, i * 0.5 AS w FROM range(3) t(i))
                   TO '{knows}' (FORMAT parquet, COMPRESSION snappy)""")
    out = json.loads(db.query(f"COPY K FROM '{knows}' WITH {{format: 'parquet'}}"))
    assert out["records"][0]["values"] == ["K", "relationships", 3]
    assert query(db, "MATCH ()-[r:K]->() RETURN count(r)") == [[3]]


def test_empty_graph_exports_files_with_their_schema(db, tmp_path):
    db.query(f"EXPORT DATABASE '{tmp_path / 'out'}' WITH {{format: 'parquet'}}")
    nodes = pq.read_table(tmp_path / "out" / "nodes.parquet")
    edges = pq.read_table(tmp_path / "out" / "edges.parquet")
    assert nodes.num_rows == 0 and nodes.schema.names == ["_id", "_labels"]
    assert edges.num_rows == 0 and edges.schema.names == ["_from", "_to", "_type"]
    assert pq.ParquetFile(tmp_path / "out" / "nodes.parquet").metadata.num_row_groups == 0
    out = json.loads(db.query(f"IMPORT DATABASE '{tmp_path / 'out'}'"))
    assert [r["values"] for r in out["records"]] == [["nodes", "nodes", 0], ["edges", "nodes", 0]]


def test_damaged_and_encrypted_files_store_nothing(db, tmp_path):
    pq.write_table(pa.table({"x": [1, 2, 3]}), tmp_path / "good.parquet")
    good = (tmp_path / "good.parquet").read_bytes()
    cases = {
        "cut.parquet": (good[: len(good) // 2], "failed to create reader builder: "),
        "encrypted.parquet": (good[:-4] + b"PARE", "failed to create reader builder: "),
        "dir.parquet": (None, "failed to open file "),
    }
    for name, (data, message) in cases.items():
        path = tmp_path / name
        if data is None:
            path.mkdir()
        else:
            path.write_bytes(data)
        with pytest.raises(RuntimeError) as e:
            db.query(f"COPY N FROM '{path}'")
        assert message in str(e.value), str(e.value)
    assert query(db, "MATCH (n) RETURN count(n)") == [[0]]


def test_two_row_groups_round_trip(tmp_path):
    """1,048,577 nodes: one more than a row group holds."""
    n = 1048577
    pq.write_table(pa.table({"_id": pa.array(range(n), pa.int64()),
                             "v": pa.array(range(n), pa.int64())}), tmp_path / "many.parquet")
    src = dadavid.DadavID(str(tmp_path / "src"))
    src.query(f"COPY M FROM '{tmp_path / 'many.parquet'}'")
    src.query(f"EXPORT DATABASE '{tmp_path / 'out'}' WITH {{format: 'parquet'}}")
    meta = pq.ParquetFile(tmp_path / "out" / "nodes.parquet").metadata
    assert [meta.row_group(i).num_rows for i in range(meta.num_row_groups)] == [1048576, 1]
    dst = dadavid.DadavID(str(tmp_path / "dst"))
    dst.query(f"IMPORT DATABASE '{tmp_path / 'out'}'")
    assert query(dst, "MATCH (n:M) RETURN count(n), sum(n.v), max(n.v)") == [
        [n, n * (n - 1) // 2, n - 1]]


def test_deeply_nested_values_round_trip(tmp_path):
    deep = "leaf"
    for i in range(100):
        # Lists and maps in turn, a map outermost.
        deep = {"k": deep} if i % 2 else [deep, i]
    src = dadavid.DadavID(str(tmp_path / "src"))
    src.add_node(["D"], json.dumps({"deep": deep, "n": -1.5e-300}))
    src.query(f"EXPORT DATABASE '{tmp_path / 'out'}' WITH {{format: 'parquet'}}")
    dst = dadavid.DadavID(str(tmp_path / "dst"))
    dst.query(f"IMPORT DATABASE '{tmp_path / 'out'}'")
    assert json.loads(dst.get_node(0)) == {"deep": deep, "n": -1.5e-300}


def nested_column(kind, levels):
    """One cell nested `levels` types deep around the integer 1, and its
    type: lists, structs or maps, each one level however many schema
    elements it takes (a list or a map two)."""
    value, typ = 1, pa.int64()
    for _ in range(levels):
        if kind == "list":
            value, typ = [value], pa.list_(typ)
        elif kind == "struct":
            value, typ = {"a": value}, pa.struct([("a", typ)])
        else:
            value, typ = [("k", value)], pa.map_(pa.string(), typ)
    return pa.array([value], type=typ)


@pytest.mark.parametrize("kind", ["list", "struct", "map"])
def test_columns_nest_the_documented_64_levels(db, tmp_path, kind):
    def load(levels):
        path = str(tmp_path / ("%s%d.parquet" % (kind, levels)))
        pq.write_table(pa.table({"v": nested_column(kind, levels)}), path)
        return db.query("COPY N%d FROM '%s'" % (levels, path))

    load(64)
    [[got]] = query(db, "MATCH (n:N64) RETURN n.v")
    for _ in range(64):
        got = got[0] if kind == "list" else got["a" if kind == "struct" else "k"]
    assert got == 1
    with pytest.raises(RuntimeError) as e:
        load(65)
    assert str(e.value) == ("execution error: failed to build reader: the schema nests too "
                            "deeply: a column may nest at most 64 lists, structs or maps")
    assert query(db, "MATCH (n) RETURN count(n)") == [[1]]
