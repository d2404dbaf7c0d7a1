"""Memory figures of a benchmark's child process, read from /proc/self/status:
one field in MB, and the peak of the anonymous memory during a step."""

import threading


def status_mb(field):
    """A field of /proc/self/status (VmHWM, RssAnon, ...) in MB, 0 when absent."""
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024.0
    return 0.0


class AnonPeak:
    """The largest anonymous resident memory (heap, not the pages of the
    database file that reading maps in) seen while the step runs, sampled
    every 5 ms on a thread of its own."""

    def __init__(self):
        self.peak = status_mb("RssAnon")
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.sample, daemon=True)
        self.thread.start()

    def sample(self):
        while not self.stop.wait(0.005):
            self.peak = max(self.peak, status_mb("RssAnon"))

    def finish(self):
        self.stop.set()
        self.thread.join()
        return max(self.peak, status_mb("RssAnon"))
