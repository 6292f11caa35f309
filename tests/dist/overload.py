"""Many more processes than cores: the engine must stay responsive.

  overload.py MPIEXEC BORVIK [NP (15)] [CPUS (0,1)] [ROUNDS (8)]

Runs the engine with NP processes pinned to the cores CPUS (taskset), so that idle
processes compete with the searching ones for two cores. A "go depth" search must complete
with a legal move. Then the engine waits for its next command: its processes together may
use at most IDLE_SHARE of one core meanwhile (processes that poll instead of sleeping use
both cores whole, however loaded the machine is). Then, in each of ROUNDS infinite
searches, "isready" must be answered with readyok and "stop" with bestmove. The engine's
goal is 50 ms for either, and the test prints what it measured; as the answer times follow
the machine's load, it fails only on answers far slower than that (MEDIAN_LIMIT for the
median, MAX_LIMIT for the slowest), as when input is read only between iterations.
"""

import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "uci"))
from ucidriver import Arbiter, Engine, SessionError  # noqa: E402

MEDIAN_LIMIT = 0.5  # seconds
MAX_LIMIT = 3.0
IDLE_SHARE = 0.5  # of one core, all processes together
IDLE_SECONDS = 2.0
MIDDLEGAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8"


def answer_time(e, send, is_answer, what):
    start = time.monotonic()
    e.send(send)
    e.expect(is_answer, what, timeout=60)
    return time.monotonic() - start


def main():
    mpiexec, borvik = sys.argv[1], os.path.abspath(sys.argv[2])
    np = int(sys.argv[3]) if len(sys.argv) > 3 else 15
    cpus = sys.argv[4] if len(sys.argv) > 4 else "0,1"
    rounds = int(sys.argv[5]) if len(sys.argv) > 5 else 8
    workdir = tempfile.mkdtemp(prefix="borvik-overload-")
    os.makedirs(os.path.join(workdir, "Error"))
    arb = Arbiter()
    # --bind-to none: the processes keep the cores taskset gave mpiexec (OpenMPI would
    # otherwise bind each to a core of its own choice).
    e = Engine(["taskset", "-c", cpus, mpiexec, "--oversubscribe", "--bind-to", "none", "-np",
                str(np), borvik],
               cwd=workdir)
    ready, stop = [], []
    try:
        e.send("uci")
        e.expect(lambda s: s == "uciok", "uciok", timeout=120)
        e.send("isready")
        e.expect(lambda s: s == "readyok", "readyok", timeout=120)
        e.send("position startpos moves e2e4 e7e5")
        e.send("go depth 6")
        move, _ = e.bestmove(timeout=300)
        if move not in arb.legal_moves(None, ["e2e4", "e7e5"]):
            raise SessionError("go depth 6: bestmove %s is not legal" % move)
        c0, t0 = e.tree_cpu_seconds("borvik"), time.monotonic()
        e.nothing_for(IDLE_SECONDS)
        idle = (e.tree_cpu_seconds("borvik") - c0) / (time.monotonic() - t0)
        if idle > IDLE_SHARE:
            raise SessionError("waiting for a command, the %d processes used %.2f cores "
                               "(allowed: %.2f)" % (np, idle, IDLE_SHARE))
        for i in range(rounds):
            e.send("position fen " + MIDDLEGAME + (" moves h2h3" if i % 2 else ""))
            e.send("go infinite")
            e.no_bestmove_for(0.7)
            ready.append(answer_time(e, "isready", lambda s: s == "readyok", "readyok"))
            e.no_bestmove_for(0.3)
            stop.append(answer_time(e, "stop", lambda s: s.startswith("bestmove"), "bestmove"))
            move = e.log[-1].split()[1]
            if move not in arb.legal_moves(MIDDLEGAME, ["h2h3"] if i % 2 else []):
                raise SessionError("stop: bestmove %s is not legal" % move)
        e.send("quit")
        rc = e.wait_exit(timeout=120)
        if rc != 0:
            raise SessionError("mpiexec ended with status %d" % rc)
    finally:
        e.kill()
        arb.close()

    def figures(xs):
        return "median %.0f ms, max %.0f ms" % (1000 * statistics.median(xs), 1000 * max(xs))

    print("%d processes on cores %s: %.3f cores used while waiting; isready -> readyok %s; "
          "stop -> bestmove %s (%d rounds)"
          % (np, cpus, idle, figures(ready), figures(stop), rounds))
    for name, xs in (("readyok", ready), ("bestmove after stop", stop)):
        if statistics.median(xs) > MEDIAN_LIMIT or max(xs) > MAX_LIMIT:
            raise SessionError("%s too slow: %s (allowed: median %.0f ms, max %.0f ms)"
                               % (name, figures(xs), 1000 * MEDIAN_LIMIT, 1000 * MAX_LIMIT))


if __name__ == "__main__":
    try:
        main()
    except SessionError as err:
        print("overload: FAILED: %s" % err)
        sys.exit(1)
