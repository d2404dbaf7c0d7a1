"""Every data type that pyarrow, pandas, polars and DuckDB write to Parquet
loads through COPY as the value the query language gives it: dictionary
columns as their values, timestamps, dates, times and durations as the
temporal values of datetime(), localdatetime(), date(), time(),
localtime() and duration(), decimals as floats or their text, structs and
maps as maps, every list kind as a list. Each case is one column of one
file per writer, compared row by row with a Cypher expression, by equality
and by the value returned; the loaded graph then survives a Parquet export
and import unchanged. Types without such a value fail the COPY, naming the
column and its type, and store nothing."""

import datetime as dt
import decimal
import io
import json
import uuid

import pytest

import dadavid

pa = pytest.importorskip("pyarrow")
pq = pytest.importorskip("pyarrow.parquet")

WRITERS = ["pyarrow", "pandas", "polars", "duckdb"]
D = decimal.Decimal


class Case:
    """A column of three rows, the middle one null: its Arrow form (which
    each writer converts to its own), the Cypher expression each row must
    load as, and the writers that cannot write it, with the reason."""

    def __init__(self, arrow, expect, skip=None, expect_by=None, build=None):
        self.arrow = arrow
        self.expect = expect
        self.skip = skip or {}
        self.expect_by = expect_by or {}
        self.build = build or {}  # writer -> its own column, when not converted

    def expected(self, writer):
        return self.expect_by.get(writer, self.expect)


def ldt(text):
    return "localdatetime('%s')" % text


NO_INTERVAL = "DuckDB writes durations as INTERVAL, which has no value (see the failing types)"
NO_PANDAS_MAP = "pandas has no map type"

CASES = {
    "ts_s": Case(pa.array([dt.datetime(2020, 1, 1, 12, 30, 15), None,
                           dt.datetime(1901, 12, 13, 20, 45, 52)], pa.timestamp("s")),
                 [ldt("2020-01-01T12:30:15"), None, ldt("1901-12-13T20:45:52")]),
    "ts_ms": Case(pa.array([dt.datetime(2020, 1, 1, 12, 30, 15, 123000), None,
                            dt.datetime(1969, 12, 31, 23, 59, 59, 999000)], pa.timestamp("ms")),
                  [ldt("2020-01-01T12:30:15.123"), None, ldt("1969-12-31T23:59:59.999")]),
    "ts_us": Case(pa.array([dt.datetime(2020, 1, 1, 12, 30, 15, 123456), None,
                            dt.datetime(9999, 12, 31, 23, 59, 59, 999999)], pa.timestamp("us")),
                  [ldt("2020-01-01T12:30:15.123456"), None, ldt("9999-12-31T23:59:59.999999")]),
    "ts_ns": Case(pa.array([1577881815123456789, None, -1], pa.timestamp("ns")),
                  [ldt("2020-01-01T12:30:15.123456789"), None,
                   ldt("1969-12-31T23:59:59.999999999")]),
    "ts_utc": Case(pa.array([1577881815123456, None, 0], pa.timestamp("us", tz="UTC")),
                   ["datetime('2020-01-01T12:30:15.123456Z')", None,
                    "datetime('1970-01-01T00:00Z')"]),
    # The zone the writer named is kept; a writer without one gives "Z".
    "ts_paris": Case(pa.array([1577881815123456000, None, 1593600000000000000],
                              pa.timestamp("ns", tz="Europe/Paris")),
                     ["datetime('2020-01-01T13:30:15.123456+01:00[Europe/Paris]')", None,
                      "datetime('2020-07-01T12:40+02:00[Europe/Paris]')"],
                     expect_by={"duckdb": ["datetime('2020-01-01T12:30:15.123456Z')", None,
                                           "datetime('2020-07-01T10:40Z')"]}),
    "date": Case(pa.array([dt.date(2021, 2, 3), None, dt.date(1, 1, 1)], pa.date32()),
                 ["date('2021-02-03')", None, "date('0001-01-01')"]),
    "date64": Case(pa.array([dt.date(1960, 2, 29), None, dt.date(2100, 3, 1)], pa.date64()),
                   ["date('1960-02-29')", None, "date('2100-03-01')"],
                   skip={"polars": "polars reads date64 as a datetime"}),
    "time_s": Case(pa.array([dt.time(1, 2, 3), None, dt.time(23, 59, 59)], pa.time32("s")),
                   ["localtime('01:02:03')", None, "localtime('23:59:59')"]),
    "time_ms": Case(pa.array([dt.time(1, 2, 3, 456000), None, dt.time(0, 0)], pa.time32("ms")),
                    ["localtime('01:02:03.456')", None, "localtime('00:00')"]),
    "time_us": Case(pa.array([dt.time(1, 2, 3, 456789), None, dt.time(12, 0, 0, 1)],
                             pa.time64("us")),
                    ["localtime('01:02:03.456789')", None, "localtime('12:00:00.000001')"]),
    "time_ns": Case(pa.array([3723456789123, None, 86399999999999], pa.time64("ns")),
                    ["localtime('01:02:03.456789123')", None, "localtime('23:59:59.999999999')"]),
    # Times adjusted to UTC: DuckDB's TIMETZ, moved to UTC when written.
    "time_utc": Case(None, ["time('23:02:03.456789Z')", None, "time('12:00Z')"],
                     skip={w: "only DuckDB writes times adjusted to UTC"
                           for w in ("pyarrow", "pandas", "polars")},
                     build={"duckdb": "CASE i WHEN 0 THEN TIMETZ '01:02:03.456789+02' "
                                      "WHEN 2 THEN TIMETZ '12:00:00+00' END"}),
    "dur_s": Case(pa.array([5, None, -90061], pa.duration("s")),
                  ["duration({seconds: 5})", None, "duration({seconds: -90061})"],
                  skip={"duckdb": NO_INTERVAL}),
    "dur_ms": Case(pa.array([1500, None, -1], pa.duration("ms")),
                   ["duration({seconds: 1, nanoseconds: 500000000})", None,
                    "duration({nanoseconds: -1000000})"], skip={"duckdb": NO_INTERVAL}),
    "dur_us": Case(pa.array([86400000001, None, 0], pa.duration("us")),
                   ["duration({seconds: 86400, nanoseconds: 1000})", None, "duration('PT0S')"],
                   skip={"duckdb": NO_INTERVAL}),
    "dur_ns": Case(pa.array([5123456789, None, -5123456789], pa.duration("ns")),
                   ["duration({seconds: 5, nanoseconds: 123456789})", None,
                    "duration({seconds: -5, nanoseconds: -123456789})"],
                   skip={"duckdb": NO_INTERVAL}),
    "dec_4_1": Case(pa.array([D("-9.9"), None, D("100.0")], pa.decimal128(4, 1)),
                    ["-9.9", None, "100.0"]),
    "dec_18_3": Case(pa.array([D("123456789012345.678"), None, D("0.125")],
                              pa.decimal128(18, 3)),
                     ["'123456789012345.678'", None, "0.125"]),
    "dec_38_9": Case(pa.array([D("12345678901234567890.123456789"), None, D("-0.000000001")],
                              pa.decimal128(38, 9)),
                     ["'12345678901234567890.123456789'", None, "-1.0e-9"]),
    "dec_76": Case(pa.array([D("1" + "0" * 60 + ".5"), None, D(-(10 ** 70))],
                            pa.decimal256(76, 1)),
                   ["'1" + "0" * 60 + ".5'", None, "-1.0e70"],
                   skip={"duckdb": "DuckDB's decimals hold at most 38 digits"}),
    "half": Case(pa.array([1.5, None, -0.25], pa.float16()), ["1.5", None, "-0.25"]),
    "uuid": Case(pa.array([uuid.UUID(int=0x0123456789abcdef0123456789abcdef).bytes, None,
                           uuid.UUID(int=0).bytes], pa.uuid()),
                 ["'01234567-89ab-cdef-0123-456789abcdef'", None,
                  "'00000000-0000-0000-0000-000000000000'"],
                 skip={"polars": "polars writes UUIDs as plain binary"}),
    "large_string": Case(pa.array(["x", None, ""], pa.large_string()), ["'x'", None, "''"]),
    "string_view": Case(pa.array(["ü€", None, "a long text beyond the inline twelve"],
                                 pa.string_view()),
                        ["'ü€'", None, "'a long text beyond the inline twelve'"]),
    "dict": Case(pa.array(["x", None, "y"]).dictionary_encode(), ["'x'", None, "'y'"]),
    "dict_int": Case(pa.array([7, None, 9], pa.int64()).dictionary_encode(), ["7", None, "9"]),
    "enum": Case(pa.array(["b", None, "a"]).dictionary_encode(), ["'b'", None, "'a'"],
                 build={"polars": lambda pl: pl.Series(["b", None, "a"],
                                                       dtype=pl.Enum(["a", "b"]))}),
    "struct": Case(pa.array([{"a": 1, "b": "x", "c": dt.date(2021, 2, 3)}, None,
                             {"a": None, "b": "y", "c": None}],
                            pa.struct([("a", pa.int64()), ("b", pa.string()),
                                       ("c", pa.date32())])),
                   ["{a: 1, b: 'x', c: date('2021-02-03')}", None, "{a: null, b: 'y', c: null}"]),
    "struct_list": Case(pa.array([{"xs": [1, None], "n": {"deep": 2}}, None,
                                  {"xs": None, "n": None}],
                                 pa.struct([("xs", pa.list_(pa.int64())),
                                            ("n", pa.struct([("deep", pa.int32())]))])),
                        ["{xs: [1, null], n: {deep: 2}}", None, "{xs: null, n: null}"]),
    "list_struct": Case(pa.array([[{"a": 1, "t": dt.datetime(2020, 1, 1)}, None], None, []],
                                 pa.list_(pa.struct([("a", pa.int64()),
                                                     ("t", pa.timestamp("ms"))]))),
                        ["[{a: 1, t: localdatetime('2020-01-01T00:00')}, null]", None, "[]"]),
    "map": Case(pa.array([[("k", 1), ("j", None)], None, []], pa.map_(pa.string(), pa.int64())),
                ["{k: 1, j: null}", None, "{}"], skip={"pandas": NO_PANDAS_MAP}),
    # Integer keys become their decimal text: a map's keys are texts.
    "map_int_keys": Case(pa.array([[(1, "a"), (-2, None)], None, [(3, "c")]],
                                  pa.map_(pa.int64(), pa.string())),
                         ["{`1`: 'a', `-2`: null}", None, "{`3`: 'c'}"],
                         skip={"pandas": NO_PANDAS_MAP}),
    "fixed_list": Case(pa.array([[1, 2], None, [3, None]], pa.list_(pa.int64(), 2)),
                       ["[1, 2]", None, "[3, null]"],
                       skip={"pandas": "pandas reads fixed-size lists as arrays of floats",
                             "duckdb": "DuckDB writes a null fixed-size list with elements under "
                                       "it, a damaged column that pyarrow refuses too"}),
    "large_list": Case(pa.array([[1], None, []], pa.large_list(pa.int16())),
                       ["[1]", None, "[]"]),
    "list_view": Case(pa.array([[1, 2], None, []], pa.list_view(pa.int32())),
                      ["[1, 2]", None, "[]"]),
    "list_ts": Case(pa.array([[dt.datetime(2020, 1, 1, 0, 0, 1), None], None, []],
                             pa.list_(pa.timestamp("us"))),
                    ["[localdatetime('2020-01-01T00:00:01'), null]", None, "[]"]),
}


def converted_column(writer, name, case):
    """The column as the writer holds it; an exception says it cannot."""
    if writer in case.build and callable(case.build[writer]):
        import polars as pl
        return case.build[writer](pl)
    table = pa.table({name: case.arrow})
    if writer == "pandas":
        frame = table.to_pandas()
        frame.to_parquet(io.BytesIO())  # fails now, not in the whole file
        return frame[name]
    if writer == "polars":
        import polars as pl
        frame = pl.from_arrow(table)
        frame.write_parquet(io.BytesIO())
        return frame[name]
    if writer == "duckdb":
        import duckdb
        con = duckdb.connect()
        con.register("one", table)
        con.sql("SELECT * FROM one").fetchall()
    return case.arrow


def write_file(writer, path):
    """One file of every case the writer can write, with a row number `i`;
    the cases it cannot write, with the reason."""
    skipped = {}
    columns = {"i": pa.array([0, 1, 2], pa.int64())}
    sql = {}
    for name, case in CASES.items():
        if writer in case.skip:
            skipped[name] = case.skip[writer]
        elif writer == "duckdb" and isinstance(case.build.get(writer), str):
            sql[name] = case.build[writer]
        else:
            try:
                columns[name] = converted_column(writer, name, case)
            except (KeyboardInterrupt, SystemExit):
                raise
            # The writer's own refusal (polars panics rather than raise).
            except BaseException as e:  # noqa: BLE001
                skipped[name] = "%s cannot write %s: %s" % (writer, case.arrow.type,
                                                             str(e).splitlines()[0][:200])
    if writer == "pyarrow":
        pq.write_table(pa.table(columns), path)
    elif writer == "pandas":
        import pandas as pd
        pd.DataFrame(columns).to_parquet(path)
    elif writer == "polars":
        import polars as pl
        pl.DataFrame([pl.Series(n, c) if not isinstance(c, pl.Series) else c.alias(n)
                      for n, c in columns.items()]).write_parquet(path)
    else:
        import duckdb
        con = duckdb.connect()
        con.register("cases", pa.table(columns))
        extra = "".join(", %s AS %s" % (e, n) for n, e in sql.items())
        con.sql("COPY (SELECT *%s FROM cases) TO '%s' (FORMAT parquet)" % (extra, path))
    return skipped


def query(db, text):
    return [r["values"] for r in json.loads(db.query(text))["records"]]


@pytest.fixture(scope="module")
def loaded(tmp_path_factory):
    """One database holding every writer's file, each under its own label."""
    base = tmp_path_factory.mktemp("parquet_types")
    db = dadavid.DadavID(str(base / "db"))
    skipped = {}
    for writer in WRITERS:
        if writer != "pyarrow":
            try:
                __import__(writer)
            except ImportError:
                skipped[writer] = None
                continue
        path = base / (writer + ".parquet")
        skipped[writer] = write_file(writer, str(path))
        out = json.loads(db.query("COPY %s FROM '%s'" % (writer.capitalize(), path)))
        assert out["records"][0]["values"] == [writer.capitalize(), "nodes", 3]
    yield db, skipped, base
    del db


@pytest.mark.parametrize("name", list(CASES))
@pytest.mark.parametrize("writer", WRITERS)
def test_column_loads_as_its_value(loaded, writer, name):
    db, skipped, _ = loaded
    if skipped[writer] is None:
        pytest.skip("%s is not installed" % writer)
    if name in skipped[writer]:
        pytest.skip(skipped[writer][name])
    for i, expr in enumerate(CASES[name].expected(writer)):
        if expr is None:
            got = query(db, "MATCH (n:%s {i: %d}) RETURN n.%s" % (writer.capitalize(), i, name))
            assert got == [[None]], (i, got)
            continue
        [[got, same, want]] = query(db, "MATCH (n:%s {i: %d}) RETURN n.%s, n.%s = %s, %s" % (
            writer.capitalize(), i, name, name, expr, expr))
        assert got == want, (i, expr)
        # A map holding null is never equal to anything under three-valued logic.
        if "null" not in expr:
            assert same is True, (i, expr)


def test_loaded_values_survive_a_parquet_export_and_import(loaded):
    db, _, base = loaded
    out = base / "export"
    db.query("EXPORT DATABASE '%s' WITH {format: 'parquet'}" % out)
    copy = dadavid.DadavID(str(base / "imported"))
    copy.query("IMPORT DATABASE '%s'" % out)

    def everything(handle):
        # A null property is no property: compared as absent.
        rows = [[labels, {k: v for k, v in props.items() if v is not None}]
                for labels, props in query(handle, "MATCH (n) RETURN labels(n), properties(n)")]
        return sorted(json.dumps(r, sort_keys=True) for r in rows)

    before = everything(db)
    assert len(before) == 3 * sum(1 for w in WRITERS if loaded[1][w] is not None)
    assert everything(copy) == before
    # The temporal values still compare as temporal values after the trip.
    assert query(copy, "MATCH (n:Pyarrow {i: 0}) RETURN n.ts_paris = "
                       "datetime('2020-01-01T12:30:15.123456Z'), n.dur_ns.nanoseconds") == [
        [True, 5123456789]]


def duckdb_table(sql_type, value):
    import duckdb
    return lambda path: duckdb.sql("COPY (SELECT 1 AS i, %s::%s AS bad) TO '%s' (FORMAT parquet)"
                                   % (value, sql_type, path))


def arrow_file(array):
    return lambda path: pq.write_table(pa.table({"i": [1], "bad": array}), path)


def pandas_file(values):
    def write(path):
        import pandas as pd
        pd.DataFrame({"i": [1], "bad": values}).to_parquet(path)
    return write


def polars_file(dtype_name, values):
    def write(path):
        import polars as pl
        pl.DataFrame({"i": [1], "bad": pl.Series(values, dtype=getattr(pl, dtype_name))}) \
            .write_parquet(path)
    return write


# Files whose column `bad` has no value in the store, and what the message
# names besides the column.
REFUSED = {
    "pyarrow binary": ("pyarrow", arrow_file(pa.array([b"\x00"], pa.binary())),
                       "unsupported data type Binary in column 'bad'"),
    "pyarrow fixed binary": ("pyarrow", arrow_file(pa.array([b"ab"], pa.binary(2))),
                             "unsupported data type FixedSizeBinary in column 'bad'"),
    "pyarrow binary in a struct": (
        "pyarrow", arrow_file(pa.array([{"x": b"a"}], pa.struct([("x", pa.binary())]))),
        "unsupported data type Binary in column 'bad.x'"),
    "pyarrow float map keys": (
        "pyarrow", arrow_file(pa.array([[(1.5, 1)]], pa.map_(pa.float64(), pa.int8()))),
        "unsupported data type Map with keys of type floating point in column 'bad'"),
    "pandas bytes": ("pandas", pandas_file([b"\x01"]),
                     "unsupported data type Binary in column 'bad'"),
    "polars binary": ("polars", polars_file("Binary", [b"\x01"]),
                      "unsupported data type LargeBinary in column 'bad'"),
    "duckdb blob": ("duckdb", duckdb_table("BLOB", "'\\x01'"),
                    "unsupported data type BYTE_ARRAY in column 'bad'"),
    "duckdb interval": ("duckdb", duckdb_table("INTERVAL", "INTERVAL 5 SECOND"),
                        "unsupported data type FIXED_LEN_BYTE_ARRAY(12) (INTERVAL) in column 'bad'"),
    # Values beyond the years the engine holds fail when read.
    "pyarrow timestamp beyond the years": (
        "pyarrow", arrow_file(pa.array([2**63 - 1], pa.timestamp("us"))),
        "failed to read record batch: column 'bad': a timestamp outside the years"),
    "pyarrow date beyond the years": (
        "pyarrow", arrow_file(pa.array([2**31 - 1], pa.date32())),
        "failed to read record batch: column 'bad': a date outside the years"),
}


@pytest.mark.parametrize("name", list(REFUSED))
def test_types_without_a_value_fail_the_copy(db, tmp_path, name):
    writer, write, message = REFUSED[name]
    if writer != "pyarrow":
        pytest.importorskip(writer)
    path = tmp_path / "bad.parquet"
    write(str(path))
    with pytest.raises(RuntimeError) as e:
        db.query("COPY Bad FROM '%s'" % path)
    assert message in str(e.value)
    assert query(db, "MATCH (n) RETURN count(n)") == [[0]]
