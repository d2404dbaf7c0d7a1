"""The differential query fuzzer: random graphs, random queries, each run
three ways (the default executors, the vectorized executor declined, and
the row-only switch: the plain pipeline with no rewrites), which must
agree; the shapes the brute-force matcher models are checked against it
too. A disagreement, an error where another way answers, a crash or a run
past the time bound is a failure, printed with its seed, the graph shrunk
while it still fails (as one CREATE statement), the query and the three
plans.

  python tests/fuzz_queries/fuzz.py --seeds 1-50          fixed seeds
  python tests/fuzz_queries/fuzz.py --seconds 900         fresh seeds
  python tests/fuzz_queries/fuzz.py --seed 7 --query 12   one case again

A seed names one graph (seed % BIG_EVERY == BIG_EVERY - 1: a large one)
and its queries; query i of a seed is the same text on every run.
"""

import argparse
import collections
import json
import os
import random
import select
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)

import brute  # noqa: E402
import compare  # noqa: E402
import graphs  # noqa: E402
import queries  # noqa: E402

SWITCHES = ("DADAVID_ROW_PIPELINE_ONLY", "DADAVID_VECTORIZED_OFF")
MODES = [
    ("default", {}),
    ("vectorized off", {"DADAVID_VECTORIZED_OFF": "1"}),
    ("row-only", {"DADAVID_ROW_PIPELINE_ONLY": "1"}),
]
BIG_EVERY = 25
# A graph past this size (one of a timeout or a slow plan, which are not
# shrunk) is named by its seed instead of printed.
PRINTED_NODES = 300


class Worker:
    SCRIPT = "worker.py"  # the process's program, beside this file

    def __init__(self, name, switches, memory_mb):
        self.name = name
        env = {k: v for k, v in os.environ.items() if k not in SWITCHES}
        env.update(switches)
        env["FUZZ_QUERIES_MEMORY_MB"] = str(memory_mb)
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, self.SCRIPT)], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, env=env)
        self.buffer = b""

    def send(self, request):
        try:
            self.proc.stdin.write((json.dumps(request) + "\n").encode())
            self.proc.stdin.flush()
        except (BrokenPipeError, OSError):
            pass

    def receive(self, deadline):
        """The next answer, {"timeout": true} past the deadline (the worker is
        then stopped) or {"crash": ...} when it died."""
        fd = self.proc.stdout.fileno()
        while b"\n" not in self.buffer:
            remaining = deadline - time.monotonic() if deadline else None
            if remaining is not None and remaining <= 0:
                self.stop()
                return {"timeout": True}
            ready, _, _ = select.select([fd], [], [], remaining)
            if not ready:
                continue
            chunk = os.read(fd, 1 << 20)
            if not chunk:
                self.proc.wait()
                return {"crash": "the process ended with status %s" % self.proc.returncode}
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line)

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


class Pool:
    """One worker per mode, each holding the same graph."""

    def __init__(self, memory_mb=2048):
        self.memory_mb = memory_mb
        self.workers = [Worker(name, switches, memory_mb) for name, switches in MODES]
        self.load_request = None

    def ask_all(self, request, timeout):
        for w in self.workers:
            w.send(request)
        deadline = time.monotonic() + timeout if timeout else None
        answers = [w.receive(deadline) for w in self.workers]
        self.revive()
        return answers

    def revive(self):
        for i, w in enumerate(self.workers):
            if not w.alive():
                name, switches = MODES[i]
                self.workers[i] = Worker(name, switches, self.memory_mb)
                if self.load_request:
                    self.workers[i].send(self.load_request)
                    self.workers[i].receive(None)

    def load(self, graph):
        self.load_request = graphs.load_message(graph)
        answers = self.ask_all(self.load_request, None)
        for (name, _), a in zip(MODES, answers):
            if "ids" not in a:
                raise RuntimeError("loading the graph failed in %s: %s" % (name, a))
        if any(a["ids"] != answers[0]["ids"] for a in answers):
            raise RuntimeError("the modes' databases gave the nodes different ids")
        return answers[0]["ids"]

    def close(self):
        for w in self.workers:
            w.stop()


def outcome(answer):
    if "result" in answer:
        return "answer"
    if "error" in answer:
        return "error"
    if "timeout" in answer:
        return "timeout"
    return "crash"


def summary(answer):
    kind = outcome(answer)
    if kind == "answer":
        return compare.short(answer["result"]["records"])
    return "%s: %s" % (kind, answer.get("error") or answer.get("crash") or "past the time bound")


def judge(case, answers, expected=None, check_speed=False):
    """None when the three answers agree (and match the brute force's), else
    the failure's description."""
    kinds = [outcome(a) for a in answers]
    if set(kinds) == {"timeout"}:
        return None  # a heavy query, not a disagreement
    if "crash" in kinds or "timeout" in kinds or ("answer" in kinds and "error" in kinds):
        return "; ".join("%s: %s" % (name, summary(a)) for (name, _), a in zip(MODES, answers))
    if kinds[0] == "error":
        return None  # a query every way refuses
    base = answers[-1]["result"]
    for (name, _), a in zip(MODES[:-1], answers[:-1]):
        diff = compare.differ(a["result"], base, case.ordered, case.collect_columns, case.key_columns)
        if diff:
            return "%s against row-only: %s\n  %s: %s\n  row-only: %s" % (
                name, diff, name, compare.short(a["result"]["records"], 600), compare.short(base["records"], 600))
    if expected is not None:
        got = compare.records_of(base, ())
        diff = compare.differ_records(got, expected, False)
        if diff:
            return "every mode against the brute force: %s\n  engine: %s\n  brute force: %s" % (
                diff, compare.short(got, 600), compare.short(expected, 600))
    if check_speed:
        plain = answers[-1]["seconds"]
        for (name, _), a in zip(MODES[:-1], answers[:-1]):
            if a["seconds"] > max(1.0, 4 * plain):
                return "slow: %s took %.2f s, row-only %.2f s" % (name, a["seconds"], plain)
    return None


# What the runs met, for the summary line: a generator whose queries all
# answer nothing or fail checks little.
STATS = collections.Counter()


def check(pool, graph, ids, case, timeout, check_speed=False):
    answers = pool.ask_all({"op": "query", "text": case.text}, timeout)
    expected = None
    if case.brute is not None:
        expected = brute.expected_records(graph, ids, case.brute)
        STATS["brute force"] += expected is not None
    kind = outcome(answers[-1])
    if kind == "answer":
        records = answers[-1]["result"]["records"]
        kind = "rows" if records and records != [{"values": [0]}] else "nothing"
    STATS[kind] += 1
    if all(outcome(a) == "timeout" for a in answers):
        sys.stderr.write("every way past the time bound (not a failure): %s\n" % case.text)
    failure = judge(case, answers, expected, check_speed)
    if failure and failure.startswith("slow"):
        failure = slow_again(pool, case, timeout)
    return failure


def slow_again(pool, case, timeout):
    """The speed check once more with the ways one at a time, the best of
    two runs each, so that a busy machine descheduling one worker is not
    taken for a slow plan."""
    best = []
    for w in pool.workers:
        seconds = []
        for _ in range(2):
            w.send({"op": "query", "text": case.text})
            answer = w.receive(time.monotonic() + timeout if timeout else None)
            seconds.append(answer.get("seconds", float("inf")))
        best.append(min(seconds))
    pool.revive()
    plain = best[-1]
    for (name, _), t in zip(MODES[:-1], best[:-1]):
        if t > max(1.0, 4 * plain):
            return "slow: %s took %.2f s, row-only %.2f s (each alone, best of two)" % (name, t, plain)
    return None


def shrink(pool, graph, case, timeout, budget_seconds):
    """The graph with relationships, then nodes, removed while the case
    still fails (the query text stays as it is)."""
    stop = time.monotonic() + budget_seconds

    def fails(g):
        if time.monotonic() > stop:
            return False
        ids = pool.load(g)
        return check(pool, g, ids, case, timeout) is not None

    for attr, remove in (("rels", graphs.Graph.without_rels), ("nodes", graphs.Graph.without_nodes)):
        chunk = max(1, len(getattr(graph, attr)) // 2)
        while chunk >= 1 and time.monotonic() < stop:
            start = 0
            while start < len(getattr(graph, attr)):
                trial = remove(graph, set(range(start, start + chunk)))
                if fails(trial):
                    graph = trial
                else:
                    start += chunk
            chunk //= 2
    return graph


def graph_for(seed):
    rng = random.Random("graph:%d" % seed)
    if seed % BIG_EVERY == BIG_EVERY - 1:
        return graphs.big_graph(rng)
    return graphs.small_graph(rng)


def case_for(seed, index, graph, ids):
    return queries.generate(random.Random("query:%d:%d" % (seed, index)), graph, ids)


def plan_lines(plans):
    """The report's lines of each mode's plan (or its answer's summary)."""
    lines = []
    for (name, _), plan in zip(MODES, plans):
        lines.append("plan, %s:" % name)
        text = plan.get("plan") or summary(plan)
        lines.extend("  " + line for line in text.rstrip("\n").split("\n"))
    return lines


def report(seed, index, graph, case, failure, plans):
    lines = ["seed %d query %d: %s" % (seed, index, failure)]
    create = graphs.create_text(graph)
    lines.append("graph (%d nodes, %d relationships):" % (len(graph.nodes), len(graph.rels)))
    if len(graph.nodes) > PRINTED_NODES:
        create = "(too large to print: the graph of seed %d)" % seed
    lines.append("  " + (create or "(no nodes)"))
    for statement in graph.indexes:
        lines.append("  " + statement)
    lines.append("query:")
    lines.append("  " + case.text)
    lines.extend(plan_lines(plans))
    lines.append("again: python tests/fuzz_queries/fuzz.py --seed %d --query %d" % (seed, index))
    return "\n".join(lines)


def run_seed(pool, seed, count, timeout, check_speed=False, only=None, shrink_seconds=60):
    """The failures of the seed's queries (all, or query `only`)."""
    graph = graph_for(seed)
    ids = pool.load(graph)
    failures = []
    for index in range(count) if only is None else [only]:
        case = case_for(seed, index, graph, ids)
        failure = check(pool, graph, ids, case, timeout, check_speed)
        if failure is None:
            continue
        small = graph
        if not failure.startswith("slow") and "past the time bound" not in failure:
            small = shrink(pool, graph, case, timeout, shrink_seconds)
            ids2 = pool.load(small)
            failure = check(pool, small, ids2, case, timeout, check_speed) or failure
        plans = pool.ask_all({"op": "explain", "text": case.text}, timeout)
        failures.append(report(seed, index, small, case, failure, plans))
        ids = pool.load(graph)
    return failures


def parse_seeds(text):
    out = []
    for part in text.split(","):
        if "-" in part:
            a, b = part.split("-")
            out.extend(range(int(a), int(b) + 1))
        elif part:
            out.append(int(part))
    return out


def seed_arguments(description, item="query", items="queries", per_graph=40):
    """The options every family's runner reads, for run_seeds: --ITEM picks
    one of a seed's ITEMS (queries or statements)."""
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seeds", help="seeds to run, as 1-40,97")
    parser.add_argument("--seed", type=int, help="one seed")
    parser.add_argument("--" + item, type=int, help="one %s of --seed" % item)
    parser.add_argument("--seconds", type=float, help="run fresh seeds for this long")
    parser.add_argument("--" + items, type=int, default=per_graph, help="%s per graph" % items)
    parser.add_argument("--timeout", type=float, default=30.0, help="time bound per %s, seconds" % item)
    parser.add_argument("--memory-mb", type=int, default=2048, help="memory bound per worker")
    return parser


def main(argv=None):
    parser = seed_arguments(__doc__)
    parser.add_argument("--check-speed", action="store_true",
                        help="a fast path much slower than the plain pipeline fails too")
    args = parser.parse_args(argv)

    pool = Pool(args.memory_mb)
    return run_seeds(args, pool, STATS, "queries", lambda seed, only=None: run_seed(
        pool, seed, args.queries, args.timeout, args.check_speed, only), args.query)


def run_seeds(args, pool, stats, noun, run, only):
    """Runs the seeds the options name through `run(seed, only)`, which
    returns the failures: --seed (its item `only`, or all), --seeds, or
    fresh seeds for --seconds, printing each failure of those as it is
    found. Prints the failures and the tally, closes the pool and returns
    the exit status."""
    failures = []
    ran = 0
    try:
        if args.seed is not None:
            failures += run(args.seed, only)
            ran = 1
        elif args.seeds:
            for seed in parse_seeds(args.seeds):
                failures += run(seed)
                ran += 1
        else:
            stop = time.monotonic() + (args.seconds or 60)
            rng = random.SystemRandom()
            while time.monotonic() < stop:
                found = run(rng.randrange(1 << 40))
                for f in found:
                    print(f + "\n", flush=True)
                failures += found
                ran += 1
    finally:
        pool.close()
    if args.seed is not None or args.seeds:
        for f in failures:
            print(f + "\n")
    print("%d graphs, %d failures; %s: %s" % (ran, len(failures), noun, ", ".join(
        "%s %d" % kv for kv in sorted(stats.items()))))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
