#!/usr/bin/env python3
"""How soon Ctrl-C stops bulk work, and what it leaves.

    python bench/bench_interrupt.py [--rows 300000] [--rounds 3]
        [--fractions 0.3,0.6,0.9] [--works copy,import,...] [--baseline DIR]

Each piece of bulk work (COPY, IMPORT, EXPORT in each format over an
earlier export, backup and backup_compact over an earlier backup, add_nodes,
add_edges, a text of 3,000 CREATE statements) first runs once to its end in
a child process, which gives its duration D. Then, in each round, it runs
again for every fraction f, the child sending itself SIGINT f * D after the
call began (tests/python/sigint_children.py). The table shows per work and
fraction the median time from the signal to the KeyboardInterrupt over the
runs that stopped, its largest value against the goal of 100 ms, and how the
runs ended: stopped (KeyboardInterrupt, nothing stored), finished (the
result, everything stored; the signal came too late) or "raised after
commit" (KeyboardInterrupt with everything stored: the fault of a call
that raises although its work committed).

With --baseline DIR, every run is made a second time with the module found
in DIR (another build's dadavid.abi3.so), the two alternating in order from
round to round, and the table shows both side by side.
"""

import argparse
import hashlib
import os
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "python"))

import sigint_children  # noqa: E402

WORKS = ["copy", "import", "export-jsonl", "export-csv", "export-parquet", "backup",
         "backup_compact", "add_nodes", "add_edges", "statements"]


def digest(path):
    """A hash of a file, or of a directory's files."""
    h = hashlib.sha256()
    if os.path.isdir(path):
        for name in sorted(os.listdir(path)):
            h.update(name.encode())
            with open(os.path.join(path, name), "rb") as f:
                h.update(f.read())
    elif os.path.exists(path):
        with open(path, "rb") as f:
            h.update(f.read())
    return h.hexdigest()


class Data:
    """The inputs of every run, made once: an export of `rows` nodes and
    twice as many relationships, a database that imported it, and an
    earlier export and backup of another database."""

    def __init__(self, root, rows):
        import dadavid
        from pathlib import Path

        self.root = Path(root)
        self.rows = rows
        sigint_children.write_export(self.root / "export", rows, 2 * rows)
        db = dadavid.DadavID(str(self.root / "base"))
        db.query("IMPORT DATABASE '%s'" % (self.root / "export"))
        other = dadavid.DadavID(str(self.root / "other"))
        other.add_nodes([("Old", '{"i": 1}')] * 10)
        other.query("EXPORT DATABASE '%s' WITH {format: 'csv'}" % (self.root / "earlier-export"))
        other.backup(str(self.root / "earlier-backup"))
        (self.root / "statements.cypher").write_text(";".join(["CREATE (:MS {i: 1})"] * 3000))
        del db, other

    def job(self, work, where):
        """The child's spec for `work` in the fresh folder `where`, and the
        file or directory it replaces, if any."""
        where.mkdir()
        db = where / "db"
        target = None
        if work in ("copy", "import", "add_nodes", "statements"):
            db.mkdir()
        else:
            shutil.copytree(self.root / "base", db)
        spec = {"db": str(db), "state": sigint_children.GRAPH_STATE}
        if work == "copy":
            spec.update(method="query",
                        args=["COPY P FROM '%s'" % (self.root / "export" / "nodes.jsonl")])
        elif work == "import":
            spec.update(method="query", args=["IMPORT DATABASE '%s'" % (self.root / "export")])
        elif work.startswith("export-"):
            target = where / "out"
            shutil.copytree(self.root / "earlier-export", target)
            spec.update(method="query",
                        args=["EXPORT DATABASE '%s' WITH {format: '%s'}" % (target, work[7:])])
        elif work in ("backup", "backup_compact"):
            target = where / "snap"
            shutil.copy(self.root / "earlier-backup", target)
            spec.update(method=work, args=[str(target)])
        elif work == "add_nodes":
            spec.update(method="add_nodes", items="nodes", count=self.rows)
        elif work == "add_edges":
            spec.update(method="add_edges", items="edges", count=2 * self.rows,
                        ids=[0, self.rows - 1])
        elif work == "statements":
            spec.update(method="query", text_file=str(self.root / "statements.cypher"))
        return spec, target


def run(data, work, module_dir, delay, scratch, counter, whole=None):
    """One run, unsignalled when `delay` is None; its report, with whether
    it left all of its work ("stored": the target replaced, or the graph
    state of `whole`, the unsignalled run)."""
    counter[0] += 1
    where = scratch / ("run%d" % counter[0])
    spec, target = data.job(work, where)
    earlier = digest(target) if target else None
    if delay is None:
        spec["signal"] = False
    else:
        spec["delay"] = delay
    saved = os.environ.get("PYTHONPATH")
    if module_dir:
        os.environ["PYTHONPATH"] = module_dir + (os.pathsep + saved if saved else "")
    try:
        report = sigint_children.run_child(spec, timeout=600)
    finally:
        if saved is None:
            os.environ.pop("PYTHONPATH", None)
        else:
            os.environ["PYTHONPATH"] = saved
    if target:
        report["stored"] = digest(target) != earlier
    else:
        report["stored"] = whole is not None and report["after"] == whole["after"]
    shutil.rmtree(where)
    return report


def ended(report):
    """How a run ended. A text of statements that stopped has committed the
    statements before: "stopped" when not all of them."""
    if report["outcome"] == "returned":
        return "finished"
    return "raised after commit" if report["stored"] else "stopped"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--rows", type=int, default=300000)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--fractions", default="0.3,0.6,0.9")
    ap.add_argument("--works", default=",".join(WORKS))
    ap.add_argument("--baseline", help="a folder holding another build of the module")
    args = ap.parse_args()
    fractions = [float(f) for f in args.fractions.split(",")]
    works = args.works.split(",")
    modules = [("this build", None)]
    if args.baseline:
        modules.append(("baseline", os.path.abspath(args.baseline)))

    from pathlib import Path

    scratch = Path(tempfile.mkdtemp(prefix="bench-interrupt-"))
    try:
        data = Data(scratch / "data", args.rows)
        counter = [0]
        whole = {}
        for work in works:
            for name, module_dir in modules:
                whole[work, name] = run(data, work, module_dir, None, scratch, counter)
        duration = {key: report["took"] for key, report in whole.items()}
        runs = {}
        for r in range(args.rounds):
            order = modules if r % 2 == 0 else modules[::-1]
            for work in works:
                for f in fractions:
                    for name, module_dir in order:
                        report = run(data, work, module_dir, f * duration[work, name], scratch,
                                     counter, whole[work, name])
                        report["delay"] = f * duration[work, name]
                        runs.setdefault((work, f, name), []).append(report)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    print("rows %d, rounds %d; stop = signal to KeyboardInterrupt over the stopped runs"
          % (args.rows, args.rounds))
    header = "%-15s %5s %-10s %8s %10s %10s %5s  %s" % (
        "work", "at", "module", "D s", "median ms", "max ms", "<100", "ended")
    print(header)
    print("-" * len(header))
    for work in works:
        for f in fractions:
            for name, _ in modules:
                reports = runs[work, f, name]
                stops = [1000 * (r["took"] - r["delay"]) for r in reports if ended(r) == "stopped"]
                counts = {}
                for r in reports:
                    counts[ended(r)] = counts.get(ended(r), 0) + 1
                print("%-15s %5.2f %-10s %8.2f %10s %10s %5s  %s" % (
                    work, f, name, duration[work, name],
                    "%.1f" % statistics.median(stops) if stops else "-",
                    "%.1f" % max(stops) if stops else "-",
                    ("yes" if max(stops) <= 100 else "no") if stops else "-",
                    ", ".join("%s %d" % kv for kv in sorted(counts.items()))))


if __name__ == "__main__":
    main()
