#!/usr/bin/env python3
"""Many SIGINTs at random points of COPY and IMPORT, outside `make test`.

    python scripts/sigint_trials.py [--trials 200] [--rows 100000] [--jobs 4]
        [--works copy,import] [--seed N]

The long form of the random trials in tests/python/test_interrupt.py
(sigint_children.random_sigints): for each kind of work, one run to its end
gives its duration and when its last part begins (the last batch's final
puts, before the commit); then every trial sends SIGINT at a random moment,
half of them over the whole call and half over its last part, several
trials at once. Every trial must end either with KeyboardInterrupt and
nothing stored, or with the call's result and everything stored (the
interrupt then only after the call), the SIGINT handler having run exactly
once. Prints the outcomes per kind and every trial that broke the rule;
exits 1 if any did.
"""

import argparse
import shutil
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "python"))

import sigint_children  # noqa: E402

# The point where each kind's last part begins.
LAST_PART = {"copy": "batch.finish", "import": "batch.finish#2"}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--trials", type=int, default=200)
    ap.add_argument("--rows", type=int, default=100000)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--works", default="copy,import")
    ap.add_argument("--seed", type=int, default=46)
    args = ap.parse_args()
    scratch = Path(tempfile.mkdtemp(prefix="sigint-trials-"))
    broken = 0
    try:
        data = sigint_children.write_export(scratch / "export", args.rows, 2 * args.rows)
        for work in args.works.split(","):
            text = ("COPY P FROM '%s'" % (data / "nodes.jsonl") if work == "copy"
                    else "IMPORT DATABASE '%s'" % data)

            def make_spec(name):
                where = scratch / work / name
                (where / "db").mkdir(parents=True)
                return {"db": str(where / "db"), "method": "query", "args": [text],
                        "state": sigint_children.GRAPH_STATE, "text_indexes": True}, where

            whole, trials = sigint_children.random_sigints(make_spec, LAST_PART[work],
                                                           args.trials, args.seed, args.jobs)
            outcomes = {}
            for spec, report in trials:
                outcomes[report["outcome"]] = outcomes.get(report["outcome"], 0) + 1
                if not sigint_children.all_or_nothing(report, whole):
                    broken += 1
                    print("broke the rule: %s -> %s" % (spec, report))
            print("%s: %d trials, duration %.2f s, last part from %.2f s: %s" % (
                work, args.trials, whole["took"], whole["seen"],
                ", ".join("%s %d" % kv for kv in sorted(outcomes.items()))))
            shutil.rmtree(scratch / work)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
