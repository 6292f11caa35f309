"""UCI sessions against Borvik under mpiexec with several processes.

  mpi_sessions.py MPIEXEC NP BORVIK SESSION

Each session talks to the master through mpiexec's standard input and output, checks every
bestmove against Stockfish's legal moves, ends with "quit" and requires every process to
exit with status 0. Afterwards it reads the counters each process writes to its log file
(./Error/SFehler<id>) at exit, to show that work really crossed process boundaries: results
merged by the master, work accepted and searched by the workers, stops received by them.
"""

import os
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "uci"))
from ucidriver import Arbiter, Engine, SessionError  # noqa: E402

MIDDLEGAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8"
COUNTER_RE = re.compile(r"Counters: (.*)")


def check_legal(arbiter, move, fen=None, moves=()):
    legal = arbiter.legal_moves(fen, list(moves))
    if move not in legal:
        raise SessionError("bestmove %s is not legal (legal: %s)" % (move, sorted(legal)))


def timed_bestmove(engine, limit_s, what):
    """bestmove within limit_s seconds (generous: shared machine); returns (move, lines)."""
    start = time.monotonic()
    move, before = engine.bestmove(timeout=limit_s)
    took = time.monotonic() - start
    if took > limit_s:
        raise SessionError("%s: bestmove after %.1f s" % (what, took))
    return move, before


class LaunchError(SessionError):
    """The processes never started: no line at all came back on "uci"."""


def start(mpiexec, np, borvik, workdir):
    os.makedirs(os.path.join(workdir, "Error"), exist_ok=True)
    e = Engine([mpiexec, "-np", str(np), "--oversubscribe", borvik], cwd=workdir)
    e.send("uci")
    try:
        e.expect(lambda s: s == "uciok", "uciok")
    except SessionError as err:
        e.kill()
        detail = "%s; launcher's standard error: %r" % (err, e.stderr_tail())
        raise (LaunchError if not e.log else SessionError)(detail)
    return e


def isready_once(e):
    """isready gives exactly one readyok (after the optional table size line)."""
    e.send("isready")
    _, before = e.expect(lambda s: s == "readyok", "readyok")
    for line in before:
        if not line.startswith("info string hash table "):
            raise SessionError("unexpected line before readyok: %r" % line)
    line = e.readline(timeout=2.0)
    if line is not None:
        raise SessionError("more output after readyok: %r" % line)


def quit_all(e):
    e.send("quit")
    rc = e.wait_exit(timeout=120)
    if rc != 0:
        raise SessionError("mpiexec ended with status %d" % rc)


def read_counters(workdir, np):
    counters = {}
    for pid in range(np):
        path = os.path.join(workdir, "Error", "SFehler%d" % pid)
        text = open(path).read() if os.path.exists(path) else ""
        found = COUNTER_RE.findall(text)
        if not found:
            raise SessionError("process %d wrote no counters; log: %r" % (pid, text[-400:]))
        values = {}
        for part in found[-1].split(", "):
            name, _, num = part.rpartition(" ")
            values[name] = int(num)
        counters[pid] = values
    return counters


def check_work_crossed(workdir, np, want_stops):
    c = read_counters(workdir, np)
    workers = [c[p] for p in range(1, np)]
    if c[0]["work given"] + sum(w["work given"] for w in workers) == 0:
        raise SessionError("no work was handed out: %r" % c)
    if sum(w["work accepted"] for w in workers) == 0:
        raise SessionError("no worker searched any work: %r" % c)
    if c[0]["results merged"] + sum(w["results merged"] for w in workers) == 0:
        raise SessionError("no result was merged: %r" % c)
    if sum(w["results sent"] for w in workers) == 0:
        raise SessionError("no worker sent a result: %r" % c)
    if want_stops and sum(w["stops received"] for w in workers) == 0:
        raise SessionError("no worker received a stop: %r" % c)
    if any(p["refused"] for p in c.values()):
        raise SessionError("a process refused a message: %r" % c)
    return c


def session_limits(mpiexec, np, borvik, workdir):
    """isready, then "go" with each kind of limit, from the start position and a middlegame."""
    e = start(mpiexec, np, borvik, workdir)
    arb = Arbiter()
    try:
        isready_once(e)
        isready_once(e)
        cases = [
            (None, (), "go depth 6", 120),
            (None, ("e2e4", "c7c5"), "go movetime 1000", 60),
            (MIDDLEGAME, (), "go wtime 20000 btime 20000 movestogo 20", 60),
            (MIDDLEGAME, ("h2h3",), "go wtime 8000 btime 9000 winc 100 binc 100", 60),
            (None, ("d2d4",), "go nodes 3000", 120),
        ]
        for fen, moves, go, limit in cases:
            cmd = "position " + ("startpos" if fen is None else "fen " + fen)
            if moves:
                cmd += " moves " + " ".join(moves)
            e.send(cmd)
            e.send(go)
            move, _ = timed_bestmove(e, limit, go)
            check_legal(arb, move, fen, moves)
        quit_all(e)
    finally:
        e.kill()
        arb.close()
    check_work_crossed(workdir, np, want_stops=False)


def session_stop(mpiexec, np, borvik, workdir):
    """"stop" mid-search answers at once; the node counts include the workers' nodes."""
    e = start(mpiexec, np, borvik, workdir)
    arb = Arbiter()
    try:
        isready_once(e)
        for _ in range(2):
            e.send("position fen " + MIDDLEGAME)
            e.send("go infinite")
            e.no_bestmove_for(3.0)
            e.send("stop")
            move, _ = timed_bestmove(e, 20, "stop")
            check_legal(arb, move, MIDDLEGAME)

        # A depth-limited search prints the master's own stepwise count ("all: N") at its
        # end, to an interface after "debug on"; the nodes of its info lines, every node of
        # every process, must be larger.
        e.send("debug on")
        e.send("position fen " + MIDDLEGAME)
        e.send("go depth 7")
        move, before = timed_bestmove(e, 240, "go depth 7")
        check_legal(arb, move, MIDDLEGAME)
        line = e.readline(timeout=2.0)  # nothing follows bestmove
        if line is not None:
            raise SessionError("output after bestmove: %r" % line)
        own = [int(l.split()[-1]) for l in before if l.startswith("info string all: ")]
        counts = [int(l.split(" nodes ")[1].split()[0]) for l in before
                  if l.startswith("info depth ") and " nodes " in l]
        if not own or not counts:
            raise SessionError("missing node lines: %r" % before)
        if max(counts) <= own[-1]:
            raise SessionError("node count %d does not exceed the master's own %d"
                               % (max(counts), own[-1]))
        quit_all(e)
    finally:
        e.kill()
        arb.close()
    check_work_crossed(workdir, np, want_stops=True)


def session_game(mpiexec, np, borvik, workdir):
    """A short game: "position startpos moves ..." and "go" with clocks every move."""
    e = start(mpiexec, np, borvik, workdir)
    arb = Arbiter()
    try:
        isready_once(e)
        moves = []
        clock = [30000, 30000]
        for ply in range(8):
            e.send("position startpos" + (" moves " + " ".join(moves) if moves else ""))
            e.send("go wtime %d btime %d movestogo %d" % (clock[0], clock[1], 30 - ply // 2))
            start_t = time.monotonic()
            move, _ = timed_bestmove(e, 60, "game move %d" % ply)
            clock[ply % 2] -= int((time.monotonic() - start_t) * 1000)
            check_legal(arb, move, None, moves)
            moves.append(move)
        quit_all(e)
    finally:
        e.kill()
        arb.close()
    check_work_crossed(workdir, np, want_stops=False)


SESSIONS = {"limits": session_limits, "stop": session_stop, "game": session_game}


def main():
    mpiexec, np, borvik, name = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    with tempfile.TemporaryDirectory(prefix="borvik-mpi-") as workdir:
        try:
            SESSIONS[name](mpiexec, np, borvik, workdir)
        except SessionError as err:
            for pid in range(np):
                path = os.path.join(workdir, "Error", "SFehler%d" % pid)
                if os.path.exists(path):
                    sys.stderr.write("--- log of process %d (tail):\n%s\n"
                                     % (pid, open(path).read()[-1500:]))
            sys.stderr.write("FAIL %s np=%d: %s\n" % (name, np, err))
            return 1
    print("ok %s np=%d" % (name, np))
    return 0


if __name__ == "__main__":
    sys.exit(main())
