"""Ctrl-C during a long query: `query` raises KeyboardInterrupt soon after
the signal, the statement fails as a whole (a write leaves nothing) and the
database stays usable. Each case runs in a child process that sends SIGINT
to itself while the query runs."""

import json
import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent(
    """
    import json, os, signal, sys, threading, time
    import dadavid

    db = dadavid.DadavID(sys.argv[1])
    db.query("UNWIND range(1, 400) AS i CREATE (:N {i: i})")
    before = db.query("MATCH (n) RETURN count(n), sum(n.i)")
    sent = []

    def interrupt():
        time.sleep(0.3)
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    threading.Thread(target=interrupt).start()
    start = time.monotonic()
    try:
        db.query(sys.argv[2])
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

# The stop is timed against a bound of 0.1 s, which a machine busy with other
# tests can miss: these run alone, after the rest of the suite.
pytestmark = pytest.mark.serial

LONG_QUERIES = [
    # A read: a cartesian product of 64 million rows.
    "MATCH (a:N), (b:N), (c:N) WHERE a.i + b.i + c.i < 0 RETURN count(*)",
    # Writes, each running for seconds: every created node and set property
    # must be gone afterwards.
    "UNWIND range(1, 4000) AS i UNWIND range(1, 100) AS j CREATE (:M {i: i})",
    "MATCH (a:N), (b:N), (c:N) WHERE c.i <= 2 SET a.i = b.i",
    "MATCH (a:N), (b:N), (c:N) WHERE c.i <= 2 REMOVE a.i",
    "FOREACH (i IN range(1, 1000000) | CREATE (:M {i: i}))",
]


@pytest.mark.parametrize("text", LONG_QUERIES)
def test_sigint_stops_a_running_query(tmp_path, text):
    done = subprocess.run(
        [sys.executable, "-c", CHILD, str(tmp_path / "db"), text],
        capture_output=True, text=True, timeout=120,
    )
    assert done.returncode == 0, done.stderr
    report = json.loads(done.stdout)
    assert report["outcome"] == "interrupted"
    assert report["stop_after_signal"] < 0.1
    assert report["unchanged"]
    assert report["usable"] == [{"values": [2]}]
