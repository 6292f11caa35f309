"""A short UCI session of the engine under Valgrind's memcheck; fails on any memcheck error.

  valgrind_session.py ENGINE [LOG]

The session: uci, isready, a position with moves and "go depth", "go infinite" + "stop",
"go ponder" + "ponderhit", a FEN position with a clock, bad input (garbage, binary bytes,
a malformed FEN, an illegal move, an overlong line, CRLF), and quit. Every bestmove is
checked against Stockfish's legal moves. Memcheck runs with --error-exitcode, so the
engine's exit status tells whether it found an error; its report is in LOG.
"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "uci"))
from ucidriver import Arbiter, Engine, SessionError  # noqa: E402

MEMCHECK_ERROR = 97
SLOW = 300.0  # seconds for any answer: memcheck runs the engine some 30 times slower


def check(arb, engine, fen, moves):
    move, _ = engine.bestmove(timeout=SLOW)
    legal = arb.legal_moves(fen, list(moves))
    if move not in legal:
        raise SessionError("bestmove %s not legal in %s %s" % (move, fen or "startpos", moves))


def ready(engine):
    engine.send("isready")
    engine.expect(lambda s: s == "readyok", "readyok", timeout=SLOW)


def main():
    engine_path = os.path.abspath(sys.argv[1])
    log = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else os.path.join(tempfile.gettempdir(),
                                                           "borvik-memcheck.log")
    argv = ["valgrind", "--tool=memcheck", "--error-exitcode=%d" % MEMCHECK_ERROR,
            "--track-origins=yes", "--leak-check=full", "--errors-for-leak-kinds=definite",
            "--log-file=" + log, engine_path]
    arb = Arbiter()
    workdir = tempfile.mkdtemp(prefix="borvik-memcheck-")
    os.makedirs(os.path.join(workdir, "Error"))
    e = Engine(argv, cwd=workdir)
    try:
        e.send("uci")
        e.expect(lambda s: s == "uciok", "uciok", timeout=SLOW)
        ready(e)

        moves = ("e2e4", "e7e5", "g1f3", "b8c6", "f1b5")
        e.send("position startpos moves " + " ".join(moves))
        e.send("go depth 5")
        check(arb, e, None, moves)

        e.send("position startpos moves e2e4")
        e.send("go infinite")
        e.no_bestmove_for(3.0)
        ready(e)  # isready while searching
        e.send("stop")
        check(arb, e, None, ("e2e4",))

        fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
        e.send("position fen " + fen + " moves e1g1")
        e.send("go ponder wtime 4000 btime 4000 winc 50 binc 50")
        e.no_bestmove_for(2.0)
        e.send("ponderhit")
        check(arb, e, fen, ("e1g1",))

        # Bad input: none of it may disturb the engine.
        e.send("this is no command")
        e.send_raw(bytes(range(1, 256)) + b"\n")
        e.send("position fen rnbqkbnr/pppppppp/8/8 w KQkq - 0 1")
        e.send("position fen 8/8/8/8/8/8/8/8 w - - 0 1")
        e.send("position startpos moves e2e5")
        e.send("position startpos moves " + "e2e4 " * 3000)
        e.send("isready", end="\r\n")
        e.expect(lambda s: s.rstrip("\r") == "readyok", "readyok", timeout=SLOW)

        e.send("position startpos")
        e.send("go movetime 1500")
        check(arb, e, None, ())
        e.send("quit")
        rc = e.wait_exit(timeout=SLOW)
    finally:
        e.kill()
        arb.close()
    report = open(log).read() if os.path.exists(log) else ""
    summary = [l for l in report.splitlines() if "ERROR SUMMARY" in l or "definitely lost" in l]
    print("memcheck UCI session: engine status %d; %s" % (rc, "; ".join(s.split("== ", 1)[-1]
                                                                        for s in summary)))
    if rc != 0:
        print(report[-6000:])
        print("memcheck UCI session: FAILED (%s)" % ("memcheck found errors, see " + log
                                                     if rc == MEMCHECK_ERROR
                                                     else "engine status %d" % rc))
        return 1
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except SessionError as err:
        print("memcheck UCI session: FAILED: %s" % err)
        sys.exit(1)
