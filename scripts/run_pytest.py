"""Runs the Python suite in several pytest processes at once, so a second
`make test` is not held up by one core running every test in turn.

    python scripts/run_pytest.py [--jobs N] [--log-dir DIR] [test paths...]

The tests are collected once, then dealt out over N processes (default:
JOBS, else the number of cores) so that the processes end at about the same
time: by the durations the last run recorded (pytest-durations.json in the
log folder), the longest first, each to the process with the least work so
far; without a record, round-robin in collection order, so that neighbouring
tests of one file, which tend to cost alike, land in different processes. Tests marked `serial`
(ones that need the machine to themselves, such as one that must have every
core; no test asserts a time bound, which belongs in bench/) run afterwards
in one process of their own. Each process gets a temporary
folder of its own and writes its output to `pytest-<n>.log` in the log
folder (default build/logs). One line per process says how it ended; a
process that failed prints its log's failure sections. The exit status is
pytest's: 0 when every process passed.

With --jobs 1 it is a plain `pytest -q` over the same tests, output on the
terminal.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def default_jobs():
    jobs = os.environ.get("JOBS", "")
    return int(jobs) if jobs.isdigit() and int(jobs) > 0 else (os.cpu_count() or 1)


def collect(python, paths, selections):
    """The ids of the tests each `-m` selection picks, in collection order;
    the collections run side by side."""
    procs = [subprocess.Popen([python, "-m", "pytest", "--collect-only", "-q", "-m", marks, *paths],
                              cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
             for marks in selections]
    picked = []
    for proc in procs:
        out, err = proc.communicate()
        # 5: nothing selected, which is no fault here.
        if proc.returncode not in (0, 5):
            sys.stdout.write(out)
            sys.stderr.write(err)
            sys.exit(proc.returncode)
        picked.append([line for line in out.splitlines() if "::" in line and not line.startswith(" ")])
    return picked


def run_serial(python, ids):
    """The serial tests, alone, output on the terminal."""
    if not ids:
        return 0
    print("running %d Python tests alone" % len(ids))
    with tempfile.TemporaryDirectory(prefix="pytest-serial-") as scratch:
        id_file = os.path.join(scratch, "ids.txt")
        with open(id_file, "w") as f:
            f.write("\n".join(ids) + "\n")
        return subprocess.call([python, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                                "@" + id_file], cwd=ROOT, stdin=subprocess.DEVNULL)


DURATION = re.compile(r"^([0-9.]+)s (?:setup|call|teardown) +(\S.*)$")


def load_durations(log_dir):
    try:
        with open(os.path.join(log_dir, "pytest-durations.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def save_durations(log_dir, log_texts):
    seen = {}
    for text in log_texts:
        for line in text.splitlines():
            m = DURATION.match(line)
            if m:
                seen[m.group(2)] = seen.get(m.group(2), 0.0) + float(m.group(1))
    if seen:
        with open(os.path.join(log_dir, "pytest-durations.json"), "w") as f:
            json.dump(seen, f, indent=0, sort_keys=True)


def deal(ids, jobs, durations):
    if not durations:
        shards = [ids[i::jobs] for i in range(jobs)]
        return [shard for shard in shards if shard]
    # A test the record does not know is taken for a typical one.
    typical = sorted(durations.values())[len(durations) // 2]
    order = sorted(range(len(ids)), key=lambda i: -durations.get(ids[i], typical))
    shards = [[] for _ in range(jobs)]
    load = [0.0] * jobs
    for i in order:
        least = min(range(jobs), key=load.__getitem__)
        shards[least].append(i)
        load[least] += durations.get(ids[i], typical)
    # Each process runs its tests in collection order.
    return [[ids[i] for i in sorted(shard)] for shard in shards if shard]


def summary_line(log_text):
    """pytest's closing line without its '=' frame, e.g. '70 passed in 31.2s'."""
    for line in reversed(log_text.splitlines()):
        stripped = line.strip("= ").strip()
        if re.search(r"\b(passed|failed|error|errors|skipped|no tests ran)\b", stripped):
            return stripped
    return "no summary (see the log)"


def failure_sections(log_text):
    """The log from pytest's first failure or error section on."""
    marks = [log_text.find(m) for m in ("= FAILURES =", "= ERRORS =") if m in log_text]
    return log_text[min(marks):] if marks else log_text[-6000:]


def run_shards(python, shards, log_dir):
    os.makedirs(log_dir, exist_ok=True)
    running = []
    with tempfile.TemporaryDirectory(prefix="pytest-shards-") as scratch:
        for n, shard in enumerate(shards, 1):
            id_file = os.path.join(scratch, "ids-%d.txt" % n)
            with open(id_file, "w") as f:
                f.write("\n".join(shard) + "\n")
            log_path = os.path.join(log_dir, "pytest-%d.log" % n)
            log = open(log_path, "w")
            # Ids go through a file: argument lists of thousands of ids pass
            # some systems' limits.
            cmd = [python, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                   "--durations=0", "--durations-min=0",
                   "--basetemp", os.path.join(scratch, "tmp-%d" % n),
                   "@" + id_file]
            proc = subprocess.Popen(cmd, cwd=ROOT, stdout=log, stderr=subprocess.STDOUT,
                                    stdin=subprocess.DEVNULL)
            running.append((n, proc, log, log_path, len(shard)))
        status = 0
        texts = []
        for n, proc, log, log_path, count in running:
            code = proc.wait()
            log.close()
            with open(log_path) as f:
                text = f.read()
            texts.append(text)
            print("pytest process %d/%d (%d tests): %s" % (n, len(shards), count, summary_line(text)))
            if code != 0:
                status = status or code
                sys.stdout.write(failure_sections(text))
                print("the whole log: %s" % log_path)
    if status == 0:
        save_durations(log_dir, texts)
    return status


def main():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--jobs", type=int, default=default_jobs())
    parser.add_argument("--log-dir", default=os.path.join(ROOT, "build", "logs"))
    parser.add_argument("paths", nargs="*", default=["tests/python"])
    args = parser.parse_args()
    python = sys.executable
    if args.jobs <= 1:
        return subprocess.call([python, "-m", "pytest", "-q", *args.paths], cwd=ROOT)
    started = time.monotonic()
    ids, serial = collect(python, args.paths, ["not serial", "serial"])
    shards = deal(ids, args.jobs, load_durations(args.log_dir))
    print("running %d Python tests in %d processes" % (len(ids), len(shards)))
    status = run_shards(python, shards, args.log_dir)
    status = run_serial(python, serial) or status
    print("Python tests: %s in %.0f s" % ("passed" if status == 0 else "FAILED",
                                           time.monotonic() - started))
    return status


if __name__ == "__main__":
    sys.exit(main())
