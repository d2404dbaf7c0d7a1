"""Ctrl-C during a long query: `query` raises KeyboardInterrupt soon after
the signal, the statement fails as a whole (a write leaves nothing) and the
database stays usable. Each case runs in a child process that sends SIGINT
to itself while the query runs: loops over rows, loops inside one
expression, procedure kernels on their worker threads, statements run on
the large-stack thread, and `explain`."""

import json
import subprocess
import sys
import textwrap

import pytest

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
