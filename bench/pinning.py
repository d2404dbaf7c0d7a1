"""Running a benchmark's child process on a given number of cores: pinned
to the first `cpus` processors by `taskset` and told to use that many
threads (dadavid by DADAVID_NUM_THREADS, the peer by the `num_threads` of
its connection, read from the same variable)."""

import os
import shutil


def pinned(command, cpus):
    """(command, environment) for a child process on `cpus` cores; all of
    the machine when `cpus` is None."""
    env = dict(os.environ)
    if not cpus:
        return command, env
    env["DADAVID_NUM_THREADS"] = str(cpus)
    if shutil.which("taskset"):
        command = ["taskset", "-c", "0-%d" % (cpus - 1)] + command
    return command, env


def peer_threads():
    """The peer's thread count for this child: 0 (its own choice) unless
    pinned."""
    return int(os.environ.get("DADAVID_NUM_THREADS", "0") or 0)
