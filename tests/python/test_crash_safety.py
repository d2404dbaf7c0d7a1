"""A writer killed with SIGKILL mid-stream loses nothing it was told was
written: every committed write is durable, and the database opens cleanly."""

import json
import os
import signal
import subprocess
import sys
import textwrap

import dadavid

WRITER = textwrap.dedent(
    """
    import sys
    import dadavid

    db = dadavid.DadavID(sys.argv[1])
    prev = db.add_node("Start", "{}")
    print("s", prev, flush=True)
    i = 0
    while True:
        node = db.add_node(["N", "M"], '{"i": %d}' % i)
        print("n", node, flush=True)
        edge = db.add_edge(prev, node, "NEXT", '{"i": %d}' % i)
        print("e", edge, prev, node, flush=True)
        batch = db.add_nodes([("B", '{"i": %d, "k": %d}' % (i, k)) for k in range(3)])
        print("b", *batch, flush=True)
        prev = node
        i += 1
    """
)


def test_reported_writes_survive_sigkill(tmp_path):
    path = str(tmp_path / "db")
    child = subprocess.Popen(
        [sys.executable, "-c", WRITER, path], stdout=subprocess.PIPE, text=True
    )
    nodes, edges = {}, {}

    def note(line):
        kind, *ids = line.split()
        ids = [int(x) for x in ids]
        if kind == "e":
            edges[ids[0]] = (ids[1], ids[2])
        else:
            for n in ids:
                nodes[n] = kind

    try:
        for line in child.stdout:
            note(line)
            if len(edges) >= 150:
                break
    finally:
        child.send_signal(signal.SIGKILL)
        child.wait()
        # The writer goes on between our last read and the kill: what it
        # reported in that time is still in the pipe, and counts as reported.
        for line in child.stdout:
            if line.endswith("\n"):
                note(line)
        child.stdout.close()
    assert child.returncode == -signal.SIGKILL

    db = dadavid.DadavID(path)
    for n, kind in nodes.items():
        assert db.get_node(n) is not None, n
        assert db.node_labels(n) == {"s": ["Start"], "n": ["N", "M"], "b": ["B"]}[kind]
    for e, (src, dst) in edges.items():
        got = json.loads(db.get_edge(e))
        assert (got["src"], got["dst"], got["type"]) == (src, dst, "NEXT")

    # Ids are dense: the stored nodes are exactly the reported ones plus at
    # most the writes that committed after the last report (one batch of 3).
    max_node = max(nodes)
    stored = [n for n in range(max_node + 10) if db.get_node(n) is not None]
    assert set(nodes) <= set(stored)
    assert stored == list(range(len(stored)))
    assert len(stored) - len(nodes) <= 3
    stored_edges = [e for e in range(max(edges) + 10) if db.get_edge(e) is not None]
    assert stored_edges[: len(edges)] == sorted(edges)
    assert len(stored_edges) - len(edges) <= 1

    # The reopened database takes writes and hands out fresh ids.
    fresh = db.add_node("After", "{}")
    assert fresh == len(stored)
    assert os.path.exists(os.path.join(path, "data.mdb"))
