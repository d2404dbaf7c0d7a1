"""Child processes that run one call of the module and send themselves
SIGINT while it runs, for the interrupt tests and scripts/sigint_trials.py.

The signal is sent either a fixed time after the call began (for work sized
far beyond that time) or once the engine has created a file at a named point
of the work (its test-only hold points, DADAVID_TEST_POINT): in "hold" mode
the engine waits there until the signal has come, in "mark" mode it goes on
and the child signals after a chosen delay. The child installs a SIGINT
handler that raises KeyboardInterrupt as the default one does and counts its
runs, so a test sees whether the call raised, whether an interrupt surfaced
only after the call returned, and that the handler ran exactly once."""

import json
import os
import random
import shutil
import subprocess
import sys
import textwrap
from concurrent.futures import ThreadPoolExecutor

CHILD = textwrap.dedent(
    """
    import json, os, signal, sys, threading, time
    import dadavid

    spec = json.loads(sys.argv[1])
    runs = []

    def on_sigint(signum, frame):
        runs.append(time.monotonic())
        raise KeyboardInterrupt

    signal.signal(signal.SIGINT, on_sigint)
    db = dadavid.DadavID(spec["db"])
    for method, setup_args in spec.get("setup", []):
        getattr(db, method)(*setup_args)

    def state():
        got = [json.loads(db.query(q))["records"] for q in spec.get("state", [])]
        if spec.get("text_indexes"):
            got.append(json.loads(db.list_text_indexes()))
        return got

    before = state()
    args = spec.get("args", [])
    if spec.get("items") == "nodes":
        args = [[("Item", '{"i": %d}' % k) for k in range(spec["count"])]]
    elif spec.get("items") == "edges":
        ids = [int(v) for v in spec["ids"]]
        args = [[(ids[k % len(ids)], ids[(k * 7) % len(ids)], "LINK", '{"w": %d}' % k)
                 for k in range(spec["count"])]]
    elif spec.get("text_file"):
        args = [open(spec["text_file"]).read()]

    signalled = spec.get("signal", True)
    seen = []

    def send():
        if "file" in spec:
            while not os.path.exists(spec["file"]):
                time.sleep(0.001)
            seen.append(time.monotonic())
        if signalled:
            time.sleep(spec.get("delay", 0))
            os.kill(os.getpid(), signal.SIGINT)

    sender = threading.Thread(target=send, daemon=not signalled)
    outcome, result, error, took = "interrupted", None, None, None
    started = time.monotonic()
    try:
        # Started inside the try: on a busy machine the signal may come while
        # the start still waits for the thread, before the call has begun.
        sender.start()
        try:
            result = getattr(db, spec["method"])(*args)
            outcome = "returned"
        finally:
            # An interrupt that came too late to stop the call surfaces from
            # here on (already at the next call), never from the call itself.
            took = time.monotonic() - started
        if signalled:
            sender.join()
        while signalled and not runs:
            time.sleep(0.001)
    except KeyboardInterrupt as e:
        error = str(e)
    if took is None:
        took = time.monotonic() - started
    if signalled:
        sender.join()
    after = state()
    usable = json.loads(db.query("CREATE (p:Probe) RETURN count(p)"))["records"]
    print(json.dumps({"outcome": outcome, "result": result, "error": error, "runs": len(runs),
                      "took": took, "seen": seen[0] - started if seen else None,
                      "before": before, "after": after, "usable": usable}))
    """
)

GRAPH_STATE = ["MATCH (n) RETURN count(n), sum(n.i)", "MATCH ()-[r]->() RETURN count(r), sum(r.w)"]


def run_child(spec, point=None, timeout=180):
    """Runs one child with `spec` and the hold point setting `point`
    ("<mode>:<point>:<file>"); returns its report.

    The spec: "db", "method" and its "args" (or "items": "nodes" with a
    "count", "edges" with "ids" and a "count", or a "text_file" holding the
    one argument); "setup", calls made first; "state", queries whose records
    are reported before and after the call ("text_indexes" adds the text
    index listing); the signal's "delay" in seconds, counted from the call's
    start or, with "file", from the moment that file exists; "signal":
    false for a run without one (with "file", only to see when it appears).

    The report: "outcome" ("interrupted" when the call raised
    KeyboardInterrupt, else "returned"), "result", "error" (the text of the
    KeyboardInterrupt caught, from the call or after it), "runs" (of the
    handler), "took" (the call's seconds), "seen" (when the file appeared,
    counted from the call's start), "before", "after", and "usable" (a
    write made after all that, which needs the writer free)."""
    env = dict(os.environ)
    env.pop("DADAVID_TEST_POINT", None)
    if point:
        env["DADAVID_TEST_POINT"] = point
    done = subprocess.run([sys.executable, "-c", CHILD, json.dumps(spec)], env=env,
                          capture_output=True, text=True, timeout=timeout)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def run_children(jobs, workers=4):
    """Runs (spec, point) pairs in parallel child processes; the reports in
    order."""
    with ThreadPoolExecutor(max_workers=workers) as pool:
        return list(pool.map(lambda job: run_child(*job), jobs))


def random_sigints(make_spec, last_part, trials, seed, workers=4):
    """Runs the work of `make_spec(name)` (which gives a spec and a fresh
    folder for the name) once to its end, seeing when its last part begins
    (the hold point `last_part`, marked), then `trials` times with SIGINT at
    a random moment: half over the whole call, half over its last part,
    several at once. Returns the run to its end and the (spec, report) of
    each trial; a trial's folder is removed once it has reported."""
    rng = random.Random(seed)
    reference, where = make_spec("whole")
    reference.update(signal=False, file=str(where / "mark"))
    whole = run_child(reference, "mark:%s:%s" % (last_part, where / "mark"))
    assert whole["outcome"] == "returned" and whole["seen"] is not None, whole
    delays = [rng.uniform(0, 1.1 * whole["took"]) if k % 2
              else rng.uniform(0, 1.2 * (whole["took"] - whole["seen"])) for k in range(trials)]

    def trial(k):
        spec, where = make_spec("trial%d" % k)
        spec["delay"], point = delays[k], None
        if k % 2 == 0:
            spec["file"] = str(where / "mark")
            point = "mark:%s:%s" % (last_part, where / "mark")
        report = run_child(spec, point)
        shutil.rmtree(where)
        return spec, report

    with ThreadPoolExecutor(max_workers=workers) as pool:
        return whole, list(pool.map(trial, range(trials)))


def all_or_nothing(report, whole):
    """Whether a signalled run kept the rule: KeyboardInterrupt and nothing
    stored, or the result of the run to its end and all it stored; the
    handler run once either way."""
    if report["runs"] != 1:
        return False
    if report["outcome"] == "interrupted":
        return report["after"] == report["before"]
    return report["after"] == whole["after"] and report["result"] == whole["result"]


def write_export(d, nodes, edges, pad=0, edge_type="R"):
    """An export directory as EXPORT writes it, made directly: nodes with a
    unique `i` and a text `bio`, relationships with a weight `w`, a
    constraint, a relationship index and a full-text index."""
    d.mkdir(parents=True)
    fill = "x" * pad
    with open(d / "nodes.jsonl", "w") as f:
        for i in range(nodes):
            f.write('{"_id":%d,"_labels":["P"],"i":%d,"bio":"word%d %s"}\n' % (i, i, i % 97, fill))
    with open(d / "edges.jsonl", "w") as f:
        for k in range(edges):
            f.write('{"_from":%d,"_to":%d,"_type":"%s","w":%d}\n'
                    % (k % nodes, (k * 7919) % nodes, edge_type, k))
    (d / "schema.cypher").write_text("CREATE CONSTRAINT ON (n:P) ASSERT n.i IS UNIQUE;\n"
                                     "CREATE INDEX FOR ()-[r:R]-() ON (r.w);\n")
    (d / "index.cypher").write_text("CREATE INDEX FOR (n:P) ON (n.bio);\n")
    (d / "copy.cypher").write_text("COPY nodes FROM 'nodes.jsonl' WITH {format: 'jsonl'};\n"
                                   "COPY edges FROM 'edges.jsonl' WITH {format: 'jsonl'};\n")
    return d
