"""`query` and `explain` from Python: the result text, parameters, errors,
the interpreter lock released while they work, and readers that never see
half of a write."""

import collections
import json
import subprocess
import sys
import textwrap
import threading
import time

import pytest

from conftest import run_threads, writer_waited_for


def result(db, text, params=None):
    return json.loads(db.query(text, params))


def test_result_text_is_compact_json_with_three_members(db):
    assert db.query("RETURN 1 AS x") == '{"columns":["x"],"records":[{"values":[1]}],"statement_count":1}'
    assert db.query("CREATE (:A)") == '{"columns":[],"records":[],"statement_count":1}'
    assert db.query("MATCH (n:None) RETURN n") == '{"columns":["n"],"records":[],"statement_count":1}'
    text = db.query(
        "RETURN 0.1 AS a, 10 AS b, 10.0 AS c, 1e20 AS d, 1e-7 AS e, $s AS f, {b: 1, a: 2} AS g",
        json.dumps({"s": 'line\nquote" é'}),
    )
    assert text == (
        '{"columns":["a","b","c","d","e","f","g"],"records":[{"values":'
        '[0.1,10,10.0,1e+20,1e-7,"line\\nquote\\" é",{"a":2,"b":1}]}],"statement_count":1}'
    )


def test_rows_columns_and_statement_count(db):
    db.query("CREATE (:P {name: 'Ann', age: 30}), (:P {name: 'Bob', age: 41})")
    r = result(db, "MATCH (p:P) WHERE p.age > $min RETURN p.name AS name, p.age", '{"min": 35}')
    assert r == {"columns": ["name", "p.age"], "records": [{"values": ["Bob", 41]}], "statement_count": 1}
    r = result(db, "CREATE (:Q); CREATE (:Q); MATCH (q:Q) RETURN labels(q) AS l")
    assert r["statement_count"] == 3
    assert r["records"] == [{"values": [["Q"]]}, {"values": [["Q"]]}]


@pytest.mark.parametrize("params", [None, "{}", "  {}\n", '{"unused": [1, 2]}'])
def test_no_parameters_and_empty_parameters_mean_the_same(db, params):
    assert result(db, "RETURN 1 AS x", params)["records"] == [{"values": [1]}]


def test_parameters_reach_every_statement_kind(db):
    p = json.dumps({"name": "Ann", "names": ["x", "y"], "n": 1})
    db.query("CREATE (:P {name: $name})", p)
    db.query("MERGE (:P {name: $name})", p)
    db.query("FOREACH (v IN $names | CREATE (:F {v: v}))", p)
    db.query("MATCH (f:F) SET f.n = $n", p)
    r = result(db, "MATCH (n) RETURN n.name, n.v, n.n", p)
    assert sorted(r["records"], key=json.dumps) == sorted(
        [{"values": ["Ann", None, None]}, {"values": [None, "x", 1]}, {"values": [None, "y", 1]}],
        key=json.dumps,
    )
    assert result(db, "UNWIND [1, 2, 3] AS x RETURN x SKIP $n LIMIT $n", p)["records"] == [{"values": [2]}]


@pytest.mark.parametrize("params", ["[1]", '{"a": 1}{"b": 2}', "not json", "1", '"x"', "{"])
def test_parameters_that_are_no_json_object_raise_value_error(db, params):
    with pytest.raises(ValueError) as e:
        db.query("RETURN 1 AS x", params)
    assert str(e.value).startswith("parameters must be a JSON object: ")


def test_non_text_arguments_raise_type_error(db):
    with pytest.raises(TypeError):
        db.query(5)
    with pytest.raises(TypeError):
        db.query("RETURN 1 AS x", {"a": 1})
    with pytest.raises(TypeError):
        db.explain(None)


@pytest.mark.parametrize(
    "text, params, message",
    [
        ("RETURN", None, "parse error: "),
        ("RETURN 1 / 0 AS x", None, "math error: "),
        ("MATCH (n) RETURN n SKIP $s", '{"s": -1}', "execution error: SyntaxError: SKIP value must not be negative (got -1)"),
        ("MATCH (n) RETURN n LIMIT $l", None, "execution error: ParameterMissing: parameter $l is not set"),
        ("CALL no.such()", None, "variable not bound: SyntaxError(ProcedureNotFound): procedure `no.such` not found"),
        ("COPY P FROM 'no-such-dir/x.csv'", None,
         "execution error: failed to open file 'no-such-dir/x.csv': No such file or directory (os error 2)"),
    ],
)
def test_errors_raise_runtime_error_with_the_error_text(db, text, params, message):
    with pytest.raises(RuntimeError) as e:
        db.query(text, params)
    assert str(e.value).startswith(message)


def test_a_failing_write_leaves_nothing(db):
    with pytest.raises(RuntimeError, match="division by zero"):
        db.query("UNWIND [1, 2, 3] AS x CREATE (:N {v: 10 / (2 - x)})")
    assert result(db, "MATCH (n) RETURN n")["records"] == []
    assert db.get_node(0) is None


def test_explain_shows_the_plan_or_one_line(db):
    plan = db.explain("MATCH (n:Person) WHERE n.age > 3 RETURN n.name")
    assert plan.endswith("\n")
    lines = plan.splitlines()
    assert lines[0].startswith("Project [")
    assert any(line.strip().startswith("LabelScan n:Person") for line in lines)
    assert all(line.startswith("  " * i) for i, line in enumerate(lines))
    assert db.explain("CREATE INDEX FOR (n:Person) ON (n.name)") == "CreateIndex Person:name\n"
    assert db.explain("RETURN 1 AS x UNION RETURN 2 AS x") == "Union\n"
    assert db.explain("CREATE (a:A)") == "CreatePattern\n"
    # Nothing runs.
    assert db.explain("UNWIND [1] AS x CREATE (:N)").count("WritePart(Create)") == 1
    assert result(db, "MATCH (n) RETURN n")["records"] == []
    with pytest.raises(RuntimeError) as e:
        db.explain("MATCH (")
    assert str(e.value).startswith("parse error: ")


# Holds the database's one write transaction, through the LMDB package,
# until told on its input, or for a minute, so that a caller that never lets
# the test tell it cannot hang the run.
HOLDS_THE_WRITER = textwrap.dedent(
    """
    import select, sys
    import lmdb

    env = lmdb.open(sys.argv[1], max_dbs=12)
    txn = env.begin(write=True)
    print("held", flush=True)
    told = select.select([sys.stdin], [], [], 60)[0]
    txn.abort()
    print("released" if told else "gave up", flush=True)
    """
)


def test_the_interpreter_lock_is_released_while_a_query_works(db, db_path):
    # A write statement waits for the writer another process holds; only a
    # Python thread that runs meanwhile can see it waiting and tell the
    # other process to let go.
    holder = subprocess.Popen([sys.executable, "-c", HOLDS_THE_WRITER, db_path],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert holder.stdout.readline() == "held\n"
    returned = threading.Event()

    def release_once_the_query_waits():
        while not writer_waited_for(db_path) and not returned.is_set():
            time.sleep(0.001)
        holder.stdin.write("\n")
        holder.stdin.flush()

    releaser = threading.Thread(target=release_once_the_query_waits)
    releaser.start()
    try:
        assert result(db, "CREATE (:A)")["statement_count"] == 1
    finally:
        returned.set()
        releaser.join()
        out, _ = holder.communicate(timeout=120)
    assert out == "released\n"


def test_read_queries_from_eight_threads(db):
    # Evaluation only, no shared cache: every thread's queries give their own
    # rows. How the threads scale is measured by bench/bench_query_threads.py.
    text = "UNWIND range(1, 4000) AS x WITH x WHERE x % 97 = $r RETURN x"

    def read(t):
        for j in range(20):
            r = result(db, text, '{"r": %d}' % ((t + j) % 97))
            assert len(r["records"]) in (41, 42)

    run_threads(8, read)


def test_a_reader_never_sees_half_a_statement(db):
    batches = 40
    size = 50
    stop = threading.Event()
    seen = []

    def writer(_):
        for b in range(batches):
            db.query("UNWIND range(1, $n) AS i CREATE (:W {batch: $b, i: i})", json.dumps({"n": size, "b": b}))
            with pytest.raises(RuntimeError):
                # Fails half-way: none of its nodes may ever be seen.
                db.query(
                    "UNWIND range(1, $n) AS i CREATE (:W {batch: -1, v: 1 / ($n / 2 - i)})",
                    json.dumps({"n": size}),
                )
        stop.set()

    def reader(_):
        while not stop.is_set():
            rows = result(db, "MATCH (w:W) RETURN w.batch")["records"]
            seen.append(collections.Counter(r["values"][0] for r in rows))

    run_threads(2, lambda i: (writer if i == 0 else reader)(i))
    assert seen
    for counts in seen:
        assert -1 not in counts
        assert all(n == size for n in counts.values()), counts
    final = collections.Counter(r["values"][0] for r in result(db, "MATCH (w:W) RETURN w.batch")["records"])
    assert final == {b: size for b in range(batches)}


def test_a_match_of_many_comma_separated_patterns_is_planned_and_run(db):
    # Every pair of relationships of two patterns gets a filter of its own,
    # stacked one on another: 150 patterns plan 11,175 of them, which once
    # ran the calling thread's stack out and killed the process.
    n = 150
    db.query("UNWIND range(0, $n - 1) AS i CREATE (:A {k: i})-[:R]->(:B)", json.dumps({"n": n}))
    text = "MATCH " + ", ".join("(a%d:A {k: %d})-[r%d:R]->()" % (i, i, i) for i in range(n))
    assert result(db, text + " RETURN count(*) AS c")["records"] == [{"values": [1]}]
    assert db.explain(text + " RETURN a0").count("Filter r") >= n * (n - 1) // 2


def test_the_documented_number_of_comma_separated_patterns_is_planned(db):
    # 177 one-relationship patterns: 15,576 pairs among 531 nodes and
    # relationships, within the 8,388,608 of pairs times nodes and
    # relationships planning holds; one more is refused before planning.
    db.query("CREATE (:A)-[:R]->(:B)")

    def match(n):
        return "MATCH " + ", ".join("(a%d)-[r%d:R]->()" % (i, i) for i in range(n)) + \
            " RETURN count(*) AS c"
    assert result(db, match(177))["records"] == [{"values": [0]}]
    with pytest.raises(RuntimeError) as e:
        db.query(match(178))
    assert str(e.value) == (
        "parse error: SyntaxError: the patterns of one MATCH have 15753 pairs of relationships "
        "to keep apart among 534 nodes and relationships, more than are planned (at most 8388608 "
        "pairs times nodes and relationships); use fewer comma-separated patterns in one MATCH")


@pytest.mark.parametrize("n", [200, 300])
def test_many_variable_length_patterns_are_refused_before_planning(db, n):
    # Each pair's filter is planned with every variable of the MATCH: 200
    # such patterns once gave 404 MB of EXPLAIN text, 300 ran out of memory.
    text = "MATCH " + ", ".join("(a%d)-[*]->(b%d)" % (i, i) for i in range(n)) + " RETURN 1"
    for call in (db.explain, db.query):
        with pytest.raises(RuntimeError, match="pairs of relationships to keep apart"):
            call(text)
