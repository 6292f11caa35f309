#!/usr/bin/env python3
"""Complete games of the engine against itself, run the way a match runner runs them.

Usage: selfplay.py ENGINE [GAMES]

Two engine processes play from the start position (and from a few opening positions) at
fast time controls. Stockfish checks every move for legality and detects the end of the
game (no legal move: mate or stalemate); a game is adjudicated a draw at the fifty-move
rule, on threefold repetition or after 200 plies. The driver keeps both clocks like a GUI:
a bestmove that arrives after the mover's clock plus a generous allowance for a loaded
machine counts as a loss on time and fails the test."""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ucidriver import Arbiter, Engine, SessionError  # noqa: E402

ALLOWANCE_MS = 1000  # scheduling slack on a shared machine before a move counts as late
MAX_PLIES = 200

# (name, go-command builder arguments): base ms, increment ms, movestogo or None
CONTROLS = [
    ("2s+0.05s", 2000, 50, None),
    ("1s+0.1s", 1000, 100, None),
    ("20 moves in 3s", 3000, 0, 20),
]
OPENINGS = [[], ["e2e4", "c7c5"], ["d2d4", "g8f6", "c2c4", "e7e6"]]


def play(exe, arbiter, control, opening, workdir):
    name, base, inc, mtg = control
    engines = []
    for _ in range(2):
        e = Engine([exe], cwd=workdir)
        e.send("uci")
        e.expect(lambda s: s == "uciok", "uciok")
        e.send("isready")
        e.expect(lambda s: s == "readyok", "readyok")
        engines.append(e)
    clock = [base, base]  # white, black
    moves = list(opening)
    seen = {}
    worst_margin = None
    try:
        while True:
            fen, _ = arbiter.state(None, moves)
            key = " ".join(fen.split()[:4])
            seen[key] = seen.get(key, 0) + 1
            legal = arbiter.legal_moves(None, moves)
            if not legal:
                _, check = arbiter.state(None, moves)
                return ("mate" if check else "stalemate"), len(moves), worst_margin
            if seen[key] >= 3 or int(fen.split()[4]) >= 100 or len(moves) >= MAX_PLIES:
                return "draw", len(moves), worst_margin
            mover = len(moves) % 2
            e = engines[mover]
            e.send("position startpos" + (" moves " + " ".join(moves) if moves else ""))
            go = "go wtime %d btime %d winc %d binc %d" % (clock[0], clock[1], inc, inc)
            if mtg:
                go += " movestogo %d" % (mtg - (len(moves) // 2) % mtg)
            t0 = time.monotonic()
            e.send(go)
            move, _ = e.bestmove()
            used = int((time.monotonic() - t0) * 1000)
            margin = clock[mover] - used
            worst_margin = margin if worst_margin is None else min(worst_margin, margin)
            if used > clock[mover] + ALLOWANCE_MS:
                raise SessionError("%s: loss on time at ply %d (%d ms used, %d on the clock)"
                                   % (name, len(moves), used, clock[mover]))
            if move not in legal:
                raise SessionError("%s: illegal move %s at ply %d after %s"
                                   % (name, move, len(moves), " ".join(moves)))
            clock[mover] = max(clock[mover] - used, 0) + inc
            if mtg and (len(moves) // 2) % mtg == mtg - 1 and mover == 1:
                clock = [c + base for c in clock]
            moves.append(move)
    finally:
        for e in engines:
            e.send("quit")
            if e.wait_exit() != 0:
                raise SessionError("engine ended with a non-zero status")
            if e.sanitizer_report():
                raise SessionError("sanitizer: " + e.sanitizer_report())


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    exe = os.path.abspath(sys.argv[1])
    games = int(sys.argv[2]) if len(sys.argv) > 2 else len(CONTROLS)
    workdir = tempfile.mkdtemp(prefix="borvik_selfplay_")
    arbiter = Arbiter()
    try:
        for i in range(games):
            control = CONTROLS[i % len(CONTROLS)]
            opening = OPENINGS[i % len(OPENINGS)]
            outcome, plies, margin = play(exe, arbiter, control, opening, workdir)
            print("game %d (%s, opening %s): %s after %d plies, smallest clock margin %s ms"
                  % (i + 1, control[0], " ".join(opening) or "-", outcome, plies, margin))
            sys.stdout.flush()
    except SessionError as err:
        print("FAIL: %s" % err)
        return 1
    finally:
        arbiter.close()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
