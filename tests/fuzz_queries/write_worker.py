"""One executor setting of the write-then-read family (write_reads.py) in a
process of its own, the switches read from its environment. Every request
runs on a fresh copy of its graph: a new database, the graph loaded, the
setup statements run and, when asked, the caches a long-lived handle has
built (property columns, the adjacency snapshot) made first, so that a
write meets them. Reads one JSON request per line on stdin and answers one
JSON line on stdout:

  {"op": "run", "create": text or null, "setup": [...], "warm": bool,
   "text": statement, "then": [read after the commit, ...]}
      -> {"result": ..., "then": [...], "seconds": s} or {"error": ...}
  {"op": "explain", ... as "run" without "then"} -> {"plan": text}
"""

import gc
import json
import os
import shutil
import sys
import tempfile
import time

from worker import limit_memory, serve

# A procedure that reads the matrices, so that the adjacency snapshot is
# current before the statement in every executor setting.
WARM_SNAPSHOT = "CALL dadavid.degree() YIELD nodeId RETURN count(*)"


def fresh_copy(dadavid, scratch, generation, request):
    path = os.path.join(scratch, "db%d" % generation)
    shutil.rmtree(os.path.join(scratch, "db%d" % (generation - 1)), ignore_errors=True)
    db = dadavid.DadavID(path)
    if request.get("create"):
        db.query(request["create"])
    for statement in request.get("setup", []):
        db.query(statement)
    if request.get("warm"):
        db.materialize_property_columns()
        db.query(WARM_SNAPSHOT)
    return db


def main():
    limit_memory()
    import dadavid

    scratch = tempfile.mkdtemp(prefix="fuzz-write-reads-")
    generation = 0

    def answer(request):
        nonlocal generation
        gc.collect()  # the last request's copy is closed before its folder goes
        generation += 1
        db = fresh_copy(dadavid, scratch, generation, request)
        if request["op"] == "explain":
            return {"plan": db.explain(request["text"])}
        start = time.monotonic()
        result = json.loads(db.query(request["text"]))
        seconds = time.monotonic() - start
        then = [json.loads(db.query(t)) for t in request.get("then", [])]
        return {"result": result, "then": then, "seconds": seconds}

    try:
        serve(answer)
    finally:
        gc.collect()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
