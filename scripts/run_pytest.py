"""Runs the Python suite in several pytest processes at once, so a second
`make test` is not held up by one core running every test in turn.

    python scripts/run_pytest.py [--jobs N] [--log-dir DIR] [test paths...]

The tests are collected once, then dealt out round-robin in collection order
over N processes (default: JOBS, else the number of cores): neighbouring
tests of one file, which tend to cost alike, land in different processes, so
the processes end at about the same time. Each process gets a temporary
folder of its own and writes its output to `pytest-<n>.log` in the log
folder (default build/logs). One line per process says how it ended; a
process that failed prints its log's failure sections. The exit status is
pytest's: 0 when every process passed.

With --jobs 1 it is a plain `pytest -q` over the same tests, output on the
terminal.
"""

import argparse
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


def collect(python, paths):
    """The suite's test ids, in collection order."""
    out = subprocess.run([python, "-m", "pytest", "--collect-only", "-q", *paths],
                         cwd=ROOT, capture_output=True, text=True)
    if out.returncode != 0:
        sys.stdout.write(out.stdout)
        sys.stderr.write(out.stderr)
        sys.exit(out.returncode)
    return [line for line in out.stdout.splitlines() if "::" in line and not line.startswith(" ")]


def deal(ids, jobs):
    shards = [ids[i::jobs] for i in range(jobs)]
    return [shard for shard in shards if shard]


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
                   "--basetemp", os.path.join(scratch, "tmp-%d" % n),
                   "@" + id_file]
            proc = subprocess.Popen(cmd, cwd=ROOT, stdout=log, stderr=subprocess.STDOUT,
                                    stdin=subprocess.DEVNULL)
            running.append((n, proc, log, log_path, len(shard)))
        status = 0
        for n, proc, log, log_path, count in running:
            code = proc.wait()
            log.close()
            with open(log_path) as f:
                text = f.read()
            print("pytest process %d/%d (%d tests): %s" % (n, len(shards), count, summary_line(text)))
            if code != 0:
                status = status or code
                sys.stdout.write(failure_sections(text))
                print("the whole log: %s" % log_path)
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
    ids = collect(python, args.paths)
    shards = deal(ids, args.jobs)
    print("running %d Python tests in %d processes" % (len(ids), len(shards)))
    status = run_shards(python, shards, args.log_dir)
    print("Python tests: %s in %.0f s" % ("passed" if status == 0 else "FAILED",
                                           time.monotonic() - started))
    return status


if __name__ == "__main__":
    sys.exit(main())
