"""Temporal values in exports: other tools read a Parquet export's dates,
date-times, times and durations as those kinds (DuckDB, pandas, polars),
CSV and JSON Lines carry their text marked with the kind, and every format
imports back to the very values; exports written by earlier versions (every
temporal value as its whole map) still import."""

import csv
import datetime as dt
import json
import os
import zoneinfo

import pytest

import dadavid

FORMATS = ["jsonl", "csv", "parquet"]

UTC = dt.timezone.utc
BERLIN = zoneinfo.ZoneInfo("Europe/Berlin")

# 02:30 in Berlin the second time, as the clocks go back: at +01:00.
REPEATED = "datetime({datetime: datetime('2021-10-31T01:30Z'), timezone: 'Europe/Berlin'})"

# Three nodes; a key a row leaves out is no property of it. Each key's
# values are what the Parquet column is made from.
ROWS = [
    {"d": "date('2016-08-10')", "ldt": "localdatetime('2016-08-10T12:00:00.123456')",
     "ldt_ns": "localdatetime('2016-08-10T12:00:00.000000001')",
     "dt": "datetime('2016-08-10T12:00[Europe/Berlin]')",
     "dt_mixed": "datetime('2016-08-10T12:00+05:45')",
     "t": "time('12:30:45.5+01:00')", "t_mixed": "time('12:30+01:00')",
     "lt": "localtime('12:30:45.123456')", "lt_ns": "localtime('12:30:45.123456789')",
     "dur": "duration('PT1.5S')", "dur_m": "duration('P1Y2M3DT4H5M6.000000007S')",
     "far": "date('+999999999-12-31')", "mixed": "date('2016-08-10')",
     "dl": "[date('2016-08-10'), localtime('12:00')]",
     "m": "{at: datetime('2016-08-10T12:00Z'), n: 1}"},
    {"d": "date('1900-01-01')", "ldt": "localdatetime('1969-12-31T23:59:59.999999')",
     "dt": REPEATED, "dt_mixed": "datetime('2016-08-10T12:00Z')",
     "t": "time('23:00+01:00')", "t_mixed": "time('12:30:00.000000001-14:00')",
     "lt": "localtime('00:00')", "dur": "duration('PT-36H')", "far": "date('2016-08-10')",
     "mixed": "localtime('12:00')"},
    {"dt": "datetime('2016-01-10T12:00[Europe/Berlin]')",
     "dt_mixed": "datetime('2016-08-10T12:00[Asia/Tokyo]')"},
]


def short(kind, text):
    return json.dumps({"__str__": text, "__type__": kind}, separators=(",", ":"))


# The columns of nodes.parquet: (name, Arrow type, the values pyarrow reads,
# nanosecond columns as their integer counts).
COLUMNS = [
    ("d", "date32[day]", [dt.date(2016, 8, 10), dt.date(1900, 1, 1), None]),
    ("ldt", "timestamp[us]",
     [dt.datetime(2016, 8, 10, 12, 0, 0, 123456), dt.datetime(1969, 12, 31, 23, 59, 59, 999999),
      None]),
    ("ldt_ns", "timestamp[ns]", [1470830400 * 10**9 + 1, None, None]),
    ("dt", "timestamp[us, tz=Europe/Berlin]",
     [dt.datetime(2016, 8, 10, 12, tzinfo=BERLIN),
      dt.datetime(2021, 10, 31, 2, 30, fold=1, tzinfo=BERLIN),
      dt.datetime(2016, 1, 10, 12, tzinfo=BERLIN)]),
    ("dt_mixed", "timestamp[us, tz=UTC]",
     [dt.datetime(2016, 8, 10, 6, 15, tzinfo=UTC), dt.datetime(2016, 8, 10, 12, tzinfo=UTC),
      dt.datetime(2016, 8, 10, 3, tzinfo=UTC)]),
    ("dt_mixed__zone", "string", ["+05:45", "Z", "+09:00[Asia/Tokyo]"]),
    # Times with an offset are stored at UTC, the offset kept beside.
    ("t", "time64[us]", [dt.time(11, 30, 45, 500000), dt.time(22, 0), None]),
    ("t_mixed", "time64[ns]", [(11 * 3600 + 30 * 60) * 10**9, (2 * 3600 + 30 * 60) * 10**9 + 1,
                               None]),
    ("t_mixed__zone", "string", ["+01:00", "-14:00", None]),
    ("lt", "time64[us]", [dt.time(12, 30, 45, 123456), dt.time(0, 0), None]),
    ("lt_ns", "time64[ns]", [45045123456789, None, None]),
    ("dur", "duration[us]", [dt.timedelta(seconds=1.5), dt.timedelta(hours=-36), None]),
    # No Parquet type holds months and days beside seconds exactly, nor a
    # date of the year 999999999, nor values of several kinds: JSON text,
    # each temporal value in its short form.
    ("dur_m", "string", [short("Duration", "P1Y2M3DT4H5M6.000000007S"), None, None]),
    ("far", "string", [short("Date", "+999999999-12-31"), short("Date", "2016-08-10"), None]),
    ("mixed", "string", [short("Date", "2016-08-10"), short("LocalTime", "12:00"), None]),
    ("dl", "string", ["[%s,%s]" % (short("Date", "2016-08-10"), short("LocalTime", "12:00")),
                      None, None]),
    ("m", "string", ['{"at":%s,"n":1}' % short("DateTime", "2016-08-10T12:00Z"), None, None]),
]

NS_COLUMNS = {"ldt_ns", "t_mixed", "lt_ns"}


def instants(values):
    """Aware date-times as their instant and offset: Python finds two
    aware values of different zones unequal when one is in a repeated
    hour, and two of one zone equal whichever of the two hours they are."""
    return [(v.timestamp(), v.utcoffset()) if isinstance(v, dt.datetime) and v.tzinfo else v
            for v in values]


def build(db):
    for row in ROWS:
        db.query("CREATE (:E {%s})" % ", ".join("%s: %s" % kv for kv in row.items()))
    db.add_edge(0, 1, "AT", "{}")
    db.query("MATCH (a)-[r]->(b) SET r.when = date('2020-02-29'), r.span = duration('PT0.000001S')")


def export(db, directory, fmt):
    db.query(f"EXPORT DATABASE '{directory}' WITH {{format: '{fmt}'}}")


def graph(db):
    """Every node and relationship with its exact property text, in id
    order."""
    out = json.loads(db.query("MATCH (n) RETURN id(n) AS i ORDER BY i"))
    nodes = [(db.node_labels(r["values"][0]), db.get_node(r["values"][0]))
             for r in out["records"]]
    out = json.loads(db.query("MATCH ()-[r]->() RETURN id(r) AS i ORDER BY i"))
    edges = []
    for r in out["records"]:
        e = json.loads(db.get_edge(r["values"][0]))
        edges.append((e["src"], e["dst"], e["type"], json.dumps(e["props"], sort_keys=True)))
    return nodes, edges


@pytest.fixture
def exported(tmp_path):
    src = dadavid.DadavID(str(tmp_path / "src"))
    build(src)
    for fmt in FORMATS:
        export(src, tmp_path / fmt, fmt)
    return src, tmp_path


@pytest.mark.parametrize("fmt", FORMATS)
def test_every_format_imports_every_temporal_kind_exactly(exported, fmt):
    src, tmp_path = exported
    dst = dadavid.DadavID(str(tmp_path / ("dst_" + fmt)))
    dst.query(f"IMPORT DATABASE '{tmp_path / fmt}'")
    assert graph(dst) == graph(src)
    # The kinds are the engine's own: they compare and take part in
    # arithmetic as the originals do.
    out = json.loads(dst.query(
        "MATCH (n) WHERE n.d IS NOT NULL RETURN n.d < date('2000-01-01'), "
        "n.dt + duration('PT1H') = datetime(n.dt) + duration('PT1H'), "
        "n.dt.offset ORDER BY id(n)"))
    assert [r["values"] for r in out["records"]] == [[False, True, "+02:00"],
                                                    [True, True, "+01:00"]]


def test_parquet_columns_have_the_types_other_tools_read_as_their_kinds(exported):
    pa = pytest.importorskip("pyarrow")
    pq = pytest.importorskip("pyarrow.parquet")
    _, tmp_path = exported
    table = pq.read_table(tmp_path / "parquet" / "nodes.parquet")
    assert table.column_names == ["_id", "_labels"] + sorted(c[0] for c in COLUMNS)
    for name, arrow_type, values in COLUMNS:
        col = table.column(name)
        assert str(col.type) == arrow_type, name
        got = col.cast(pa.int64()).to_pylist() if name in NS_COLUMNS else col.to_pylist()
        assert instants(got) == instants(values), name
    edges = pq.read_table(tmp_path / "parquet" / "edges.parquet")
    assert [str(edges.column(c).type) for c in ("span", "when")] == ["duration[us]", "date32[day]"]


def test_duckdb_reads_the_temporal_columns_as_its_types(exported):
    duckdb = pytest.importorskip("duckdb")
    _, tmp_path = exported
    path = tmp_path / "parquet" / "nodes.parquet"
    con = duckdb.connect()
    con.execute("SET TimeZone = 'UTC'")
    types = dict(con.execute(f"SELECT column_name, column_type FROM (DESCRIBE '{path}')").fetchall())
    assert {k: types[k] for k in ("d", "ldt", "ldt_ns", "dt", "dt_mixed", "t", "t_mixed", "lt",
                                  "lt_ns", "dur_m")} == {
        "d": "DATE", "ldt": "TIMESTAMP", "ldt_ns": "TIMESTAMP_NS",
        "dt": "TIMESTAMP WITH TIME ZONE", "dt_mixed": "TIMESTAMP WITH TIME ZONE",
        "t": "TIME WITH TIME ZONE", "t_mixed": "TIME WITH TIME ZONE", "lt": "TIME",
        "lt_ns": "TIME_NS", "dur_m": "VARCHAR"}
    rows = con.execute(
        f"SELECT d, ldt, epoch_ns(ldt_ns), dt, dt_mixed, t, lt, dt_mixed__zone, "
        f"d + INTERVAL 1 DAY FROM '{path}' ORDER BY _id").fetchall()
    assert rows == [
        (dt.date(2016, 8, 10), dt.datetime(2016, 8, 10, 12, 0, 0, 123456), 1470830400 * 10**9 + 1,
         dt.datetime(2016, 8, 10, 10, tzinfo=UTC), dt.datetime(2016, 8, 10, 6, 15, tzinfo=UTC),
         dt.time(11, 30, 45, 500000, tzinfo=UTC), dt.time(12, 30, 45, 123456), "+05:45",
         dt.datetime(2016, 8, 11)),
        (dt.date(1900, 1, 1), dt.datetime(1969, 12, 31, 23, 59, 59, 999999), None,
         dt.datetime(2021, 10, 31, 1, 30, tzinfo=UTC), dt.datetime(2016, 8, 10, 12, tzinfo=UTC),
         dt.time(22, 0, tzinfo=UTC), dt.time(0, 0), "Z", dt.datetime(1900, 1, 2)),
        (None, None, None, dt.datetime(2016, 1, 10, 11, tzinfo=UTC),
         dt.datetime(2016, 8, 10, 3, tzinfo=UTC), None, None, "+09:00[Asia/Tokyo]", None)]


def test_pandas_and_polars_read_the_temporal_columns_as_their_types(exported):
    pd = pytest.importorskip("pandas")
    pl = pytest.importorskip("polars")
    _, tmp_path = exported
    path = tmp_path / "parquet" / "nodes.parquet"
    # pandas' own dtypes: those of dates, date-times and durations.
    frame = pd.read_parquet(path, columns=["ldt", "dt", "dt_mixed", "dur"])
    assert [str(t) for t in frame.dtypes] == [
        "datetime64[us]", "datetime64[us, Europe/Berlin]", "datetime64[us, UTC]",
        "timedelta64[us]"]
    assert frame["dt"].tolist()[0] == pd.Timestamp("2016-08-10 12:00", tz="Europe/Berlin")
    assert frame["dur"].tolist()[:2] == [pd.Timedelta(seconds=1.5), pd.Timedelta(hours=-36)]
    # Every column, nanoseconds of times included, through Arrow's dtypes.
    frame = pd.read_parquet(path, dtype_backend="pyarrow")
    assert str(frame.dtypes["d"]) == "date32[day][pyarrow]"
    assert frame["ldt_ns"][0] == pd.Timestamp("2016-08-10 12:00:00.000000001")
    assert str(frame.dtypes["lt_ns"]) == "time64[ns][pyarrow]"

    pframe = pl.read_parquet(path)
    assert {k: str(pframe.schema[k]) for k in ("d", "ldt_ns", "dt", "dt_mixed", "lt", "dur")} == {
        "d": "Date", "ldt_ns": "Datetime(time_unit='ns', time_zone=None)",
        "dt": "Datetime(time_unit='us', time_zone='Europe/Berlin')",
        "dt_mixed": "Datetime(time_unit='us', time_zone='UTC')", "lt": "Time",
        "dur": "Duration(time_unit='us')"}
    assert pframe["d"].to_list() == [dt.date(2016, 8, 10), dt.date(1900, 1, 1), None]
    assert instants(pframe["dt"].to_list()) == instants(next(v for name, _, v in COLUMNS if name == "dt"))
    assert pframe.select(pl.col("lt_ns").cast(pl.Int64)).to_series().to_list()[0] == 45045123456789


def test_csv_and_json_lines_carry_the_text_marked_with_its_kind(exported):
    _, tmp_path = exported
    with open(tmp_path / "csv" / "nodes.csv", newline="", encoding="utf-8") as f:
        header, first, *_ = csv.reader(f)
    cells = dict(zip(header, first))
    assert {k: cells[k] for k in ("d:date", "dt:datetime", "t:time", "lt:localtime",
                                  "ldt:localdatetime", "dur:duration")} == {
        "d:date": "2016-08-10", "dt:datetime": "2016-08-10T12:00+02:00[Europe/Berlin]",
        "t:time": "12:30:45.5+01:00", "lt:localtime": "12:30:45.123456",
        "ldt:localdatetime": "2016-08-10T12:00:00.123456", "dur:duration": "PT1.5S"}
    # A key of several kinds holds JSON, each value in its short form.
    assert cells["mixed"] == short("Date", "2016-08-10")
    # Other tools read the typed columns as text they can parse.
    pd = pytest.importorskip("pandas")
    frame = pd.read_csv(tmp_path / "csv" / "nodes.csv", parse_dates=["d:date"])
    assert str(frame.dtypes["d:date"]).startswith("datetime64")
    with open(tmp_path / "jsonl" / "nodes.jsonl", encoding="utf-8") as f:
        row = json.loads(f.readline())
    assert row["d"] == {"__str__": "2016-08-10", "__type__": "Date"}
    assert row["dl"] == [{"__str__": "2016-08-10", "__type__": "Date"},
                         {"__str__": "12:00", "__type__": "LocalTime"}]


def test_exports_of_earlier_versions_with_whole_temporal_maps_import(exported):
    """Earlier exports wrote each temporal value as its whole map, in all
    three formats: written here in that form, each imports to the same
    graph."""
    src, tmp_path = exported
    nodes = [(labels, json.loads(props)) for labels, props in graph(src)[0]]
    keys = sorted({k for _, props in nodes for k in props})
    edge = json.loads(src.get_edge(0))
    old = {}
    rows = [{"_id": i, "_labels": labels, **props} for i, (labels, props) in enumerate(nodes)]
    old["jsonl"] = ("".join(json.dumps(r) + "\n" for r in rows),
                    json.dumps({"_from": 0, "_to": 1, "_type": "AT", **edge["props"]}) + "\n")

    def cell(v):
        if v is None:
            return ""
        if isinstance(v, int):
            return str(v)
        text = v if isinstance(v, str) else json.dumps(v, separators=(",", ":"))
        return '"' + text.replace('"', '""') + '"'

    def csv_text(header, rows):
        lines = [",".join(header)] + [",".join(cell(r.get(k)) for k in header) for r in rows]
        return "\n".join(lines) + "\n"

    old["csv"] = (csv_text(["_id", "_labels"] + keys,
                           [{**r, "_labels": ":".join(r["_labels"])} for r in rows]),
                  csv_text(["_from", "_to", "_type", "span", "when"],
                           [{"_from": 0, "_to": 1, "_type": "AT", **edge["props"]}]))
    for fmt, (node_text, edge_text) in old.items():
        d = tmp_path / ("old_" + fmt)
        os.makedirs(d)
        for name in ("copy.cypher", "schema.cypher", "index.cypher"):
            with open(tmp_path / fmt / name, encoding="utf-8") as f:
                (d / name).write_text(f.read(), encoding="utf-8")
        (d / f"nodes.{fmt}").write_text(node_text, encoding="utf-8")
        (d / f"edges.{fmt}").write_text(edge_text, encoding="utf-8")
    pa = pytest.importorskip("pyarrow")
    pq = pytest.importorskip("pyarrow.parquet")
    d = tmp_path / "old_parquet"
    os.makedirs(d)
    for name in ("copy.cypher", "schema.cypher", "index.cypher"):
        (d / name).write_bytes((tmp_path / "parquet" / name).read_bytes())
    marked = {b"dadavid:json": b"true"}
    fields = [pa.field("_id", pa.int64(), nullable=False), pa.field("_labels", pa.list_(pa.string()))]
    fields += [pa.field(k, pa.string(), metadata=marked) for k in keys]
    columns = [[r["_id"] for r in rows], [r["_labels"] for r in rows]]
    columns += [[None if k not in r else json.dumps(r[k], separators=(",", ":")) for r in rows]
                for k in keys]
    pq.write_table(pa.Table.from_arrays(columns, schema=pa.schema(fields)), d / "nodes.parquet")
    edge_fields = [pa.field("_from", pa.int64()), pa.field("_to", pa.int64()),
                   pa.field("_type", pa.string())]
    edge_fields += [pa.field(k, pa.string(), metadata=marked) for k in ("span", "when")]
    pq.write_table(pa.Table.from_arrays(
        [[0], [1], ["AT"]] + [[json.dumps(edge["props"][k])] for k in ("span", "when")],
        schema=pa.schema(edge_fields)), d / "edges.parquet")
    for fmt in FORMATS:
        dst = dadavid.DadavID(str(tmp_path / ("from_old_" + fmt)))
        dst.query(f"IMPORT DATABASE '{tmp_path / ('old_' + fmt)}'")
        assert graph(dst) == graph(src), fmt


def test_files_other_tools_write_load_typed_columns_and_short_forms(db, tmp_path):
    """A CSV header name ending in a kind (`born:date`) makes its cells
    values of that kind, an empty cell none; a short form in JSON becomes
    the whole value, one whose text is no value stays the map it is."""
    (tmp_path / "p.csv").write_text(
        "name,born:date,at:datetime,span:duration,t:localtime\n"
        "Ada,1815-12-10,2016-08-10T12:00+01:00,P1D,12:00\n"
        'Bob,,"",,\n'
        '"Cy","1900-01-01",2016-08-10T12:00[Europe/Paris],PT1S,""\n', encoding="utf-8")
    db.query(f"COPY P FROM '{tmp_path / 'p.csv'}'")
    out = json.loads(db.query(
        "MATCH (n:P) RETURN n.name, n.born.year, n.at.offset, n.at.timezone, n.span.days, "
        "n.t.hour, keys(n) ORDER BY n.name"))
    assert [r["values"] for r in out["records"]] == [
        ["Ada", 1815, "+01:00", "+01:00", 1, 12, ["at", "born", "name", "span", "t"]],
        ["Bob", None, None, None, None, None, ["name"]],
        ["Cy", 1900, "+02:00", "Europe/Paris", 0, None, ["at", "born", "name", "span"]]]
    (tmp_path / "j.jsonl").write_text(
        '{"a": {"__type__": "Date", "__str__": "2016-08-10"}, '
        '"b": {"__type__": "Date", "__str__": "nope"}, '
        '"c": [{"__type__": "Duration", "__str__": "PT1S"}]}\n', encoding="utf-8")
    db.query(f"COPY J FROM '{tmp_path / 'j.jsonl'}'")
    out = json.loads(db.query("MATCH (n:J) RETURN n.a = date('2016-08-10'), n.b, "
                              "n.c[0] + duration('PT1S') = duration('PT2S')"))
    assert out["records"][0]["values"] == [True, {"__str__": "nope", "__type__": "Date"}, True]
    # A cell that is no value of its column's kind names the line and column.
    (tmp_path / "bad.csv").write_text("name,born:date\nAda,1815-12-10\nBob,tomorrow\n")
    with pytest.raises(RuntimeError, match=r"error reading CSV line 3: column 'born': "
                                           r"cannot parse date: 'tomorrow'"):
        db.query(f"COPY P FROM '{tmp_path / 'bad.csv'}'")
    # The name is the part before the type: beside it, one of that name is
    # the same column twice.
    (tmp_path / "twice.csv").write_text("born:date,born\n2016-08-10,x\n")
    with pytest.raises(RuntimeError, match=r"names the column 'born' twice"):
        db.query(f"COPY P FROM '{tmp_path / 'twice.csv'}'")
    assert json.loads(db.query("MATCH (n:P) RETURN count(n)"))["records"][0]["values"] == [3]


def test_maps_an_import_would_misread_are_refused_naming_the_node(db, tmp_path):
    """A stored map of exactly "__type__" and "__str__" whose text is a
    value would import as that value: every format refuses it before
    writing. Such a map whose text is none, or that has other keys, goes
    out and comes back as itself."""
    db.query("CREATE (:E {m: {__type__: 'Date', __str__: 'garbage'}, "
             "n: {__type__: 'Date', __str__: '2016-08-10', x: 1}})")
    for fmt in FORMATS:
        export(db, tmp_path / fmt, fmt)
        dst = dadavid.DadavID(str(tmp_path / ("dst_" + fmt)))
        dst.query(f"IMPORT DATABASE '{tmp_path / fmt}'")
        assert graph(dst) == graph(db), fmt
    db.query("CREATE (:E {m: {__type__: 'Date', __str__: '2016-08-10'}})")
    for fmt in FORMATS:
        with pytest.raises(RuntimeError, match=r"cannot export node 1: its property 'm' holds a "
                                               r"map of the two keys \"__type__\": \"Date\" and "
                                               r"\"__str__\" alone"):
            export(db, tmp_path / ("refused_" + fmt), fmt)
        assert not os.path.exists(tmp_path / ("refused_" + fmt))


def test_a_key_that_reads_as_a_typed_csv_column_is_refused_by_csv_alone(db, tmp_path):
    db.query("CREATE (:E {`x:date`: 1, `y:date`: date('2016-08-10')})")
    with pytest.raises(RuntimeError, match=r"cannot export CSV: the property key 'x:date' ends "
                                           r"in ':date', which a CSV header reads as its "
                                           r"column's type"):
        export(db, tmp_path / "csv", "csv")
    db.query("MATCH (n) REMOVE n.`x:date`")
    # A key of the right kind is a typed column of its own name.
    for fmt in FORMATS:
        export(db, tmp_path / fmt, fmt)
        dst = dadavid.DadavID(str(tmp_path / ("dst_" + fmt)))
        dst.query(f"IMPORT DATABASE '{tmp_path / fmt}'")
        assert graph(dst) == graph(db), fmt
    assert (tmp_path / "csv" / "nodes.csv").read_text().splitlines()[0] == "_id,_labels,y:date:date"
