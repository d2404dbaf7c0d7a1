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
import json
import math
import os
import sys

try:
    import pyarrow as pa
    import pyarrow.parquet as pq
except ImportError:
    sys.exit(77)

JSON_KEY = b"dadavid:json"


def cell(t, v):
    """The value a pyarrow cell of type t must load as."""
    if v is None:
        return None
    if pa.types.is_boolean(t):
        return bool(v)
    if pa.types.is_integer(t):
        return int(v)
    if pa.types.is_float32(t) or pa.types.is_float64(t):
        return v if math.isfinite(v) else None
    if pa.types.is_string(t) or pa.types.is_large_string(t):
        return v
    if pa.types.is_list(t) or pa.types.is_large_list(t):
        return [cell(t.value_type, x) for x in v]
    return None


def expected_rows(path):
    table = pq.read_table(path)
    rows = [dict() for _ in range(table.num_rows)]
    for field, column in zip(table.schema, table.columns):
        marked = (field.metadata or {}).get(JSON_KEY) == b"true"
        for row, v in zip(rows, column.to_pylist()):
            if marked and isinstance(v, str):
                try:
                    row[field.name] = json.loads(v)
                except ValueError:
                    row[field.name] = v
            else:
                row[field.name] = cell(field.type, v)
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


def odd_types_table(n=12):
    import datetime
    import decimal
    return pa.table({
        "big_s": pa.array(["x%d" % i for i in range(n)], pa.large_string()),
        "big_l": pa.array([[i, i + 1] for i in range(n)], pa.large_list(pa.int16())),
        "dict": pa.array(["red", "green", "red"] * (n // 3)).dictionary_encode(),
        "ts": pa.array([datetime.datetime(2020, 1, 1 + i) for i in range(n)], pa.timestamp("ms")),
        "date": pa.array([datetime.date(2021, 2, 1 + i) for i in range(n)], pa.date32()),
        "bin": pa.array([b"\x00\x01%d" % i for i in range(n)], pa.binary()),
        "dec": pa.array([decimal.Decimal("1.25") * i for i in range(n)], pa.decimal128(9, 2)),
        "st": pa.array([{"a": i, "b": "q"} for i in range(n)]),
        "ls_st": pa.array([[{"a": i}, None] if i % 2 else None for i in range(n)]),
        "mp": pa.array([[("k", i)] for i in range(n)], pa.map_(pa.string(), pa.int32())),
        "nul": pa.nulls(n),
        "dur": pa.array([i for i in range(n)], pa.duration("s")),
        "marked": pa.array(['"abc"', "1", "abc", None, "[1,2.0]", '{"k":true}'] * (n // 6),
                           pa.string()),
    }).replace_schema_metadata(None).cast(pa.schema([
        pa.field("big_s", pa.large_string()), pa.field("big_l", pa.large_list(pa.int16())),
        pa.field("dict", pa.dictionary(pa.int32(), pa.string())),
        pa.field("ts", pa.timestamp("ms")), pa.field("date", pa.date32()),
        pa.field("bin", pa.binary()), pa.field("dec", pa.decimal128(9, 2)),
        pa.field("st", pa.struct([("a", pa.int64()), ("b", pa.string())])),
        pa.field("ls_st", pa.list_(pa.struct([("a", pa.int64())]))),
        pa.field("mp", pa.map_(pa.string(), pa.int32())), pa.field("nul", pa.null()),
        pa.field("dur", pa.duration("s")),
        pa.field("marked", pa.string(), metadata={JSON_KEY: b"true"}),
    ]))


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
    write("odd_types", odd_types_table())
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
                   {'a': i} AS st, DATE '2020-01-01' + CAST(i AS INTEGER) AS d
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
