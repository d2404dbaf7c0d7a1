"""Ctrl-C during a long query or bulk work (COPY, IMPORT, EXPORT in every
format, backup): the call raises KeyboardInterrupt soon after the signal,
the work fails as a whole (a write leaves nothing, an export or a backup
leaves no file) and the database stays usable. Each case runs in a child
process that sends SIGINT to itself while the work runs. The queries cover
loops over rows, loops inside one expression, procedure kernels on their
worker threads and statements run on the large-stack thread."""

import json
import shutil
import subprocess
import sys
import textwrap

import pytest

import dadavid

CHILD = textwrap.dedent(
    """
    import json, os, random, signal, sys, threading, time
    import dadavid

    path, text, setup, method = sys.argv[1:5]
    db = dadavid.DadavID(path)
    db.query("UNWIND range(1, 400) AS i CREATE (:N {i: i})")
    if setup == "graph":
        # Large enough that every centrality runs for many seconds.
        ids = db.add_nodes([("G", "{}")] * 20000)
        rnd = random.Random(7)
        db.add_edges([(ids[rnd.randrange(len(ids))], ids[rnd.randrange(len(ids))], "R", "{}")
                      for _ in range(80000)])
        db.set_thread_count(4)
        # The matrices are built here, before the timed call.
        db.query("CALL dadavid.degree() YIELD nodeId RETURN count(*)")
    before = db.query("MATCH (n) RETURN count(n), sum(n.i)")
    sent = []

    def interrupt():
        time.sleep(0.3)
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    threading.Thread(target=interrupt).start()
    start = time.monotonic()
    try:
        getattr(db, method)(text)
        outcome = "finished"
    except KeyboardInterrupt:
        outcome = "interrupted"
    stopped = time.monotonic()
    after = db.query("MATCH (n) RETURN count(n), sum(n.i)")
    print(json.dumps({
        "outcome": outcome,
        "ran": stopped - start,
        "stop_after_signal": stopped - sent[0] if sent else None,
        "unchanged": before == after,
        "usable": json.loads(db.query("MATCH (n:N) WHERE n.i <= 2 RETURN count(*)"))["records"],
    }))
    """
)

# The stop is timed against a bound, which a machine busy with other tests
# can miss: these run alone, after the rest of the suite.
pytestmark = pytest.mark.serial

# More than the large-stack thread's token threshold: the statement is
# parsed and run there.
LONG_TAIL = " + 0" * 400

# (query, setup, method, bound on the stop after the signal in seconds)
LONG_QUERIES = [
    # A read: a cartesian product of 64 million rows.
    ("MATCH (a:N), (b:N), (c:N) WHERE a.i + b.i + c.i < 0 RETURN count(*)", "rows", "query", 0.1),
    # Writes, each running for seconds: every created node and set property
    # must be gone afterwards.
    ("UNWIND range(1, 4000) AS i UNWIND range(1, 100) AS j CREATE (:M {i: i})", "rows", "query",
     0.1),
    ("MATCH (a:N), (b:N), (c:N) WHERE c.i <= 2 SET a.i = b.i", "rows", "query", 0.1),
    ("MATCH (a:N), (b:N), (c:N) WHERE c.i <= 2 REMOVE a.i", "rows", "query", 0.1),
    ("FOREACH (i IN range(1, 1000000) | CREATE (:M {i: i}))", "rows", "query", 0.1),
    # Loops inside one expression, each hours long.
    ("RETURN reduce(s = 0, i IN range(1, 10000000) | "
     "s + reduce(t = 0, j IN range(1, 10000000) | t + j))", "rows", "query", 0.25),
    ("RETURN size([i IN range(1, 10000000) | size([j IN range(1, 10000000) WHERE j > i])])",
     "rows", "query", 0.25),
    ("RETURN any(i IN range(1, 10000000) WHERE any(j IN range(1, 10000000) WHERE i + j < 0))",
     "rows", "query", 0.25),
    ("MATCH (a:N {i: 1}) RETURN reduce(s = 0, i IN range(1, 10000000) | "
     "s + size([(a)-[]->(b) WHERE b.i > i | b.i]) + size([j IN range(1, 100) WHERE j > i]))",
     "rows", "query", 0.25),
    # Rows of UNWIND over range() come batch by batch: memory stays flat.
    ("UNWIND range(1, 10000000) AS x UNWIND range(1, 10000000) AS y RETURN count(*)", "rows",
     "query", 0.25),
    # On the large-stack thread: the caller relays the interrupt.
    ("UNWIND range(1, 10000000) AS x UNWIND range(1, 10000000) AS y RETURN count(*)" + LONG_TAIL,
     "rows", "query", 0.25),
    ("FOREACH (i IN range(1, 1000000) | CREATE (:M {i: i + 0" + LONG_TAIL + "}))", "rows",
     "query", 0.25),
    # Procedure kernels, whose sources are spread over worker threads.
    ("CALL dadavid.betweenness() YIELD nodeId RETURN count(*)", "graph", "query", 0.25),
    ("CALL dadavid.harmonic() YIELD nodeId RETURN count(*)", "graph", "query", 0.25),
    ("CALL dadavid.pageRank({iterations: 100000}) YIELD nodeId RETURN count(*)", "graph", "query",
     0.25),
    ("CALL dadavid.labelPropagation({maxIterations: 100000}) YIELD nodeId RETURN count(*)",
     "graph", "query", 0.25),
]


def run_child(tmp_path, text, setup, method):
    done = subprocess.run(
        [sys.executable, "-c", CHILD, str(tmp_path / "db"), text, setup, method],
        capture_output=True, text=True, timeout=300,
    )
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


@pytest.mark.parametrize("text,setup,method,bound", LONG_QUERIES,
                         ids=[q[0][:60] for q in LONG_QUERIES])
def test_sigint_stops_a_running_query(tmp_path, text, setup, method, bound):
    report = run_child(tmp_path, text, setup, method)
    # The measured stop, for the record of a run with -s.
    print("stop %.3f s after the signal: %s" % (report["stop_after_signal"] or -1, text[:70]))
    assert report["outcome"] == "interrupted"
    assert report["stop_after_signal"] < bound
    assert report["unchanged"]
    assert report["usable"] == [{"values": [2]}]


BULK_CHILD = textwrap.dedent(
    """
    import json, os, signal, sys, threading, time
    import dadavid

    db_path, work, arg, delay = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
    db = dadavid.DadavID(db_path)
    count = lambda: (db.query("MATCH (n) RETURN count(n)"),
                     db.query("MATCH ()-[r]->() RETURN count(r)"))
    before = count()
    texts = db.list_text_indexes()
    sent = []

    def interrupt():
        time.sleep(delay)
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    threading.Thread(target=interrupt).start()
    start = time.monotonic()
    try:
        if work == "copy":
            db.query("COPY P FROM '%s'" % arg)
        elif work == "import":
            db.query("IMPORT DATABASE '%s'" % arg)
        elif work.startswith("export-"):
            db.query("EXPORT DATABASE '%s' WITH {format: '%s'}" % (arg, work[7:]))
        else:
            getattr(db, work)(arg)
        outcome = "finished"
    except KeyboardInterrupt:
        outcome = "interrupted"
    stopped = time.monotonic()
    print(json.dumps({
        "outcome": outcome,
        "stop_after_signal": stopped - sent[0] if sent else None,
        "unchanged": count() == before and db.list_text_indexes() == texts,
    }))
    """
)


@pytest.fixture(scope="module")
def bulk(tmp_path_factory):
    """A database of 150,000 nodes and 300,000 relationships, with a
    constraint and a full-text index, and its export."""
    root = tmp_path_factory.mktemp("bulk")
    src = root / "export"
    src.mkdir()
    with open(src / "nodes.jsonl", "w") as f:
        for i in range(150000):
            f.write('{"_id":%d,"_labels":["P"],"i":%d,"bio":"word%d and more text %s"}\n'
                    % (i, i, i % 89, "y" * 100))
    with open(src / "edges.jsonl", "w") as f:
        for k in range(300000):
            f.write('{"_from":%d,"_to":%d,"_type":"R","w":%d}\n' % (k % 150000, (k * 31) % 150000, k))
    (src / "schema.cypher").write_text("CREATE CONSTRAINT ON (n:P) ASSERT n.i IS UNIQUE;\n")
    (src / "index.cypher").write_text("CREATE INDEX FOR (n:P) ON (n.bio);\n")
    (src / "copy.cypher").write_text(
        "COPY nodes FROM 'nodes.jsonl' WITH {format: 'jsonl'};\n"
        "COPY edges FROM 'edges.jsonl' WITH {format: 'jsonl'};\n")
    db = dadavid.DadavID(str(root / "db"))
    db.query("IMPORT DATABASE '%s'" % src)
    del db
    return root


# (work, its argument relative to the test's folder or the export, delay
# before the signal, bound of the stop): each runs for well over its delay.
# The stops take tens of milliseconds on an idle machine; the bound leaves
# room for a busy one, as a stopped COPY or IMPORT also aborts the write
# transaction holding what it wrote and a Parquet export finishes the row
# group it is encoding.
BULK_WORK = [
    ("copy", "export/nodes.jsonl", 0.3, 0.25),
    ("import", "export", 0.3, 0.25),
    ("export-jsonl", "out", 0.2, 0.25),
    ("export-csv", "out", 0.2, 0.25),
    ("export-parquet", "out", 0.3, 0.25),
    ("backup", "snap", 0.02, 0.25),
    ("backup_compact", "snap", 0.05, 0.25),
]


@pytest.mark.parametrize("work, arg, delay, bound", BULK_WORK, ids=[w[0] for w in BULK_WORK])
def test_sigint_stops_bulk_work_and_removes_what_it_wrote(tmp_path, bulk, work, arg, delay, bound):
    db = tmp_path / "db"
    db.mkdir()
    shutil.copy(bulk / "db" / "data.mdb", db / "data.mdb")
    target = bulk / arg if arg.startswith("export") else tmp_path / arg
    done = subprocess.run(
        [sys.executable, "-c", BULK_CHILD, str(db), work, str(target), str(delay)],
        capture_output=True, text=True, timeout=120,
    )
    assert done.returncode == 0, done.stderr
    report = json.loads(done.stdout)
    assert report["outcome"] == "interrupted", report
    assert report["stop_after_signal"] < bound, report
    assert report["unchanged"]
    # Nothing of an interrupted export or backup is left.
    assert sorted(p.name for p in tmp_path.iterdir()) == ["db"]
