#!/usr/bin/env python3
"""Checks of the match runner (bench/match.py).

Usage: match_games.py ENGINE CASE    (match_games.py --list prints the case names)

notation   the runner's SAN, dead-position and Elo helpers on a table of cases
faults     stand-in engines that play an illegal move, crash, or fall silent lose each
           game with the matching reason, and a process an engine started is gone after
           the match
processes  the one engine-process class of the runner and of the UCI test driver (which
           builds on it): line ends, the end of output, a closed pipe, standard error, and
           that ending one ends what it started
selfplay   a two-game match of ENGINE against itself at a fast clock: the summary parses and
           no game ended by an illegal move or a crash (losses on time are allowed: the
           machine may be loaded)"""

import os
import re
import shlex
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MATCH = os.path.join(HERE, "..", "..", "bench", "match.py")

sys.path.insert(0, os.path.dirname(MATCH))
import match  # noqa: E402  (bench/match.py, the runner under test)
sys.path.insert(0, HERE)
import ucidriver  # noqa: E402  (the UCI test driver, whose Engine is a match.Process)

sys.path.insert(0, HERE)
from casetable import Cases, Failure, check  # noqa: E402  (the case table)

case = Cases()


# A UCI engine stand-in that misbehaves on its first "go" in the way its mode names.
FAKE = r'''
import os, subprocess, sys, time
mode, pidfile = sys.argv[1], sys.argv[2]
if mode == "leak":
    child = subprocess.Popen(["sleep", "600"])
    with open(pidfile, "w") as f:
        f.write(str(child.pid))
for line in sys.stdin:
    w = line.split()
    if not w:
        continue
    if w[0] == "uci":
        print("id name fake\nuciok", flush=True)
    elif w[0] == "isready":
        print("readyok", flush=True)
    elif w[0] == "quit":
        break
    elif w[0] == "go":
        if mode == "illegal":
            print("bestmove a1h8", flush=True)
        elif mode == "crash":
            os._exit(3)
        elif mode == "empty":
            print("bestmove", flush=True)
        else:  # silent, leak: never answers, not even "stop"
            time.sleep(600)
'''


def run_match(args, timeout=600):
    out = subprocess.run([sys.executable, MATCH] + args, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, timeout=timeout)
    return out.stdout.decode("latin-1")


def summary(text):
    """(W, D, L, games) and per-engine fault counts {name: (time, illegal, crash)}."""
    m = re.search(r"^Result .*: W-D-L (\d+)-(\d+)-(\d+) \((\d+) games\), score [\d.]+ %$",
                  text, re.M)
    check(m is not None, "no result line in:\n" + text)
    check(re.search(r"^Elo: ", text, re.M) is not None, "no Elo line in:\n" + text)
    faults = {name: tuple(int(x) for x in counts) for name, *counts in re.findall(
        r"^Faults (\S+): time (\d+), illegal (\d+), crash (\d+)$", text, re.M)}
    check(len(faults) == 2, "fault lines missing in:\n" + text)
    return tuple(int(x) for x in m.groups()), faults


@case
def notation(engine):
    arbiter = match.Arbiter([match.ARBITER])
    try:
        # (position, move, SAN)
        table = [
            (match.START_FEN, "g1f3", "Nf3"),
            (match.START_FEN, "e2e4", "e4"),
            # two knights reach d2: the file tells them apart
            ("4k3/8/8/8/8/8/8/1N2KN2 w - - 0 1", "b1d2", "Nbd2"),
            # two rooks on one file: the rank tells them apart
            ("7k/8/R7/8/8/8/R7/4K3 w - - 0 1", "a2a4", "R2a4"),
            # three queens: neither file nor rank alone is enough
            ("6k1/8/8/8/Q2Q4/8/8/Q3K3 w - - 0 1", "a4d1", "Qa4d1"),
            # a pinned knight is no rival, so no disambiguation
            ("4k3/4r3/8/8/8/8/4N3/1N2K3 w - - 0 1", "b1c3", "Nc3"),
            ("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "O-O"),
            ("r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", "O-O-O"),
            ("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2", "e5d6", "exd6"),
            ("3rk3/2P5/8/8/8/8/8/4K3 w - - 0 1", "c7d8q", "cxd8=Q+"),
            ("6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", "a1a8", "Ra8#"),
            ("4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1a7", "Ra7"),
        ]
        for fen, move, want in table:
            pos = arbiter.query(fen)
            check(move in pos.legal, "%s not legal in %s" % (move, fen))
            got = match.san(pos, move, arbiter.query(fen, [move]))
            check(got == want, "%s in %s: SAN %s, expected %s" % (move, fen, got, want))
        # SAN move lists are read back into the same moves
        opening = match.parse_opening(arbiter, "1. e4 c5 2. Nf3 d6 3. Bb5+ Bd7")
        check(opening.moves == ["e2e4", "c7c5", "g1f3", "d7d6", "f1b5", "c8d7"],
              "SAN opening read as %r" % opening.moves)
        for bad in ("e4 e5 Ke3", "e4 e4",
                    "8/8/8/8 w - -",                                # four ranks
                    "8/8/8/8/8/8/8/8 w - - 0 1",                    # no kings
                    "4k3/8/8/8/8/8/8/4K2K w - - 0 1",               # two white kings
                    "4k3/8/8/8/8/8/8/4K3X w - - 0 1",               # bad piece
                    "4k3/8/8/8/8/8/8/4K4 w - - 0 1",                # nine squares
                    "P3k3/8/8/8/8/8/8/4K3 w - - 0 1",               # pawn on the last rank
                    "4k3/8/8/8/8/8/8/4K3 x - - 0 1",
                    "4k3/8/8/8/8/8/8/4K3 w K - 0 1",                # right without a rook
                    "4k3/8/8/8/8/8/8/R3K3 w KK - 0 1",
                    "4k3/8/8/8/8/8/8/4K3 w - e4 0 1",               # en passant rank
                    "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3",  # mated
                    "f3 e5 g4 Qh4",                                 # ends in mate
                    ):
            try:
                match.parse_opening(arbiter, bad)
                raise Failure("opening %r accepted" % bad)
            except ValueError:
                pass
        # every built-in opening is legal and leaves a game to play
        for text in match.OPENINGS:
            match.parse_opening(arbiter, text)
    finally:
        arbiter.close()

    dead = [
        ("4k3/8/8/8/8/8/8/4K3 w - - 0 1", True),
        ("4k3/8/8/8/8/8/8/3NK3 w - - 0 1", True),
        ("4kb2/8/8/8/8/8/8/2B1K3 w - - 0 1", True),    # bishops on dark squares only
        ("4k1b1/8/8/8/8/8/8/2B1K3 w - - 0 1", False),  # opposite colours: mates exist
        ("4k3/8/8/8/8/8/8/2NNK3 w - - 0 1", False),
        ("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", False),
        ("4k3/8/8/8/8/8/8/3RK3 w - - 0 1", False),
    ]
    for fen, want in dead:
        got = match.insufficient_material(match.Position(fen, False, []))
        check(got == want, "insufficient material in %s: %s" % (fen, got))

    # (wins, draws, losses) -> Elo and 95 % bounds, rounded to 0.1
    elos = [
        ((10, 0, 10), (0.0, -163.3, 163.3)),
        ((0, 20, 0), (0.0, 0.0, 0.0)),
        ((3, 0, 1), (190.8, -126.5, None)),
        ((30, 40, 30), (0.0, -53.2, 53.2)),
        ((60, 20, 20), (147.2, 86.2, 218.3)),
    ]
    for wdl, want in elos:
        got = match.elo_interval(*wdl)
        got = tuple(None if abs(x) == float("inf") else round(x, 1) for x in got)
        check(got == want, "Elo of %r: %r, expected %r" % (wdl, got, want))
        mirrored = match.elo_interval(*reversed(wdl))
        check(abs(mirrored[0] + match.elo_interval(*wdl)[0]) < 1e-9,
              "Elo of %r is not the negated Elo of its mirror" % (wdl,))

    # one-sided bounds where every game went one way: (1 - p)^n = 2.5 %
    for wdl, want in [((0, 0, 20), "bound <-277"), ((20, 0, 0), "bound >+277"),
                      ((0, 0, 1), "bound <+636")]:
        text = match.format_elo(*wdl)
        check(want in text, "%r formatted as %r" % (wdl, text))


@case
def faults(engine):
    tmp = tempfile.mkdtemp(prefix="borvik_match_")
    script = os.path.join(tmp, "fake.py")
    with open(script, "w") as f:
        f.write(FAKE)
    # (mode, fault column: 0 time, 1 illegal, 2 crash, text in the PGN reason)
    table = [
        ("illegal", 1, "illegal move"),
        ("empty", 1, "illegal move"),
        ("crash", 2, "crashed"),
        ("silent", 0, "loses on time"),
        ("leak", 0, "loses on time"),
    ]
    for mode, column, reason in table:
        pidfile = os.path.join(tmp, mode + ".pid")
        pgn = os.path.join(tmp, mode + ".pgn")
        fake = " ".join(shlex.quote(w) for w in (sys.executable, script, mode, pidfile))
        text = run_match(["--engine1", engine, "--name1", "engine", "--engine2", fake,
                          "--name2", "fake", "--tc", "1+0", "--games", "2",
                          "--concurrency", "2", "--seed", "3", "--pgn", pgn])
        (w, d, l, n), counts = summary(text)
        check((w, d, l, n) == (2, 0, 0, 2), "%s: W-D-L %d-%d-%d of %d games\n%s"
              % (mode, w, d, l, n, text))
        want = [0, 0, 0]
        want[column] = 2
        check(counts["fake"] == tuple(want) and counts["engine"] == (0, 0, 0),
              "%s: faults %r\n%s" % (mode, counts, text))
        with open(pgn) as f:
            games = f.read()
        check(games.count('[Result "') == 2 and games.count(reason) == 2,
              "%s: PGN lacks two results with %r:\n%s" % (mode, reason, games))
        if mode == "leak":
            with open(pidfile) as f:
                pid = int(f.read())
            alive = os.path.exists("/proc/%d" % pid) and \
                open("/proc/%d/stat" % pid).read().split()[2] != "Z"
            if alive:
                os.kill(pid, 9)
            check(not alive, "a process started by an engine outlived the match")


# A child that writes a CR LF line and an LF line, a line on standard error, starts a
# process of its own (its pid in the file), and then waits for a line on its input.
CHILD = r'''
import subprocess, sys
child = subprocess.Popen(["sleep", "600"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)  # the pipes end with this process
with open(sys.argv[1], "w") as f:
    f.write(str(child.pid))
sys.stdout.write("one\r\ntwo\n")
sys.stdout.flush()
sys.stderr.write("to stderr\n")
sys.stderr.flush()
sys.stdin.readline()
'''


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


@case
def processes(engine):
    tmp = tempfile.mkdtemp(prefix="borvik_match_")
    pidfile = os.path.join(tmp, "child.pid")
    argv = [sys.executable, "-c", CHILD, pidfile]
    # (class, the first line as read, what reading past the end gives, what a write to a
    # child that has ended raises)
    table = [
        (match.Process, "one", match.EngineDied, match.EngineDied),
        (ucidriver.Engine, "one\r", None, OSError),
    ]
    for cls, first, at_end, on_write in table:
        name = cls.__name__
        p = cls(argv)
        check(p.readline(30) == first and p.readline(30) == "two",
              "%s: the two lines as written" % name)
        if cls is ucidriver.Engine:
            check(p.log == [first, "two"], "%s: its log %r" % (name, p.log))
        p.send("")  # the child ends
        p.proc.wait(30)
        try:
            got = p.readline(5)
        except match.EngineDied:
            got = match.EngineDied
        check(got is at_end, "%s: at the end of output %r" % (name, got))
        try:
            for _ in range(50):  # the pipe may take a write or two before it reports
                p.send("isready")
            raised = None
        except (match.EngineDied, OSError) as err:
            raised = err
        check(isinstance(raised, on_write), "%s: a write after the end: %r" % (name, raised))
        if cls is ucidriver.Engine:
            check("to stderr" in p.stderr_tail(), "%s: standard error kept" % name)
        p.kill()

    # Ending the process ends the process it started (a launcher's ranks, for engines).
    for cls in (match.Process, ucidriver.Engine):
        p = cls(argv)
        p.readline(30)
        with open(pidfile) as f:
            pid = int(f.read())
        check(alive(pid), "%s: the child's own process runs" % cls.__name__)
        p.kill()
        for _ in range(100):
            if not alive(pid):
                break
            time.sleep(0.05)
        if alive(pid):
            os.kill(pid, 9)
            raise Failure("%s: kill left the child's own process running" % cls.__name__)


@case
def selfplay(engine):
    tmp = tempfile.mkdtemp(prefix="borvik_match_")
    pgn = os.path.join(tmp, "games.pgn")
    text = run_match(["--engine1", engine, "--engine2", engine, "--tc", "1+0.05",
                      "--games", "2", "--concurrency", "2", "--seed", "1", "--pgn", pgn])
    (w, d, l, n), counts = summary(text)
    check(n == 2 and w + d + l == 2, "two games expected:\n" + text)
    for name, (_, illegal, crash) in counts.items():
        check(illegal == 0 and crash == 0,
              "%s lost by an illegal move or a crash:\n%s" % (name, text))
    with open(pgn) as f:
        games = f.read()
    check(len(re.findall(r'^\[Result "(1-0|0-1|1/2-1/2)"\]$', games, re.M)) == 2,
          "PGN lacks two finished games:\n" + games)


def main():
    return case.run(__doc__)


if __name__ == "__main__":
    sys.exit(main())
