"""Parquet oracle for the reader and writer tests.

  oracle.py make <dir>             writes fixture files made by pyarrow and
                                   DuckDB into <dir>, each <name>.parquet
                                   beside <name>.expect.jsonl: the rows as
                                   the bulk loader must see them, derived
                                   from pyarrow's own reading of the file.
  oracle.py check <file> <spec>    reads a file of our writer with pyarrow
                                   and DuckDB and compares schema, field
                                   metadata and every value with <spec>.

Exits 77 when pyarrow (or DuckDB, for a check) is not installed, so that the
calling test can skip.
"""
import datetime
import decimal
import json
import math
import os
import sys
import uuid

try:
    import pyarrow as pa
    import pyarrow.parquet as pq
except ImportError:
    sys.exit(77)

JSON_KEY = b"dadavid:json"
UNITS = {"s": 1, "ms": 10**3, "us": 10**6, "ns": 10**9}


def seconds_and_nanos(v, unit):
    per = UNITS[unit]
    return [v // per, (v % per) * (10**9 // per)]


def decimal_value(d):
    """A decimal loads as the float that stands for the same number, else
    as its text with the column's scale."""
    text = format(d, "f")
    f = float(d)
    return f if decimal.Decimal(repr(f)) == d else text


class File:
    """What the reader knows of a file beyond pyarrow's reading of it: whether
    it carries an Arrow schema (which alone names a timestamp's zone), and
    which top-level time columns are adjusted to UTC."""

    def __init__(self, path):
        pf = pq.ParquetFile(path)
        self.arrow = b"ARROW:schema" in (pf.metadata.metadata or {})
        self.utc_times = set()
        for k in range(len(pf.schema)):
            col = pf.schema.column(k)
            logical = json.loads(col.logical_type.to_json() or "{}")
            if logical.get("Type") == "Time" and logical.get("isAdjustedToUTC"):
                self.utc_times.add(col.path.split(".")[0])


def cell(t, s, info, name):
    """The value a pyarrow scalar of type t must load as; temporal values in
    the raw form of the tests' temporal maker."""
    if not s.is_valid:
        return None
    if pa.types.is_dictionary(t):
        return cell(t.value_type, s.value, info, name)
    if isinstance(t, pa.BaseExtensionType):
        if t.extension_name == "arrow.uuid":
            v = s.as_py()
            return str(v if isinstance(v, uuid.UUID) else uuid.UUID(bytes=v))
        return cell(t.storage_type, s.value, info, name)
    if pa.types.is_timestamp(t):
        utc = t.tz is not None
        return {"timestamp": seconds_and_nanos(s.value, t.unit), "utc": utc,
                "zone": t.tz if utc and info.arrow else ""}
    if pa.types.is_date32(t):
        return {"date": s.value}
    if pa.types.is_date64(t):
        return {"date": s.value // 86400000}
    if pa.types.is_time(t):
        return {"time": s.value * (10**9 // UNITS[t.unit]), "utc": name in info.utc_times}
    if pa.types.is_duration(t):
        return {"duration": seconds_and_nanos(s.value, t.unit)}
    if pa.types.is_decimal(t):
        return decimal_value(s.as_py())
    if pa.types.is_struct(t):
        return {t.field(k).name: cell(t.field(k).type, s[k], info, name)
                for k in range(t.num_fields)}
    if pa.types.is_map(t):
        out = {}
        for entry in s.values:
            out[str(entry[0].as_py())] = cell(t.item_type, entry[1], info, name)
        return out
    if (pa.types.is_list(t) or pa.types.is_large_list(t) or pa.types.is_fixed_size_list(t)
            or pa.types.is_list_view(t) or pa.types.is_large_list_view(t)):
        return [cell(t.value_type, x, info, name) for x in s.values]
    v = s.as_py()
    if pa.types.is_boolean(t):
        return bool(v)
    if pa.types.is_integer(t):
        return int(v)
    if pa.types.is_floating(t):
        v = float(v)
        return v if math.isfinite(v) else None
    if pa.types.is_string(t) or pa.types.is_large_string(t) or pa.types.is_string_view(t):
        return v
    raise ValueError("no expectation for type %s" % t)


def expected_rows(path):
    table = pq.read_table(path)
    info = File(path)
    rows = [dict() for _ in range(table.num_rows)]
    for field, column in zip(table.schema, table.columns):
        marked = (field.metadata or {}).get(JSON_KEY) == b"true"
        for row, s in zip(rows, column):
            v = s.as_py() if marked and s.is_valid else None
            if isinstance(v, str):
                try:
                    row[field.name] = json.loads(v)
                except ValueError:
                    row[field.name] = v
            else:
                row[field.name] = cell(field.type, s, info, field.name)
    return rows


def sample_table(n=40):
    def maybe(i, v):
        return None if i % 7 == 3 else v

    return pa.table({
        "i64": pa.array([maybe(i, i * 1000003 - 20 * 10**6) for i in range(n)], pa.int64()),
        "i32": pa.array([maybe(i, (i * 7919) % 65536 - 30000) for i in range(n)], pa.int32()),
        "i8": pa.array([maybe(i, i % 256 - 128) for i in range(n)], pa.int8()),
        "u8": pa.array([i % 256 for i in range(n)], pa.uint8()),
        "u32": pa.array([maybe(i, 4294967295 - i) for i in range(n)], pa.uint32()),
        "u64": pa.array([maybe(i, 2**64 - 1 - i) for i in range(n)], pa.uint64()),
        "f32": pa.array([maybe(i, i / 3.0) for i in range(n)], pa.float32()),
        "f64": pa.array([maybe(i, [float("nan"), float("inf"), -1.5e300, i * 0.1][i % 4])
                         for i in range(n)], pa.float64()),
        "b": pa.array([maybe(i, i % 3 == 0) for i in range(n)], pa.bool_()),
        "s": pa.array([maybe(i, "v%d-ü€" % (i % 5)) for i in range(n)], pa.string()),
        "s2": pa.array([maybe(i, "prefix-shared-%03d" % i) for i in range(n)], pa.string()),
        "ls": pa.array([None if i % 5 == 1 else [] if i % 5 == 2 else
                        ["a%d" % i, None, "b"][: 1 + i % 3] for i in range(n)],
                       pa.list_(pa.string())),
        "lli": pa.array([None if i % 6 == 0 else [[i, None], None, []] if i % 2 else [[i]]
                         for i in range(n)], pa.list_(pa.list_(pa.int64()))),
    })


def typed_table(n=12):
    """A column of every type the bulk loader gives a value other than a
    plain number or text, with nulls at every level of the nested ones."""
    base = datetime.datetime(2020, 1, 1, 12, 30, 15, 123456)
    step = datetime.timedelta(days=37, seconds=3601, microseconds=7)

    def maybe(i, v):
        return None if i % 5 == 3 else v

    times = [maybe(i, base + i * step) for i in range(n)]
    table = pa.table({
        "big_s": pa.array(["x%d" % i for i in range(n)], pa.large_string()),
        "view_s": pa.array([maybe(i, "v%d" % i) for i in range(n)], pa.string_view()),
        "big_l": pa.array([[i, i + 1] for i in range(n)], pa.large_list(pa.int16())),
        "fixed_l": pa.array([maybe(i, [i, None]) for i in range(n)], pa.list_(pa.int32(), 2)),
        "view_l": pa.array([maybe(i, [i % 100] * (i % 3)) for i in range(n)],
                           pa.list_view(pa.int8())),
        "dict": pa.array([maybe(i, ["red", "green", "blue"][i % 3]) for i in range(n)])
                  .dictionary_encode(),
        "dict_i": pa.array([i % 4 for i in range(n)], pa.int64()).dictionary_encode(),
        "ts_ms": pa.array(times, pa.timestamp("ms")),
        "ts_s": pa.array(times, pa.timestamp("s")),
        "ts_us_utc": pa.array(times, pa.timestamp("us", tz="UTC")),
        "ts_ns_paris": pa.array([maybe(i, 1577881815123456789 + i * 86399999999937)
                                 for i in range(n)], pa.timestamp("ns", tz="Europe/Paris")),
        "ts_before_1970": pa.array([maybe(i, -1 - i * 10**15) for i in range(n)],
                                   pa.timestamp("us")),
        "date": pa.array([maybe(i, datetime.date(2021, 2, 1) + i * step) for i in range(n)],
                         pa.date32()),
        "date64": pa.array([datetime.date(1960, 2, 1) + i * step for i in range(n)], pa.date64()),
        "t_s": pa.array([maybe(i, i * 3599 % 86400) for i in range(n)], pa.time32("s")),
        "t_ms": pa.array([i * 3599123 % 86400000 for i in range(n)], pa.time32("ms")),
        "t_us": pa.array([maybe(i, i * 3599123457 % 86400000000) for i in range(n)],
                         pa.time64("us")),
        "t_ns": pa.array([i * 3599123456789 % 86400000000000 for i in range(n)], pa.time64("ns")),
        "dur_s": pa.array([maybe(i, i * 3601 - 5) for i in range(n)], pa.duration("s")),
        "dur_ns": pa.array([i * 1500000001 - 10**9 for i in range(n)], pa.duration("ns")),
        "dec_9": pa.array([maybe(i, decimal.Decimal("1.25") * i - 3) for i in range(n)],
                          pa.decimal128(9, 2)),
        "dec_38": pa.array([decimal.Decimal("12345678901234567890.123456789") * (i - 5)
                            for i in range(n)], pa.decimal128(38, 9)),
        "dec_76": pa.array([maybe(i, decimal.Decimal(10) ** 70 * (i - 6) + i) for i in range(n)],
                           pa.decimal256(76, 0)),
        "half": pa.array([maybe(i, i / 4 - 1) for i in range(n)], pa.float16()),
        "uuid": pa.array([maybe(i, uuid.UUID(int=i * 0x1234567890abcdef).bytes)
                          for i in range(n)], pa.uuid()),
        "st": pa.array([maybe(i, {"a": i, "b": None if i % 2 else "q",
                                  "when": datetime.date(2000, 1, 1) + i * step})
                        for i in range(n)],
                       pa.struct([("a", pa.int64()), ("b", pa.string()), ("when", pa.date32())])),
        "st_ls": pa.array([maybe(i, {"xs": None if i % 4 == 1 else [i, None][: i % 3],
                                     "n": {"deep": i}})
                           for i in range(n)],
                          pa.struct([("xs", pa.list_(pa.int64())),
                                     ("n", pa.struct([("deep", pa.int32())]))])),
        "ls_st": pa.array([[{"a": i, "d": pa.scalar(i, pa.duration("ms")).as_py()}, None]
                           if i % 2 else None for i in range(n)],
                          pa.list_(pa.struct([("a", pa.int64()), ("d", pa.duration("ms"))]))),
        "mp": pa.array([maybe(i, [("k", i), ("j", None)]) for i in range(n)],
                       pa.map_(pa.string(), pa.int32())),
        "mp_int": pa.array([[(i, [str(i)]), (i + 1, None)] for i in range(n)],
                           pa.map_(pa.int64(), pa.list_(pa.string()))),
        "ls_ts": pa.array([maybe(i, [t, None]) for i, t in enumerate(times)],
                          pa.list_(pa.timestamp("us", tz="Asia/Kolkata"))),
        "nul": pa.nulls(n),
        "marked": pa.array([['"abc"', "1", "abc", None, "[1,2.0]", '{"k":true}'][i % 6]
                            for i in range(n)], pa.string()),
    })
    fields = [f.with_metadata({JSON_KEY: b"true"}) if f.name == "marked" else f
              for f in table.schema]
    return pa.Table.from_arrays(table.columns, schema=pa.schema(fields))


def unsupported_tables():
    """Columns of types that have no value in the store, each with the name
    the reader must give in its message."""
    return {
        "binary": (pa.table({"b": pa.array([b"\x00"], pa.binary())}), "Binary"),
        "large_binary": (pa.table({"b": pa.array([b"\x00"], pa.large_binary())}),
                         "LargeBinary"),
        "fixed_binary": (pa.table({"b": pa.array([b"ab"], pa.binary(2))}), "FixedSizeBinary"),
        "nested_binary": (pa.table({"s": pa.array([{"x": b"a"}],
                                                   pa.struct([("x", pa.binary())]))}), "'s.x'"),
        "float_keys": (pa.table({"m": pa.array([[(1.5, 1)]], pa.map_(pa.float64(), pa.int8()))}),
                       "Map with keys of type floating point"),
    }


def make(out):
    os.makedirs(out, exist_ok=True)
    made = []

    def write(name, table, **kw):
        path = os.path.join(out, name + ".parquet")
        pq.write_table(table, path, **kw)
        made.append(path)

    t = sample_table()
    for page in ("1.0", "2.0"):
        write("plain_v" + page[0], t, use_dictionary=False, data_page_version=page)
        write("dict_v" + page[0], t, use_dictionary=True, data_page_version=page)
        write("dict_format1_v" + page[0], t, use_dictionary=True, version="1.0",
              data_page_version=page)
        for codec in ("snappy", "gzip", "zstd", "lz4", "brotli"):
            write("%s_v%s" % (codec, page[0]), t, compression=codec, data_page_version=page)
        write("delta_v" + page[0], t, use_dictionary=False, data_page_version=page,
              column_encoding={"i64": "DELTA_BINARY_PACKED", "i32": "DELTA_BINARY_PACKED",
                               "s": "DELTA_LENGTH_BYTE_ARRAY", "s2": "DELTA_BYTE_ARRAY",
                               "f32": "BYTE_STREAM_SPLIT", "f64": "BYTE_STREAM_SPLIT",
                               "u32": "BYTE_STREAM_SPLIT", "b": "RLE"})
        write("pages_v" + page[0], t, row_group_size=9, data_page_size=64, write_batch_size=5,
              data_page_version=page, compression="snappy")
    typed = typed_table()
    write("typed_dict", typed)
    write("typed_plain_v2", typed, use_dictionary=False, data_page_version="2.0")
    # The legacy timestamps, within the nanosecond range that readers of
    # them convert to.
    write("typed_int96", typed.select(["ts_ms", "ts_s", "ts_us_utc", "ts_ns_paris", "ls_ts"]),
          use_deprecated_int96_timestamps=True)
    write("typed_pages", typed, row_group_size=5, data_page_size=64, write_batch_size=3,
          compression="zstd")
    # Dictionary pages that fill up: the rest of the column falls back to
    # plain pages.
    write("typed_fallback", typed_table(400), dictionary_pagesize_limit=256,
          data_page_size=512, write_batch_size=50)
    write("typed_split", typed, use_dictionary=False, data_page_version="2.0",
          column_encoding={"dec_9": "BYTE_STREAM_SPLIT", "half": "BYTE_STREAM_SPLIT",
                           "uuid": "BYTE_STREAM_SPLIT", "dec_38": "DELTA_BYTE_ARRAY",
                           "ts_ms": "DELTA_BINARY_PACKED", "t_us": "DELTA_BINARY_PACKED",
                           "dur_ns": "DELTA_BINARY_PACKED", "date": "DELTA_BINARY_PACKED"})
    for name, (table, message) in unsupported_tables().items():
        path = os.path.join(out, "unsupported_" + name + ".parquet")
        pq.write_table(table, path)
        with open(path[: -len(".parquet")] + ".error", "w") as f:
            f.write(message)
    write("empty", sample_table(0))
    write("big_delta", pa.table({"i": pa.array([(i * 2654435761) % 2**40 - 2**39
                                                for i in range(5000)], pa.int64()),
                                 "s": pa.array(["k%06d" % (i // 3) for i in range(5000)])}),
          use_dictionary=False, column_encoding={"i": "DELTA_BINARY_PACKED",
                                                 "s": "DELTA_BYTE_ARRAY"})
    try:
        import duckdb
    except ImportError:
        duckdb = None
    if duckdb is not None:
        query = """SELECT i AS id, i * 1.5 AS dbl, 'name' || i AS name,
                   CASE WHEN i % 4 = 0 THEN NULL ELSE [i, i + 1] END AS lst,
                   [['x', NULL], []] AS nested, i % 2 = 0 AS flag,
                   CAST(i AS INTEGER) AS i32, CAST(i % 256 AS UTINYINT) AS u8,
                   {'a': i} AS st, DATE '2020-01-01' + CAST(i AS INTEGER) AS d,
                   TIMESTAMP '2020-01-01 12:30:15.123456' + to_seconds(i * 7919) AS ts,
                   TIMESTAMPTZ '2020-01-01 12:30:15.123456+02' + to_seconds(i) AS tstz,
                   CAST(TIMESTAMP '1960-03-01 01:02:03.456' AS TIMESTAMP_MS) AS ts_ms,
                   CAST(TIMESTAMP '2020-03-01 01:02:03.456789' AS TIMESTAMP_NS) AS ts_ns,
                   TIME '01:02:03.456789' + to_seconds(i) AS t,
                   TIMETZ '01:02:03.456789+02' AS ttz,
                   CAST(i / 8 - 10 AS DECIMAL(4, 1)) AS dec4,
                   CAST(i * 1000.125 AS DECIMAL(18, 3)) AS dec18,
                   CAST(i * 1234567890123.4567890123 AS DECIMAL(38, 10)) AS dec38,
                   MAP {'k': i, 'n': NULL} AS mp,
                   CASE WHEN i % 3 = 0 THEN NULL ELSE [{'x': i, 'y': [i, NULL]}, NULL] END AS ls_st,
                   {'xs': CASE WHEN i % 2 = 0 THEN NULL ELSE [DATE '2000-01-01'] END} AS st_ls,
                   CAST(CASE WHEN i % 5 = 0 THEN NULL ELSE 'a' END AS ENUM('a', 'b')) AS en,
                   CAST('00112233-4455-6677-8899-aabbccddeeff' AS UUID) AS u,
                   [i, i + 1, i + 2]::INTEGER[3] AS arr
                   FROM range(300) t(i)"""
        for codec in ("uncompressed", "snappy", "zstd", "gzip"):
            path = os.path.join(out, "duckdb_%s.parquet" % codec)
            duckdb.sql("COPY (%s) TO '%s' (FORMAT parquet, COMPRESSION %s, ROW_GROUP_SIZE 100)"
                       % (query, path, codec))
            made.append(path)
    for path in made:
        with open(path[: -len(".parquet")] + ".expect.jsonl", "w") as f:
            for row in expected_rows(path):
                f.write(json.dumps(row, allow_nan=False) + "\n")
    return 0


def type_name(t):
    if pa.types.is_list(t):
        return "list<%s>" % type_name(t.value_type)
    return {pa.int64(): "int64", pa.float64(): "double", pa.bool_(): "bool",
            pa.string(): "string"}.get(t, str(t))


def same(a, b):
    if isinstance(a, float) and isinstance(b, float):
        return a == b or (math.isnan(a) and math.isnan(b))
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return type(a) == type(b) and a == b


def check(path, spec_path):
    with open(spec_path) as f:
        spec = json.load(f)
    problems = []
    meta = pq.read_metadata(path)
    if meta.num_row_groups != spec["row_groups"]:
        problems.append("row groups %d, expected %d" % (meta.num_row_groups, spec["row_groups"]))
    table = pq.read_table(path)
    names = [f["name"] for f in spec["fields"]]
    if table.schema.names != names:
        problems.append("names %s, expected %s" % (table.schema.names, names))
    for field, want in zip(table.schema, spec["fields"]):
        if type_name(field.type) != want["type"]:
            problems.append("%s: type %s, expected %s" % (field.name, field.type, want["type"]))
        if field.nullable != want["nullable"]:
            problems.append("%s: nullable %s" % (field.name, field.nullable))
        marked = (field.metadata or {}).get(JSON_KEY) == b"true"
        if marked != want["json"]:
            problems.append("%s: json marker %s" % (field.name, marked))
        if pa.types.is_list(field.type) and field.type.value_field.name != "item":
            problems.append("%s: list item named %s" % (field.name, field.type.value_field.name))
    rows = spec["rows"]
    # Statistics, where written, must be those of the values.
    start = 0
    for g in range(meta.num_row_groups):
        group = meta.row_group(g)
        for c in range(group.num_columns):
            col = group.column(c)
            stats = col.statistics
            name = col.path_in_schema.split(".")[0]
            values = [r.get(name) for r in rows[start:start + group.num_rows]]
            if stats is None or not isinstance(values[0] if values else None, (int, type(None))):
                continue
            if stats.has_null_count and not col.path_in_schema.endswith("item"):
                if stats.null_count != sum(v is None for v in values):
                    problems.append("%s: null count %d in row group %d" % (name, stats.null_count, g))
            present = [v for v in values if isinstance(v, int) and not isinstance(v, bool)]
            if stats.has_min_max and present and (stats.min, stats.max) != (min(present), max(present)):
                problems.append("%s: min/max %s/%s in row group %d" % (name, stats.min, stats.max, g))
        start += group.num_rows
    got = table.to_pylist()
    if len(got) != len(rows):
        problems.append("pyarrow: %d rows, expected %d" % (len(got), len(rows)))
    for k, (g, w) in enumerate(zip(got, rows)):
        for name in names:
            if not same(g[name], w.get(name)):
                problems.append("pyarrow row %d %s: %r, expected %r" % (k, name, g[name], w.get(name)))
    try:
        import duckdb
    except ImportError:
        sys.exit(77)
    rel = duckdb.sql("SELECT * FROM read_parquet('%s')" % path.replace("'", "''"))
    if rel.columns != names:
        problems.append("duckdb: columns %s" % rel.columns)
    drows = rel.fetchall()
    if len(drows) != len(rows):
        problems.append("duckdb: %d rows, expected %d" % (len(drows), len(rows)))
    for k, (g, w) in enumerate(zip(drows, rows)):
        for name, v in zip(names, g):
            if not same(v, w.get(name)):
                problems.append("duckdb row %d %s: %r, expected %r" % (k, name, v, w.get(name)))
    for p in problems[:20]:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    if sys.argv[1] == "make":
        sys.exit(make(sys.argv[2]))
    sys.exit(check(sys.argv[2], sys.argv[3]))
