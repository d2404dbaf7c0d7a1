"""One executor setting of the fuzzer in a process of its own: the
switches are read from the environment once per thread, so each setting
gets a process, started with its variables set. Reads one JSON request
per line on stdin and answers one JSON line on stdout:

  {"op": "load", "create": text or null, "setup": [...]}   (a small graph)
  {"op": "load", "nodes": [...], "rels": [...], "setup": [...]}
  {"op": "query", "text": ...}    {"op": "explain", "text": ...}

A load starts a fresh database in a temporary folder of the process.
"""

import gc
import json
import os
import shutil
import sys
import tempfile
import time

try:
    import resource
except ImportError:  # not on every platform; the limit is a safeguard only
    resource = None


def limit_memory():
    megabytes = int(os.environ.get("FUZZ_QUERIES_MEMORY_MB", "0") or 0)
    if resource is not None and megabytes > 0:
        limit = megabytes * 1024 * 1024
        resource.setrlimit(resource.RLIMIT_DATA, (limit, limit))


def serve(answer):
    """Answers each JSON request line of stdin with one JSON line, the dict
    `answer(request)` returns; an error of the engine is the answer."""
    for line in sys.stdin:
        request = json.loads(line)
        try:
            out = answer(request)
        except Exception as e:  # noqa: BLE001 - the engine's error is the answer
            out = {"error": "%s: %s" % (type(e).__name__, e)}
        sys.stdout.write(json.dumps(out) + "\n")
        sys.stdout.flush()


def main():
    limit_memory()
    import dadavid

    scratch = tempfile.mkdtemp(prefix="fuzz-queries-")
    state = {"db": None, "generation": 0}

    def answer(request):
        op = request["op"]
        db = state["db"]
        if op == "load":
            state["db"] = db = None
            gc.collect()
            state["generation"] += 1
            generation = state["generation"]
            path = os.path.join(scratch, "db%d" % generation)
            old = os.path.join(scratch, "db%d" % (generation - 1))
            shutil.rmtree(old, ignore_errors=True)
            db = state["db"] = dadavid.DadavID(path)
            if request.get("create"):
                db.query(request["create"])
            if request.get("nodes"):
                ids = db.add_nodes([(labels, props) for labels, props in request["nodes"]])
                db.add_edges([(ids[s], ids[d], t, p) for s, d, t, p in request["rels"]])
            for statement in request.get("setup", []):
                db.query(statement)
            ids = json.loads(db.query("MATCH (n) RETURN id(n) ORDER BY id(n)"))["records"]
            return {"ids": [r["values"][0] for r in ids]}
        if op == "query":
            start = time.monotonic()
            text = db.query(request["text"])
            return {"result": json.loads(text), "seconds": time.monotonic() - start}
        if op == "explain":
            return {"plan": db.explain(request["text"])}
        return {"error": "unknown request " + op}

    try:
        serve(answer)
    finally:
        state["db"] = None
        gc.collect()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
