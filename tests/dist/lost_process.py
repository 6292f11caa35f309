"""A process of a distributed run dies: the whole engine must end, and say so.

  lost_process.py MPIEXEC BORVIK worker|master [NP]

Starts the engine under MPIEXEC with NP (4) processes, starts an infinite search, and kills
one process with SIGKILL while it searches: a worker (the last process), or the master
(process 0). Then the engine, as its GUI sees it (the mpiexec process), must end within
END_SECONDS with a non-zero status and a message on standard error, its standard output
must be closed, and none of its processes may be left running.
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "uci"))
from ucidriver import Engine, SessionError, descendants  # noqa: E402

END_SECONDS = 20.0  # "a few seconds", with room for a slow shared machine
GONE_SECONDS = 10.0  # for the last process to vanish after mpiexec ended


def engine_ranks(mpiexec_pid, borvik):
    """{rank: pid} of the engine's processes, from their exe link and environment."""
    target = os.path.realpath(borvik)
    ranks = {}
    for pid in descendants(mpiexec_pid):
        try:
            if os.path.realpath("/proc/%d/exe" % pid) != target:
                continue
            with open("/proc/%d/environ" % pid, "rb") as f:
                env = dict(kv.split(b"=", 1) for kv in f.read().split(b"\0") if b"=" in kv)
        except OSError:
            continue
        for name in (b"OMPI_COMM_WORLD_RANK", b"PMI_RANK", b"PMIX_RANK"):
            if name in env:
                ranks[int(env[name])] = pid
                break
    return ranks


def alive(pid):
    """Running (or stopped), not a zombie and not gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    return state not in ("Z", "X")


def main():
    mpiexec, borvik, which = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    np = int(sys.argv[4]) if len(sys.argv) > 4 else 4
    workdir = tempfile.mkdtemp(prefix="borvik-lost-")
    os.makedirs(os.path.join(workdir, "Error"))
    e = Engine([mpiexec, "-np", str(np), "--oversubscribe", borvik], cwd=workdir)
    pids = []
    try:
        e.send("uci")
        e.expect(lambda s: s == "uciok", "uciok")
        e.send("isready")
        e.expect(lambda s: s == "readyok", "readyok")
        e.send("position fen r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8")
        e.send("go infinite")
        e.expect(lambda s: s.startswith("info") and " score " in s,
                 "info line of the running search")
        deadline = time.monotonic() + 30
        ranks = engine_ranks(e.proc.pid, borvik)
        while len(ranks) < np and time.monotonic() < deadline:
            time.sleep(0.2)
            ranks = engine_ranks(e.proc.pid, borvik)
        if len(ranks) < np:
            raise SessionError("found the processes %r of %d" % (ranks, np))
        pids = list(ranks.values())
        e.no_bestmove_for(1.0)  # the search runs on all processes meanwhile
        victim = 0 if which == "master" else np - 1
        os.kill(ranks[victim], signal.SIGKILL)
        killed = time.monotonic()
        try:
            rc = e.proc.wait(END_SECONDS)
        except subprocess.TimeoutExpired:
            raise SessionError("the engine still runs %.0f s after process %d was killed"
                               % (END_SECONDS, victim))
        took = time.monotonic() - killed
        e.rest_of_output(timeout=5)  # standard output is closed: reads end
        if rc == 0:
            raise SessionError("the engine ended with status 0 after process %d was killed"
                               % victim)
        e.errfile.seek(0)
        err = e.errfile.read().decode("latin-1").strip()
        if not err:
            raise SessionError("the engine ended without a message on standard error")
        gone_by = time.monotonic() + GONE_SECONDS
        while any(alive(p) for p in pids) and time.monotonic() < gone_by:
            time.sleep(0.1)
        left = [p for p in pids if alive(p)]
        if left:
            raise SessionError("processes %r still run after the engine ended" % left)
        first = [line for line in err.splitlines() if line.strip(" -")][:3]
        print("lost %s (process %d of %d): the engine ended %.2f s after SIGKILL with status "
              "%d; standard error: %s" % (which, victim, np, took, rc, " / ".join(first)))
    finally:
        for p in pids:
            if alive(p):
                os.kill(p, signal.SIGKILL)
        e.kill()


if __name__ == "__main__":
    try:
        main()
    except SessionError as err:
        print("lost process: FAILED: %s" % err)
        sys.exit(1)
