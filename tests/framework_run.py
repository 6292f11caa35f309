#!/usr/bin/env python3
"""Drives the borvik executable through its console words and checks how it ends.

  framework_run.py single BORVIK            one process (built-in transport)
  framework_run.py mpi MPIEXEC NP BORVIK    NP processes under mpiexec

Every case checks the printed lines and that every process ends with status 0, both on
"ENDE" and on end of standard input. Only the Python standard library is used.
"""
import queue
import subprocess
import sys
import threading

WAIT = 120  # seconds; generous, a shared machine may be slow
START = "Teste Priority-Queue."
DONE = "All messages arrived.  Test finished!!!"


class Engine:
    def __init__(self, argv):
        self.argv = argv
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def send(self, text):
        self.proc.stdin.write(text)
        self.proc.stdin.flush()

    def close(self):
        self.proc.stdin.close()

    def expect(self, wanted):
        while True:
            try:
                line = self.lines.get(timeout=WAIT)
            except queue.Empty:
                raise AssertionError("no line %r within %d s; saw %r" % (wanted, WAIT, self.seen))
            if line is None:
                raise AssertionError("output ended before %r; saw %r" % (wanted, self.seen))
            self.seen.append(line)
            if line == wanted:
                return

    def finish(self):
        try:
            rc = self.proc.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise AssertionError("%s did not end within %d s" % (self.argv, WAIT))
        if rc != 0:
            raise AssertionError("%s ended with status %d" % (self.argv, rc))


def run_single(borvik):
    cases = [
        ("TEST then ENDE", "TEST\nENDE\n", False, [START]),
        ("ENDE alone", "ENDE\n", False, []),
        ("end of input", "", True, []),
        ("TEST then end of input", "TEST\n", True, [START]),
        ("a partial last line", "TEST\nEND", True, [START]),
    ]
    for name, text, close, wanted in cases:
        e = Engine([borvik])
        e.send(text)
        for w in wanted:
            e.expect(w)
        if close or not text.endswith("ENDE\n"):
            e.close()
        e.finish()
        print("ok:", name)


def run_mpi(mpiexec, np, borvik):
    for ending in ("ENDE", "end of input"):
        e = Engine([mpiexec, "-np", str(np), "--oversubscribe", borvik])
        e.send("TEST\n")
        e.expect(START)
        e.expect(DONE)
        if ending == "ENDE":
            e.send("ENDE\n")
        else:
            e.close()
        e.finish()
        print("ok: %d processes, queue test, %s" % (np, ending))


def main():
    mode = sys.argv[1]
    try:
        if mode == "single":
            run_single(sys.argv[2])
        else:
            run_mpi(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    except AssertionError as err:
        print("FAIL:", err)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
