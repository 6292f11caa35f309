#!/usr/bin/env python3
"""Scripted UCI sessions against the built engine.

Usage: sessions.py ENGINE CASE    (sessions.py --list prints the case names)

Every bestmove is checked for legality by Stockfish; positions the engine holds are
compared with Stockfish through "go perft 1". Time-outs are generous; no case measures
speed."""

import os
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ucidriver import Arbiter, Engine, SessionError  # noqa: E402

START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
MATE_IN_ONE = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1"          # Ra8#
MATED_IN_ONE = "8/8/8/7P/8/1k6/2q5/K7 w - - 0 1"               # every move allows Qc1#
BLACK_UP_QUEEN = "3qk3/8/8/8/8/8/8/4K3 b - - 0 1"
WHITE_UP_QUEEN = "3QK3/8/8/8/8/8/8/4k3 w - - 0 1"
CHECKMATED = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3"
STALEMATE = "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"
BARE_KINGS_ROOK = "8/8/8/4k3/8/8/8/4K2R w K - 0 1"
BARE_KINGS = "8/8/8/4k3/8/8/8/4K3 w - - 0 1"  # reaches the depth cap in well under a second

CASES = {}


def case(fn):
    CASES[fn.__name__] = fn
    return fn


class Session:
    def __init__(self, exe):
        self.exe = exe
        self.dir = tempfile.mkdtemp(prefix="borvik_uci_")
        self.engines = []
        self.arbiter = Arbiter()

    def engine(self, isready=True):
        e = Engine([self.exe], cwd=self.dir)
        self.engines.append(e)
        if isready:
            e.send("isready")
            e.expect(lambda s: s == "readyok", "readyok")
        return e

    def close(self):
        """Ends every engine; returns the first sanitizer report any of them wrote."""
        report = None
        for e in self.engines:
            if e.proc.poll() is None:
                try:
                    e.send("quit")
                    e.wait_exit(30)
                except (OSError, SessionError):
                    e.kill()
            report = report or e.sanitizer_report()
        self.arbiter.close()
        return report

    # --- checks ---
    def legal(self, move, fen=None, moves=()):
        legal = self.arbiter.legal_moves(fen, moves)
        if move not in legal:
            raise SessionError("bestmove %s is not legal in %s %s (legal: %s)"
                               % (move, fen or "startpos", " ".join(moves), sorted(legal)))

    def go_legal(self, e, fen=None, moves=(), go="go depth 3"):
        e.send(go)
        move, before = e.bestmove()
        self.legal(move, fen, moves)
        return move, before

    def same_position(self, e, fen=None, moves=()):
        """The engine's legal moves ("go perft 1" divide) equal Stockfish's."""
        e.send("go perft 1")
        e.send("isready")
        _, lines = e.expect(lambda s: s == "readyok", "readyok after perft")
        ours = set()
        for line in lines:
            m = re.match(r"^\s*([a-h][1-8][a-h][1-8][qrbnQRBN]?)\s*:", line)
            if m:
                ours.add(m.group(1).lower())
        theirs = self.arbiter.legal_moves(fen, moves)
        if ours != theirs:
            raise SessionError("moves differ from the arbiter's: only ours %s, only theirs %s"
                               % (sorted(ours - theirs), sorted(theirs - ours)))
        if any(l.startswith("bestmove") for l in lines):
            raise SessionError("go perft printed a bestmove")

    def healthy(self, e, fen=None, moves=()):
        """After bad input: readyok, the old position, and a normal search."""
        e.ready()
        self.same_position(e, fen, moves)
        self.go_legal(e, fen, moves)


def one_error(e, command):
    """`command` answers with exactly one 'info string error: ' line."""
    e.send(command)
    e.send("isready")
    _, before = e.expect(lambda s: s == "readyok", "readyok after %r" % command[:60])
    errors = [l for l in before if l.startswith("info string error: ")]
    if len(errors) != 1 or len(before) != 1:
        raise SessionError("%r: expected one error line, got %r" % (command[:60], before))
    return errors[0]


def score_of(lines):
    """Last printed score ('cp', n) or ('mate', n) of the info lines."""
    last = None
    for line in lines:
        m = re.search(r"\bscore (cp|mate) (-?\d+)", line)
        if m:
            last = (m.group(1), int(m.group(2)))
    return last


# ---------------------------------------------------------------- the dialogue

@case
def uci_lines(s):
    e = s.engine(isready=False)
    e.send("uci")
    lines = [e.readline() for _ in range(3)]
    if not (lines[0] and lines[0].startswith("id author ") and len(lines[0]) > 10):
        raise SessionError("author line: %r" % lines)
    if lines[1:] != ["id name Borvik 1.05", "uciok"]:
        raise SessionError("uci lines: %r" % lines)
    e.send("isready")  # the very next line shows that "uci" wrote nothing more
    if e.readline() != "":
        raise SessionError("extra line after uciok: %r" % e.log[-1])


@case
def isready(s):
    e = s.engine(isready=False)
    e.send("isready")
    lines = [e.readline() for _ in range(3)]
    if lines != ["", "setoption name Hash value 15", "readyok"]:
        raise SessionError("first isready: %r" % lines)
    for _ in range(2):
        e.ready()
    e.send("isready,")  # a command word ends at a comma
    if e.readline() != "readyok":
        raise SessionError("isready, not accepted")


@case
def position_echo(s):
    e = s.engine()
    table = [
        ("position startpos moves e2e4 e7e5", "info string Userkommando: position startpos "),
        ("position startpos", "info string Userkommando: position startpos"),
        ("position fen " + KIWIPETE, "info string Userkommando: position fen " + KIWIPETE),
        ("position fen " + KIWIPETE + " moves e1g1",
         "info string Userkommando: position fen " + KIWIPETE + " "),
    ]
    for command, echo in table:
        e.send(command)
        line = e.readline()
        if line != echo:
            raise SessionError("%r echoed %r, expected %r" % (command, line, echo))


@case
def position_moves(s):
    """Positions reached through special moves agree with the arbiter move for move."""
    e = s.engine()
    table = [
        (None, "e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1g1"),              # white castles short
        (None, "d2d4 d7d5 c1f4 c8f5 b1c3 b8c6 d1d2 d8d7 e1c1 e8c8"),  # both castle long
        (None, "e2e4 a7a6 e4e5 d7d5 e5d6"),                       # en passant by white
        (None, "a2a3 e7e5 a3a4 e5e4 d2d4 e4d3"),                  # en passant by black
        ("8/P6k/8/8/8/8/6Kp/8 w - - 0 1", "a7a8q h2h1n"),         # promotions
        ("1r5k/P7/8/8/8/8/8/K7 w - - 0 1", "a7b8r"),              # capture promotion
        (KIWIPETE, "e1g1 e8c8"),
        (KIWIPETE, ""),
    ]
    for fen, moves in table:
        mv = moves.split()
        cmd = "position " + ("startpos" if fen is None else "fen " + fen)
        if mv:
            cmd += " moves " + moves
        e.send(cmd)
        e.expect(lambda l: l.startswith("info string Userkommando:"), "echo")
        s.same_position(e, fen, mv)
        s.go_legal(e, fen, mv, "go depth 3")


# ---------------------------------------------------------------- search limits

@case
def go_clock_movestogo(s):
    e = s.engine()
    e.send("position startpos moves e2e4")
    s.go_legal(e, None, ["e2e4"], "go wtime 3000 btime 3000 movestogo 10")
    s.go_legal(e, None, ["e2e4"], "go wtime 3000 btime 3000 movestogo 1")
    s.go_legal(e, None, ["e2e4"], "go wtime 3000 btime 3000 movestogo 0")  # never divides by 0


@case
def go_clock_increment(s):
    e = s.engine()
    for moves in ([], ["e2e4"]):
        e.send("position startpos" + (" moves " + " ".join(moves) if moves else ""))
        s.go_legal(e, None, moves, "go wtime 2000 btime 2000 winc 100 binc 100")
        s.go_legal(e, None, moves, "go wtime 60000 btime 60000")  # sudden death: ends alone
        s.go_legal(e, None, moves, "go wtime 0 btime 0")  # no time left: answer at once
        # The opponent's low clock does not rush us, nor does ours wait for theirs.
        s.go_legal(e, None, moves, "go wtime 1500 btime 1500 winc 0 binc 0")


@case
def go_movetime(s):
    e = s.engine()
    e.send("position fen " + KIWIPETE)
    for t in (50, 300):
        s.go_legal(e, KIWIPETE, [], "go movetime %d" % t)
    e.send("position fen " + BARE_KINGS_ROOK)  # reaches the depth cap quickly
    s.go_legal(e, BARE_KINGS_ROOK, [], "go movetime 200")


@case
def go_depth(s):
    e = s.engine()
    e.send("position startpos")
    for d in (3, 5):
        _, before = s.go_legal(e, None, [], "go depth %d" % d)
        depths = [int(m.group(1)) for m in
                  (re.search(r"\bdepth (\d+)", l) for l in before if l.startswith("info score"))
                  if m]
        if not depths or max(depths) != d:
            raise SessionError("go depth %d searched depths %r" % (d, depths))


@case
def go_nodes(s):
    e = s.engine()
    e.send("position fen " + KIWIPETE)
    s.go_legal(e, KIWIPETE, [], "go nodes 2000")
    s.go_legal(e, KIWIPETE, [], "go nodes 50000")


@case
def go_infinite_stop(s):
    e = s.engine()
    e.send("position startpos")
    e.send("go infinite")
    e.no_bestmove_for(1.5)  # no bestmove before "stop"
    e.send("stop")
    move, _ = e.bestmove()
    s.legal(move)
    e.ready()


@case
def go_ponder(s):
    e = s.engine()
    e.send("position startpos moves e2e4")
    e.send("go ponder wtime 500 btime 500")
    e.no_bestmove_for(2.0)  # pondering is not charged to the clock
    e.send("ponderhit")
    move, _ = e.bestmove()  # from here the 500 ms count
    s.legal(move, None, ["e2e4"])
    e.send("go ponder wtime 500 btime 500")
    e.no_bestmove_for(1.0)
    e.send("stop")
    move, _ = e.bestmove()
    s.legal(move, None, ["e2e4"])


@case
def stop_at_once(s):
    """A stop before the first iteration still names a legal move."""
    e = s.engine()
    for fen in (START_FEN, KIWIPETE):
        e.send("position fen " + fen)
        e.send("go infinite")
        e.send("stop")
        move, _ = e.bestmove()
        if move == "0000":
            raise SessionError("stop at once gave no move")
        s.legal(move, fen)
    e.send("stop")  # a stop without a search writes nothing
    e.ready()


@case
def go_while_searching(s):
    e = s.engine()
    e.send("position startpos")
    e.send("go infinite")
    time.sleep(0.3)
    e.send("go depth 3")
    first, _ = e.bestmove()
    s.legal(first)
    second, _ = e.bestmove()
    s.legal(second)
    e.ready()


@case
def go_before_isready(s):
    e = s.engine(isready=False)
    e.send("position startpos moves e2e4")
    e.expect(lambda l: l.startswith("info string Userkommando"), "echo")
    s.go_legal(e, None, ["e2e4"], "go depth 3")
    e.ready()  # the table exists already: readyok alone
    s.go_legal(e, None, ["e2e4"], "go depth 3")
    e2 = s.engine(isready=False)  # no position at all: the start position
    s.go_legal(e2, None, [], "go depth 3")


@case
def depth_cap_idle(s):
    """A search that reaches the depth cap waits for stop without burning the processor."""
    e = s.engine()
    e.send("position fen " + BARE_KINGS)
    e.send("go infinite")
    e.expect(lambda l: l.startswith("info score") and " depth 32 " in l, "depth 32")
    c0, t0 = e.cpu_seconds(), time.monotonic()
    time.sleep(2.0)
    used = (e.cpu_seconds() - c0) / (time.monotonic() - t0)
    e.send("stop")
    move, _ = e.bestmove()
    s.legal(move, BARE_KINGS)
    if used > 0.5:
        raise SessionError("waiting at the depth cap used %.0f%% of a processor" % (100 * used))
    s.go_legal(e, BARE_KINGS, [], "go depth 40")  # a limited search ends at the cap
    s.go_legal(e, BARE_KINGS, [], "go movetime 100000")  # so does one with a time limit


# ---------------------------------------------------------------- results

@case
def score_view(s):
    """Scores are the side to move's; mates print as 'score mate N'."""
    e = s.engine()
    table = [
        (BLACK_UP_QUEEN, "go depth 4", lambda sc: sc[0] == "cp" and sc[1] > 500),
        (WHITE_UP_QUEEN, "go depth 4", lambda sc: sc[0] == "cp" and sc[1] > 500),
        (MATE_IN_ONE, "go depth 4", lambda sc: sc == ("mate", 1)),
        (MATED_IN_ONE, "go depth 4", lambda sc: sc == ("mate", -1)),
    ]
    for fen, go, ok in table:
        e.send("position fen " + fen)
        _, before = s.go_legal(e, fen, [], go)
        sc = score_of(before)
        if sc is None or not ok(sc):
            raise SessionError("%s: score %r; lines %r" % (fen, sc, before[-4:]))


@case
def no_legal_moves(s):
    e = s.engine()
    for fen, score in ((CHECKMATED, "mate 0"), (STALEMATE, "cp 0")):
        e.send("position fen " + fen)
        for go in ("go depth 5", "go infinite", "go wtime 1000 btime 1000"):
            e.send(go)
            move, before = e.bestmove()
            if move != "0000":
                raise SessionError("%s: bestmove %s" % (fen, move))
            if not any(score in l for l in before):
                raise SessionError("%s: no '%s' line in %r" % (fen, score, before))
        e.ready()


@case
def output_order(s):
    e = s.engine()
    e.send("position startpos")
    e.send("go depth 4")
    _, before = e.bestmove()
    tail = before[-2:]
    if not (tail[0].startswith("info string Type I: ") and tail[1].startswith("info string all: ")):
        raise SessionError("statistics lines do not come right before bestmove: %r" % before[-4:])
    e.ready()  # nothing follows the bestmove


# ---------------------------------------------------------------- end of the session

@case
def quit(s):
    e = s.engine(isready=False)
    e.send("quit")
    rest = e.rest_of_output()
    code = e.wait_exit()
    if rest or code != 0:
        raise SessionError("quit: status %r, output %r" % (code, rest))


@case
def end_of_input(s):
    table = [
        ("go depth 5", None),
        ("go infinite", None),
        ("go ponder wtime 1000 btime 1000", None),
        ("go wtime 2000 btime 2000", None),
    ]
    for go, _ in table:
        e = s.engine()
        e.send("position startpos")
        e.send(go)
        e.close_input()
        move, _ = e.bestmove()
        s.legal(move)
        rest = e.rest_of_output()
        code = e.wait_exit()
        if code != 0 or any(l.startswith("bestmove") for l in rest):
            raise SessionError("%s then end of input: status %r, after: %r" % (go, code, rest))
    e = s.engine()
    e.close_input()
    if e.wait_exit() != 0:
        raise SessionError("end of input without a search: non-zero status")


# ---------------------------------------------------------------- bad input

@case
def bad_position(s):
    e = s.engine()
    base = ["e2e4", "c7c5"]
    e.send("position startpos moves " + " ".join(base))
    e.expect(lambda l: l.startswith("info string Userkommando"), "echo")
    bad = [
        "position fen rnbqkbnr/pppppppp/8/8 w KQkq - 0 1",          # too few rows
        "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1",  # side
        "position fen rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",  # 9 files
        "position fen 8/8/8/8/8/8/8/8 w - - 0 1",                   # no kings
        "position fen",
        "position startpos moves e2e5",                             # illegal
        "position startpos moves e2e4 zz99",                        # garbled
        "position startpos moves e2e4 e7e5 e1e2 e8e7 e2e1 e7e8 e4e5 e5e4",  # illegal late
        "position startpos moves e7e5",                             # wrong side
    ]
    for command in bad:
        one_error(e, command)
        s.healthy(e, None, base)


@case
def bad_move_command(s):
    e = s.engine()
    e.send("position startpos")
    e.expect(lambda l: l.startswith("info string Userkommando"), "echo")
    for command in ("MOVE e2e5", "MOVE x", "MOVE", "MOVE e9e4", "MOVE e7e5"):
        one_error(e, command)
        s.healthy(e, None, [])
    e.send("MOVE e2e4")
    if e.readline() != "'e2e4'":
        raise SessionError("MOVE echo: %r" % e.log[-1])
    s.healthy(e, None, ["e2e4"])


@case
def overlong_input(s):
    e = s.engine()
    e.send("position startpos")
    e.expect(lambda l: l.startswith("info string Userkommando"), "echo")
    long_move_text = "position startpos moves " + " ".join(["g1f3 g8f6 f3g1 f6g8"] * 220)
    bad = [
        "x" * 200,                                   # first word of 200 characters
        "go wtime " + "1" * 250,                     # value word too long
        "position fen " + "r" * 300,                 # word inside a FEN
        long_move_text,                              # move text over 3,999 characters
        "isready" + "y" * 500,
    ]
    for command in bad:
        one_error(e, command)
        s.healthy(e, None, [])
    e.send("go " + "z" * 20000)  # a line longer than the console buffer
    e.send("isready")
    _, before = e.expect(lambda l: l == "readyok", "readyok after the long line")
    if not before or not all(l.startswith("info string error: ") for l in before):
        raise SessionError("long line: %r" % before)
    s.healthy(e, None, [])


@case
def crlf_input(s):
    e = s.engine()
    e.send("isready", end="\r\n")
    if e.readline() != "readyok":
        raise SessionError("isready CRLF: %r" % e.log[-1])
    e.send("position startpos moves e2e4 e7e5", end="\r\n")
    if e.readline() != "info string Userkommando: position startpos ":
        raise SessionError("position CRLF echo %r" % e.log[-1])
    e.send("go depth 3", end="\r\n")
    move, _ = e.bestmove()
    s.legal(move, None, ["e2e4", "e7e5"])
    e.send("uci", end="\r\n")
    e.expect(lambda l: l == "uciok", "uciok")


@case
def ignored_and_console(s):
    e = s.engine()
    for command in ("foo bar", "gox", "   ", "", "go", "position kings", "debug on"):
        if command == "go":
            continue
        e.send(command)
        e.ready()  # nothing printed before readyok
    e.send("USER")
    if e.readline() != "Userkommando!":
        raise SessionError("USER: %r" % e.log[-1])
    e.ready()
    line = one_error(e, "PRINT position 3")
    if "3" not in line:
        raise SessionError("PRINT error does not name the process: %r" % line)
    s.healthy(e, None, [])
    e.send("PRINT position")
    if e.readline() != "Userkommando: PRINT position ":
        raise SessionError("PRINT echo: %r" % e.log[-1])
    e.send("NEW chessjob")
    if e.readline() != "Userkommando: NEW chessjob":
        raise SessionError("NEW echo: %r" % e.log[-1])
    s.go_legal(e, None, [], "go depth 3")  # the empty job does not disturb the search
    e.send("go infinite")
    e.send("NEW chessjob")
    e.readline()
    time.sleep(0.3)
    e.send("stop")
    move, _ = e.bestmove()
    s.legal(move)
    e.send("TESTGO")
    if e.readline() != "done":
        raise SessionError("TESTGO: %r" % e.log[-1])
    e.send("stop")  # the TESTGO search runs as the root search and answers the stop
    e.bestmove()
    e.ready()


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "--list":
        print("\n".join(CASES))
        return 0
    if len(sys.argv) != 3 or sys.argv[2] not in CASES:
        print(__doc__)
        return 2
    s = Session(os.path.abspath(sys.argv[1]))
    failure = None
    try:
        CASES[sys.argv[2]](s)
    except SessionError as err:
        failure = str(err)
    report = s.close()
    if failure is None and report is not None:
        failure = "sanitizer: " + report
    if failure is not None:
        print("FAIL %s: %s" % (sys.argv[2], failure))
        return 1
    print("ok %s" % sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
