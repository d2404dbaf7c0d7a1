"""Many Python threads on one handle: writes serialize, reads run while the
interpreter lock is released."""

import json
import subprocess
import sys
import threading

import dadavid
from conftest import run_threads


def test_mixed_reads_and_writes_from_eight_threads(db):
    roots = db.add_nodes([("Root", '{"t":%d}' % t) for t in range(8)])
    made = [[] for _ in range(8)]
    edges = [[] for _ in range(8)]
    rounds = 60

    def work(t):
        for i in range(rounds):
            node = db.add_node(["T%d" % t], '{"t":%d,"i":%d}' % (t, i))
            made[t].append(node)
            edges[t].append(db.add_edge(roots[t], node, "HAS", '{"i":%d}' % i))
            if i % 5 == 0:
                batch = db.add_nodes([("B", '{"t":%d}' % t)] * 3)
                made[t].extend(batch)
            db.update_node(node, '{"t":%d,"i":%d,"done":true}' % (t, i))
            db.add_label(node, "Seen")
            assert json.loads(db.get_node(node))["done"] is True
            assert db.node_labels(roots[(t + 1) % 8]) == ["Root"]
            if i % 20 == 0 and t < 2:
                # The derived views are built while other threads write.
                (db.materialize_property_columns, db.materialize_edge_statistics)[t]()

    run_threads(8, work)

    all_nodes = roots + [n for per in made for n in per]
    assert len(set(all_nodes)) == len(all_nodes) == 8 + 8 * (rounds + 3 * (rounds // 5))
    assert sorted(all_nodes) == list(range(len(all_nodes)))
    assert db.get_node(len(all_nodes)) is None
    all_edges = [e for per in edges for e in per]
    assert sorted(all_edges) == list(range(8 * rounds))
    for t in range(8):
        for i, (node, edge) in enumerate(zip([n for n in made[t] if "T%d" % t in db.node_labels(n)], edges[t])):
            assert json.loads(db.get_node(node)) == {"t": t, "i": i, "done": True}
            assert db.node_labels(node) == ["T%d" % t, "Seen"]
            assert json.loads(db.get_edge(edge))["src"] == roots[t]


def test_reads_from_many_threads_see_whole_records(db):
    # Large maps, so that reads overlap for real while the interpreter lock
    # is released; how well they scale is measured in bench/, not here.
    big = {"k%03d" % k: {"l": [k, "v" * 20, k * 0.5], "m": {"x": k}} for k in range(300)}
    ids = db.add_nodes([("A", json.dumps(big))] * 64)

    def read(i):
        for j in range(300):
            assert json.loads(db.get_node(ids[(i * 7 + j) % len(ids)])) == big

    run_threads(4, read)


FIRST_CALLS_CHILD = """
import sys, tempfile, threading, dadavid
# The interpreter lock changes hands as often as it can, so that a thread
# holding it waits on whatever another one, without it, is in the middle of.
sys.setswitchinterval(1e-6)
db = dadavid.DadavID(tempfile.mkdtemp())
barrier = threading.Barrier(8)
def work():
    barrier.wait()
    db.query("RETURN 1")
threads = [threading.Thread(target=work) for _ in range(8)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print("done")
"""


def test_threads_making_the_first_calls_of_a_process_at_once_all_return():
    """The first interruptible call of a process looks up the main thread
    in Python: eight threads doing that at once each come back. The lookup
    once held a guard that a thread with the interpreter lock waited on,
    which most such processes never left; the timeout only ends a process
    that hangs."""
    for _ in range(5):
        done = subprocess.run([sys.executable, "-c", FIRST_CALLS_CHILD], capture_output=True,
                              text=True, timeout=120)
        assert (done.returncode, done.stdout) == (0, "done\n"), done.stderr[-2000:]
