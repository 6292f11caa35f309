#!/usr/bin/env python3
"""A short game through Debian's polyglot adapter in xboard mode: the engine plays both
sides move after move ("go" each ply) until the game ends or 60 half-moves are played;
every move must be legal (Stockfish arbiter).

Usage: polyglot_game.py POLYGLOT ENGINE"""

import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ucidriver import Arbiter, Engine, SessionError  # noqa: E402

MAX_PLIES = 60


def play(polyglot, engine):
    work = tempfile.mkdtemp(prefix="borvik_polyglot_")
    ini = os.path.join(work, "borvik.ini")
    with open(ini, "w") as f:
        f.write("[PolyGlot]\nEngineCommand = %s\nEngineDir = %s\nBook = false\nLog = false\n"
                "[Engine]\n" % (engine, work))
    arbiter = Arbiter()
    pg = Engine([polyglot, ini], cwd=work)
    try:
        pg.send("xboard")
        pg.send("protover 2")
        pg.expect(lambda l: l == "feature done=1", "feature done=1")
        pg.send("new")
        pg.send("sd 3")
        pg.send("ping 1")
        pg.expect(lambda l: l == "pong 1", "pong 1")
        moves = []
        while len(moves) < MAX_PLIES:
            if not arbiter.legal_moves(None, moves):
                break  # mate or stalemate on the board
            pg.send("go")
            line, _ = pg.expect(lambda l: l.startswith("move ") or re.match(r"^(1-0|0-1|1/2-1/2)", l),
                                "a move or a result", 120)
            if not line.startswith("move "):
                break  # the adapter ended the game (repetition, fifty moves)
            move = line.split()[1]
            if move not in arbiter.legal_moves(None, moves):
                raise SessionError("illegal move %s after %s" % (move, " ".join(moves)))
            moves.append(move)
            pg.send("force")
        if len(moves) < 10:
            raise SessionError("the game ended after %d half-moves: %r" % (len(moves), pg.log[-5:]))
        pg.send("quit")
        pg.wait_exit(30)
    finally:
        pg.kill()
        arbiter.close()
    return moves


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    try:
        moves = play(sys.argv[1], os.path.abspath(sys.argv[2]))
    except SessionError as err:
        print("FAIL polyglot game: %s" % err)
        return 1
    print("ok polyglot game, %d half-moves: %s" % (len(moves), " ".join(moves)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
