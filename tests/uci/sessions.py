#!/usr/bin/env python3
"""Scripted UCI sessions against the built engine.

Usage: sessions.py ENGINE CASE    (sessions.py --list prints the case names)

Every bestmove is checked for legality by Stockfish; positions the engine holds are
compared with Stockfish through "go perft 1". Time-outs are generous; no case measures
speed. BORVIK_LAUNCH (for example "mpiexec -np 2 --oversubscribe") starts the engine
through a launcher; BENCH_SEARCH names the bench_search program for the bench case."""

import os
import re
import shlex
import subprocess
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
PAWN_UP = "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1"
MATE_IN_TWO = "r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1"  # Nf6+ gxf6 Bxf7#
SMALL_ENDGAME = "8/8/4k3/8/8/4P3/4K3/8 w - - 0 1"
LAUNCH = shlex.split(os.environ.get("BORVIK_LAUNCH", ""))
INFO_LINE = re.compile(r"^info depth (\d+) seldepth (\d+) score (cp|mate) (-?\d+)"
                       r"( lowerbound| upperbound)? nodes (\d+) nps (\d+) hashfull (\d+)"
                       r" time (\d+) pv( [a-h][1-8][a-h][1-8][qrbn]?)+ ?$")

MULTIPV_LINE = re.compile(r"^info depth (\d+) seldepth \d+ multipv (\d+) score (cp|mate) (-?\d+)"
                          r" nodes \d+ nps \d+ hashfull \d+ time \d+"
                          r" pv ([a-h][1-8][a-h][1-8][qrbn]?)( [a-h][1-8][a-h][1-8][qrbn]?)* ?$")
# Quiet positions where a move searched alone scores within 10 cp of its line.
QUIET_POSITIONS = [
    START_FEN,
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
    "r2q1rk1/pp2bppp/2n1pn2/3p4/3P4/2NBPN2/PP3PPP/R2Q1RK1 b - - 0 10",
    "r1bq1rk1/ppp1bppp/2n2n2/3pp3/8/1P1P1NP1/PBPNPPBP/R2QK2R w KQ - 0 7",
]
FEW_MOVES = "7k/8/8/8/8/8/6PP/7K w - - 0 1"  # five legal moves

OPTION_LINES = [
    "option name Hash type spin default 16 min 1 max 4096",
    "option name Clear Hash type button",
    "option name Ponder type check default false",
    "option name Move Overhead type spin default 40 min 0 max 5000",
    "option name Plain Search type check default false",
    "option name UCI_Chess960 type check default false",
    "option name MultiPV type spin default 1 min 1 max 256",
    "option name UCI_LimitStrength type check default false",
    "option name UCI_Elo type spin default 1700 min 1300 max 2000",
    "option name UCI_ShowWDL type check default false",
    "option name Min Split Depth type spin default 3 min 1 max 64",
    "option name Share Table Depth type spin default 3 min 1 max 127",
    "option name Share History Depth type spin default 4 min 1 max 127",
    "option name Share Table Flush type spin default 1000 min 0 max 1000000",
    "option name Share History Flush type spin default 1000 min 0 max 1000000",
]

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
        if LAUNCH:
            os.makedirs(os.path.join(self.dir, "Error"), exist_ok=True)
        e = Engine(LAUNCH + [self.exe], cwd=self.dir)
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


def iteration_lines(lines):
    """The info lines of finished iterations, each checked against the one-line form."""
    found = []
    for line in lines:
        if line.startswith("info depth ") and " score " in line and " nodes " in line:
            if not INFO_LINE.match(line):
                raise SessionError("info line not in the usual form: %r" % line)
            found.append(line)
    return found


def nodes_of(line):
    return int(re.search(r"\bnodes (\d+)", line).group(1))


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
    first = [e.readline() for _ in range(2)]
    if not (first[0] and first[0].startswith("id author ") and len(first[0]) > 10):
        raise SessionError("author line: %r" % first)
    if first[1] != "id name Borvik 1.05":
        raise SessionError("name line: %r" % first)
    _, options = e.expect(lambda l: l == "uciok", "uciok")
    if options != OPTION_LINES:
        raise SessionError("option lines: %r" % options)
    e.send("isready")  # the very next line shows that "uci" wrote nothing more
    if not e.readline().startswith("info string hash table "):
        raise SessionError("extra line after uciok: %r" % e.log[-1])


@case
def isready(s):
    e = s.engine(isready=False)
    e.send("isready")
    lines = [e.readline() for _ in range(2)]
    if lines != ["info string hash table 16 MB: 1048576 entries of 16 bytes", "readyok"]:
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
        depths = [int(INFO_LINE.match(l).group(1)) for l in iteration_lines(before)]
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
    e.expect(lambda l: l.startswith("info depth 32 "), "depth 32")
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
        for go in ("go depth 5", "go wtime 1000 btime 1000", "go movetime 100000"):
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


@case
def debug_lines(s):
    """An interface (a session that sent "uci") sees the echo of "position" and the
    statistics lines before bestmove only after "debug on"; a console session, as every
    other case here, sees them always."""
    e = s.engine(isready=False)
    e.send("uci")
    e.expect(lambda l: l == "uciok", "uciok")
    e.send("isready")
    e.expect(lambda l: l == "readyok", "readyok")
    echo = "info string Userkommando: position startpos "
    for command, shown in ((None, False), ("debug on", True), ("debug off", False)):
        if command:
            e.send(command)
        e.send("position startpos moves e2e4")
        _, before = s.go_legal(e, None, ["e2e4"], "go depth 3")
        echoes = [l for l in before if l.startswith("info string Userkommando")]
        stats = [l for l in before
                 if l.startswith("info string Type I: ") or l.startswith("info string all: ")]
        if shown:
            if echoes != [echo] or len(stats) != 2 or before[-2:] != stats:
                raise SessionError("after %r: echo %r, statistics %r" % (command, echoes, stats))
        elif echoes or stats:
            raise SessionError("after %r: shown %r" % (command, echoes + stats))
    e.ready()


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
    bad = [
        "x" * 200,                                   # first word of 200 characters
        "go wtime " + "1" * 250,                     # value word too long
        "position fen " + "r" * 300,                 # word inside a FEN
        "isready" + "y" * 500,
    ]
    for command in bad:
        one_error(e, command)
        s.healthy(e, None, [])
    e.send("go " + "z" * (1 << 20))  # a line longer than the console buffer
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


# ---------------------------------------------------------------- everyday use

def run_bench(argv):
    out = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=900,
                         universal_newlines=True)
    return out.stdout, out.stderr


@case
def node_counts(s):
    """nodes counts the leaf search too: the start position to depth 6 reports about the
    bench's all-node count for it, far above the stepwise count, and grows every line."""
    _, table = run_bench([s.exe, "bench", "6"])
    row = [l.split() for l in table.splitlines() if l.split()[:1] == ["1"]]
    bench_all = int(row[0][4])  # columns: # value best stepwise all ms knps
    e = s.engine()
    e.send("position startpos")
    _, before = s.go_legal(e, None, [], "go depth 6")
    lines = iteration_lines(before)
    counts = [nodes_of(l) for l in lines]
    if counts != sorted(counts):
        raise SessionError("node counts fall: %r" % counts)
    stepwise = [int(l.split()[-1]) for l in before if l.startswith("info string all: ")]
    if not stepwise or counts[-1] <= stepwise[-1]:
        raise SessionError("nodes %r not above the stepwise count %r" % (counts, stepwise))
    if not bench_all / 4 <= counts[-1] <= bench_all * 4:
        raise SessionError("nodes %d far from the bench's %d" % (counts[-1], bench_all))
    for l in lines:
        m = INFO_LINE.match(l)
        t, n, nps = int(m.group(9)), int(m.group(6)), int(m.group(7))
        if t >= 50 and abs(nps - n * 1000 // t) > nps // 50 + 1:
            raise SessionError("nps does not follow nodes / ms: %r" % l)


@case
def go_nodes_bounds(s):
    e = s.engine()
    e.send("position fen " + KIWIPETE)
    for limit in (5000, 60000, 250000):
        _, before = s.go_legal(e, KIWIPETE, [], "go nodes %d" % limit)
        last = nodes_of(iteration_lines(before)[-1]) if iteration_lines(before) else None
        finals = [nodes_of(l) for l in before if l.startswith("info depth ")]
        if not finals:
            raise SessionError("go nodes %d printed no node count" % limit)
        # One process stops within a few thousand nodes; the workers' counts come round the
        # ring a little later.
        slack = 5000 + (limit // 10 if LAUNCH else 0)
        if not limit <= finals[-1] <= limit + slack:
            raise SessionError("go nodes %d stopped at %d (last iteration %r)"
                               % (limit, finals[-1], last))


@case
def one_line_form(s):
    e = s.engine()
    for fen in (START_FEN, KIWIPETE, MATE_IN_ONE):
        e.send("position fen " + fen)
        _, before = s.go_legal(e, fen, [], "go depth 5")
        infos = [l for l in before if l.startswith("info ") and not l.startswith("info string")]
        if not infos or len(iteration_lines(infos)) != len(infos):
            raise SessionError("lines besides the one-line form: %r" % infos)
        depths = [int(INFO_LINE.match(l).group(1)) for l in infos
                  if not INFO_LINE.match(l).group(5)]
        # Each finished iteration has its line, in order; a root improvement that another
        # process reports during an iteration prints the same form at that depth.
        if depths != sorted(depths) or sorted(set(depths)) != list(range(depths[0], depths[-1] + 1)):
            raise SessionError("not one line per finished iteration, in order: %r" % depths)
        if [l for l in before if l.startswith("info string")][-2:] != before[-2:]:
            raise SessionError("statistics lines not right before bestmove: %r" % before[-3:])
        e.nothing_for(0.5)  # nothing after bestmove
    e.send("go infinite")
    time.sleep(0.5)
    e.send("stop")
    _, before = e.bestmove()
    iteration_lines(before)
    e.nothing_for(0.5)


@case
def centipawns(s):
    """A pawn up is about 100 centipawns in the plain search (its pawn is 180 inside)."""
    e = s.engine()
    e.send("setoption name Plain Search value true")
    table = [(PAWN_UP, 60, 140), (WHITE_UP_QUEEN, 700, 1100), (BARE_KINGS, 0, 0)]
    for fen, low, high in table:
        e.send("position fen " + fen)
        _, before = s.go_legal(e, fen, [], "go depth 5")
        sc = score_of(before)
        if sc is None or sc[0] != "cp" or not low <= sc[1] <= high:
            raise SessionError("%s: score %r, expected cp %d..%d" % (fen, sc, low, high))


@case
def options(s):
    e = s.engine(isready=False)
    e.send("uci")
    _, lines = e.expect(lambda l: l == "uciok", "uciok")
    if [l for l in lines if l.startswith("option ")] != OPTION_LINES:
        raise SessionError("options: %r" % lines)
    e.send("isready")
    e.expect(lambda l: l == "readyok", "readyok")
    bad = [
        "setoption name Hash value 0",
        "setoption name Hash value 4097",
        "setoption name Hash value lots",
        "setoption name Hash",
        "setoption name Move Overhead value -5",
        "setoption name Move Overhead value 5001",
        "setoption name Ponder value maybe",
        "setoption name Plain Search value 1",
        "setoption name Min Split Depth value 0",
        "setoption name Share Table Depth value 128",
        "setoption name Share History Flush value -1",
        "setoption name Share Table Flush value soon",
        "setoption name Threads value 2",
        "setoption name MultiPV value 0",
        "setoption name MultiPV value 257",
        "setoption name UCI_Elo value 1100",
        "setoption name UCI_Elo value strong",
        "setoption name UCI_LimitStrength value yes",
        "setoption name UCI_ShowWDL",
        "setoption name",
        "setoption",
    ]
    for command in bad:
        one_error(e, command)
    good = [
        "setoption name Clear Hash",
        "setoption name Ponder value true",
        "setoption name Move Overhead value 100",
        "setoption name Min Split Depth value 4",
        "setoption name share table depth value 5",
        "setoption name Share History Depth value 6",
        "setoption name Share Table Flush value 0",
        "setoption name Share History Flush value 1000000",
        "ucinewgame",
    ]
    for command in good:
        e.send(command)
        e.ready()  # nothing printed
    # The plain search keeps the entry count of its first entries, twice as large: a new table.
    for value, table in (("true", "8 MB: 524288"), ("false", "16 MB: 1048576")):
        e.send("setoption name Plain Search value " + value)
        e.send("isready")
        lines = [e.readline() for _ in range(2)]
        if lines != ["info string hash table %s entries of 16 bytes" % table, "readyok"]:
            raise SessionError("isready after Plain Search %s: %r" % (value, lines))
    e.send("setoption name Hash value 2")
    e.send("isready")
    lines = [e.readline() for _ in range(2)]
    if lines != ["info string hash table 2 MB: 131072 entries of 16 bytes", "readyok"]:
        raise SessionError("isready after the new size: %r" % lines)
    e.send("position startpos moves e2e4")
    s.go_legal(e, None, ["e2e4"], "go wtime 400 btime 400")  # the overhead is kept back


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


@case
def hash_rss(s):
    """The memory of the process follows the Hash option."""
    if LAUNCH:
        return  # the launcher's process is not the engine's
    e = s.engine()
    sizes = {}
    for mb in (8, 256, 8):
        e.send("setoption name Hash value %d" % mb)
        e.send("isready")
        e.expect(lambda l: l == "readyok", "readyok")
        sizes.setdefault(mb, []).append(rss_kb(e.proc.pid))
    if not sizes[256][0] - sizes[8][0] > 200 * 1024:
        raise SessionError("RSS did not grow with Hash 256: %r" % sizes)
    if not sizes[8][1] < sizes[256][0] - 200 * 1024:
        raise SessionError("RSS did not shrink back with Hash 8: %r" % sizes)
    e.send("position startpos")
    s.go_legal(e, None, [], "go depth 4")


@case
def infinite_on_mated_root(s):
    """No bestmove before stop (or ponderhit) in open-ended searches, whatever the root."""
    e = s.engine()
    table = [
        (CHECKMATED, "go infinite", "stop", "0000"),
        (STALEMATE, "go infinite", "stop", "0000"),
        (CHECKMATED, "go ponder wtime 1000 btime 1000", "ponderhit", "0000"),
        (STALEMATE, "go ponder", "stop", "0000"),
        (MATE_IN_ONE, "go infinite", "stop", "a1a8"),  # mate found early
        (BARE_KINGS, "go ponder wtime 500 btime 500", "ponderhit", None),  # depth cap
    ]
    for fen, go, end, want in table:
        e.send("position fen " + fen)
        e.send(go)
        e.no_bestmove_for(1.5)
        e.send(end)
        move, _ = e.bestmove()
        if want is not None and move != want:
            raise SessionError("%s / %s: bestmove %s, expected %s" % (fen, go, move, want))
        if want is None:
            s.legal(move, fen)
        e.ready()


def knight_game(plies, pawn_every=0):
    """A legal game of `plies` half-moves: knights shuffling, now and then a pawn step."""
    cycle = ["g1f3", "g8f6", "f3g1", "f6g8"]
    pawns = ["a2a3", "a7a6", "h2h3", "h7h6", "a3a4", "a6a5", "h3h4", "h6h5"]
    moves, k, p = [], 0, 0
    while len(moves) < plies:
        if pawn_every and len(moves) % pawn_every == 0 and len(moves) > 0 and p < len(pawns) \
                and k % 4 == 0:
            moves += pawns[p:p + 2]
            p += 2
            continue
        moves.append(cycle[k % 4])
        k += 1
    return moves[:plies]


@case
def long_game(s):
    e = s.engine()
    for plies, pawn_every in ((5000, 0), (5000, 600), (10000, 0)):
        moves = knight_game(plies, pawn_every)
        e.send("position startpos moves " + " ".join(moves))
        e.expect(lambda l: l.startswith("info string Userkommando"), "echo")
        s.same_position(e, None, moves)
        s.go_legal(e, None, moves, "go depth 4")
    # Beyond a line of 1 MiB: refused, the last position stays.
    one_error(e, "position startpos moves " + " ".join(knight_game(220000)))
    s.same_position(e, None, moves)


@case
def perft_deep(s):
    e = s.engine()
    e.send("position fen " + SMALL_ENDGAME)
    e.send("go perft 9")
    line, _ = e.expect(lambda l: l.startswith("Nodes searched: "), "perft total", 600)
    if int(line.split()[-1]) != 62290363:  # Stockfish's count
        raise SessionError("perft 9: %r" % line)
    e.send("isready")
    e.expect(lambda l: l == "readyok", "readyok after perft")
    one_error(e, "go perft 21")
    one_error(e, "go perft 0")
    e.ready()
    # A count of hours: isready is answered while it runs, stop ends it, and the lines
    # that came meanwhile are carried out afterwards.
    e.send("position startpos")
    e.expect(lambda l: l.startswith("info string Userkommando"), "echo")
    e.send("go perft 20")
    time.sleep(0.3)
    e.send("isready")
    e.expect(lambda l: l == "readyok", "readyok during perft", 10)
    e.send("position startpos moves e2e4")
    e.send("stop")
    e.expect(lambda l: l == "info string perft stopped", "perft stopped", 10)
    e.expect(lambda l: l.startswith("info string Userkommando: position startpos"), "echo", 10)
    s.same_position(e, None, ["e2e4"])
    e.send("go perft 20")
    time.sleep(0.3)
    e.send("quit")
    if e.wait_exit(10) != 0:
        raise SessionError("quit during perft: non-zero status")


@case
def chess960(s):
    """UCI_Chess960: rook-file castling fields, castling as king takes rook in the divide and
    in "position ... moves", counts through "go perft" (the published count of one
    position), refused fields, isready and stop during a count; without the option the
    standard notation as before."""
    e = s.engine()
    e.send("setoption name UCI_Chess960 value true")
    e.send("position fen rk5r/2p5/8/8/8/8/8/2RK4 w Cha - 0 1")
    e.send("go perft 1")
    line, before = e.expect(lambda l: l.startswith("Nodes searched: "), "perft total")
    if line != "Nodes searched: 13" or "d1c1: 1" not in before:
        raise SessionError("perft 1 with castling d1c1: %r %r" % (line, before))
    e.send("position fen rk5r/2p5/8/8/8/8/8/2RK4 w Cha - 0 1 moves d1c1 b8a8")
    e.send("go perft 3")
    line, before = e.expect(lambda l: l.startswith("Nodes searched: "), "perft total")
    if line != "Nodes searched: 4631" or any(l.startswith("info string error") for l in before):
        raise SessionError("after both castlings: %r %r" % (line, before))
    e.send("position fen bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9")
    e.send("go perft 5")
    line, _ = e.expect(lambda l: l.startswith("Nodes searched: "), "perft total", 300)
    if line != "Nodes searched: 8146062":
        raise SessionError("published count: %r" % line)
    e.send("isready")
    e.expect(lambda l: l == "readyok", "readyok after perft")
    one_error(e, "position fen 4k3/8/8/8/8/8/8/R3K2R w KK - 0 1")
    one_error(e, "position fen 4k3/8/8/8/8/8/8/R3K2R w B - 0 1")
    one_error(e, "position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1g1")
    e.ready()
    e.send("go perft 20")
    time.sleep(0.3)
    e.send("isready")
    e.expect(lambda l: l == "readyok", "readyok during perft", 10)
    e.send("stop")
    e.expect(lambda l: l == "info string perft stopped", "perft stopped", 10)
    # The standard game again: the king's step, not king takes rook.
    e.send("setoption name UCI_Chess960 value false")
    one_error(e, "position fen r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1")
    one_error(e, "position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1h1")
    e.send("position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1")
    e.send("go perft 1")
    line, before = e.expect(lambda l: l.startswith("Nodes searched: "), "perft total")
    if line != "Nodes searched: 26" or "e1g1: 1" not in before or "e1h1: 1" in before:
        raise SessionError("standard castling text: %r %r" % (line, before))
    e.send("isready")
    e.expect(lambda l: l == "readyok", "readyok after perft")


@case
def searchmoves(s):
    e = s.engine()
    table = [
        (START_FEN, "go depth 4 searchmoves a2a3 h2h4", {"a2a3", "h2h4"}, 0),
        (MATE_IN_ONE, "go depth 4 searchmoves a1b1", {"a1b1"}, 0),  # not the mate
        (MATE_IN_ONE, "go searchmoves a1b1 g1f1 depth 3", {"a1b1", "g1f1"}, 0),
        (START_FEN, "go depth 3 searchmoves e2e5 b1c3", {"b1c3"}, 1),  # one illegal
        (START_FEN, "go depth 3 searchmoves e2e5", None, 1),  # none legal: every move
    ]
    for fen, go, allowed, errors in table:
        e.send("position fen " + fen)
        move, before = s.go_legal(e, fen, [], go)
        if allowed is not None and move not in allowed:
            raise SessionError("%s: bestmove %s outside %r" % (go, move, allowed))
        for l in iteration_lines(before):
            if allowed is not None and l.split(" pv ")[1].split()[0] not in allowed:
                raise SessionError("%s: line outside the moves: %r" % (go, l))
        got = len([l for l in before if l.startswith("info string error: ")])
        if got != errors:
            raise SessionError("%s: %d error lines, expected %d" % (go, got, errors))


def multipv_depths(lines, wanted, stopped=False):
    """The lines of each depth as {depth: [(score, first move), ...]} in multipv order,
    each depth with exactly `wanted` lines numbered 1.., ordered by score, no move twice.
    A search stopped before it finished a depth may end with that depth's first line alone
    (`stopped`)."""
    depths = {}
    for line in lines:
        if not line.startswith("info depth ") or " score " not in line:
            continue
        m = MULTIPV_LINE.match(line)
        if not m:
            raise SessionError("not a line of several: %r" % line)
        score = int(m.group(4)) if m.group(3) == "cp" else 100000 * (1 if int(m.group(4)) > 0 else -1)
        rows = depths.setdefault(int(m.group(1)), [])
        if int(m.group(2)) != len(rows) + 1:
            raise SessionError("multipv %s out of turn: %r" % (m.group(2), line))
        rows.append((score, m.group(5)))
    if not depths:
        raise SessionError("no lines")
    for depth, rows in depths.items():
        if stopped and depth == max(depths) and len(rows) == 1:
            continue
        if len(rows) != wanted:
            raise SessionError("depth %d: %d lines, expected %d" % (depth, len(rows), wanted))
        if [r[0] for r in rows] != sorted((r[0] for r in rows), reverse=True):
            raise SessionError("depth %d: lines not ordered by score: %r" % (depth, rows))
        if len({r[1] for r in rows}) != len(rows):
            raise SessionError("depth %d: a move twice: %r" % (depth, rows))
    return depths


def fresh_search(e, fen, go, lines=1):
    e.send("setoption name MultiPV value %d" % lines)
    e.send("ucinewgame")
    e.send("position fen " + fen)
    e.send(go)
    return e.bestmove()


ALONE_SLACK_CP = 40


@case
def multipv(s):
    e = s.engine()
    depth = 6
    # Every depth: the lines numbered, ordered, distinct, as many as asked or as there are
    # legal moves; bestmove is the first line's move.
    table = [(QUIET_POSITIONS[1], "go depth %d" % depth, 3, 3),
             (QUIET_POSITIONS[2], "go depth %d" % depth, 10, 10),
             (FEW_MOVES, "go depth %d" % depth, 10, 5),
             (START_FEN, "go depth 5 searchmoves a2a3 b1c3 g1f3 e2e4", 3, 3),
             (START_FEN, "go depth 5 searchmoves a2a3 h2h4", 10, 2),
             (QUIET_POSITIONS[3], "go movetime 300", 3, 3)]
    for fen, go, asked, wanted in table:
        move, before = fresh_search(e, fen, go, asked)
        s.legal(move, fen)
        # A search that its clock stops after the first line of a depth it has not finished
        # answers with that line's move, printed alone before the bestmove.
        depths = multipv_depths(before, wanted, stopped="movetime" in go)
        last = depths[max(depths)]
        if move != last[0][1]:
            raise SessionError("%s: bestmove %s, first line %r" % (go, move, last))
        if "searchmoves" in go:
            allowed = set(go.split("searchmoves ")[1].split())
            if not {r[1] for r in last} <= allowed:
                raise SessionError("%s: a line outside the moves: %r" % (go, last))
    # Set during a search, the option takes effect with the next one.
    e.send("setoption name MultiPV value 1")
    e.send("ucinewgame")
    e.send("position fen " + QUIET_POSITIONS[1])
    e.send("go infinite")
    e.send("setoption name MultiPV value 3")
    time.sleep(0.3)
    e.send("stop")
    _, before = e.bestmove()
    if any(" multipv " in l for l in before):
        raise SessionError("the running search took the new option: %r" % before)
    e.send("go depth 4")
    _, before = e.bestmove()
    multipv_depths(before, 3)
    # One line: the usual form, no multipv word.
    move, before = fresh_search(e, START_FEN, "go depth 4", 1)
    if not iteration_lines(before) or any(" multipv " in l for l in before):
        raise SessionError("one line: %r" % before)
    if LAUNCH:
        return  # several processes: the same search does not give the same tree twice
    # With a fresh table: the first line scores close to the single search, the single
    # search's move is among the lines, and each line's move searched alone scores close to
    # its line. Alone, a move is searched with other history and another order of the
    # moves below it, so the late-move reductions and the pruning of late quiet moves (by
    # their place and history) cut a different tree: 31 cp apart has been seen at depth 6;
    # a line searched with a wrong window or a bound taken for its score is far further off.
    # The lines' search leaves other history behind it than the single search from one
    # iteration to the next (the continuation and capture histories among it), so its first
    # line and the single search's move may differ as much: 12 cp at depth 6 has been seen.
    for fen in QUIET_POSITIONS:
        single_move, before = fresh_search(e, fen, "go depth %d" % depth)
        single = score_of(before)[1]
        _, before = fresh_search(e, fen, "go depth %d" % depth, 3)
        rows = multipv_depths(before, 3)[depth]
        if abs(rows[0][0] - single) > ALONE_SLACK_CP:
            raise SessionError("%s: first line %r, single search %d" % (fen, rows[0], single))
        if single_move not in [r[1] for r in rows if rows[0][0] - r[0] <= ALONE_SLACK_CP]:
            raise SessionError("%s: single search's %s not among %r" % (fen, single_move, rows))
        for score, move in rows:
            _, before = fresh_search(e, fen, "go depth %d searchmoves %s" % (depth, move))
            alone = score_of(before)[1]
            if abs(alone - score) > ALONE_SLACK_CP:
                raise SessionError("%s: %s scores %d alone, %d as a line" % (fen, move, alone, score))
    e.send("setoption name MultiPV value 1")
    e.ready()


@case
def wdl_and_strength(s):
    e = s.engine()
    # Every line with a score carries its chances in permille right after it.
    e.send("setoption name UCI_ShowWDL value true")
    table = [(PAWN_UP, "go depth 6", None), (MATE_IN_ONE, "go depth 4", (1000, 0, 0)),
             (MATED_IN_ONE, "go depth 4", (0, 0, 1000)), (START_FEN, "go depth 5", None)]
    for fen, go, want in table:
        e.send("position fen " + fen)
        _, before = s.go_legal(e, fen, [], go)
        scored = [l for l in before if " score " in l]
        if not scored:
            raise SessionError("%s: no score" % fen)
        for line in scored:
            m = re.search(r" score (?:cp|mate) -?\d+(?: lowerbound| upperbound)? wdl (\d+) (\d+) (\d+) nodes ", line)
            if not m:
                raise SessionError("no wdl after the score: %r" % line)
            w, d, l = (int(g) for g in m.groups())
            if w + d + l != 1000 or (want and (w, d, l) != want):
                raise SessionError("wdl %d %d %d: %r" % (w, d, l, line))
        if fen == PAWN_UP and not int(m.group(1)) > int(m.group(3)):
            raise SessionError("a pawn up, not ahead: %r" % line)
    e.send("setoption name UCI_ShowWDL value false")
    e.send("position fen " + PAWN_UP)
    _, before = s.go_legal(e, PAWN_UP, [], "go depth 4")
    if any(" wdl " in l for l in before):
        raise SessionError("wdl after it was switched off: %r" % before)
    # The weakened engine plays one of its lines' moves, on its clock and at every strength.
    e.send("setoption name UCI_LimitStrength value true")
    for elo, fen in ((1300, QUIET_POSITIONS[1]), (1700, QUIET_POSITIONS[2]), (2000, START_FEN)):
        e.send("setoption name UCI_Elo value %d" % elo)
        e.send("position fen " + fen)
        move, before = s.go_legal(e, fen, [], "go wtime 2000 btime 2000 winc 20 binc 20")
        depths = multipv_depths(before, 4)
        if move not in [r[1] for r in depths[max(depths)]]:
            raise SessionError("Elo %d: %s not among the lines %r" % (elo, move, depths[max(depths)]))
    e.send("setoption name UCI_LimitStrength value false")
    e.send("position fen " + START_FEN)
    _, before = s.go_legal(e, START_FEN, [], "go depth 4")
    if not iteration_lines(before):
        raise SessionError("full strength again: %r" % before)


@case
def mate_search(s):
    e = s.engine()
    for fen, n, want in ((MATE_IN_ONE, 1, "a1a8"), (MATE_IN_TWO, 2, "d5f6")):
        e.send("position fen " + fen)
        move, before = s.go_legal(e, fen, [], "go mate %d" % n)
        if move != want or score_of(before) != ("mate", n):
            raise SessionError("go mate %d: %s with %r" % (n, move, score_of(before)))


@case
def position_during_search(s):
    e = s.engine()
    e.send("position startpos")
    e.send("go infinite")
    time.sleep(0.5)
    later = knight_game(1200)  # rewrites the whole game history
    e.send("position startpos moves " + " ".join(later))
    e.expect(lambda l: l.startswith("info string Userkommando"), "echo")
    time.sleep(0.5)
    e.send("stop")
    move, _ = e.bestmove()
    s.legal(move)  # the running search kept its own position
    s.same_position(e, None, later)  # the new one is kept for the next go
    s.go_legal(e, None, later, "go depth 3")


@case
def bench_command(s):
    out, _ = run_bench([s.exe, "bench"])
    lines = out.splitlines()
    if len(lines) != 2 or not lines[0].startswith("Nodes searched: ") \
            or not lines[1].startswith("Nodes/second: "):
        raise SessionError("borvik bench: %r" % out)
    nodes = int(lines[0].split()[-1])
    bench = os.environ.get("BENCH_SEARCH")
    if bench:
        ref, _ = run_bench([bench])
        if "Bench: %d" % nodes not in ref.splitlines():
            raise SessionError("borvik bench %d differs from bench_search %r"
                               % (nodes, ref.splitlines()[-1:]))
    e = s.engine()
    e.send("bench")
    line, _ = e.expect(lambda l: l.startswith("Nodes searched: "), "bench", 900)
    if int(line.split()[-1]) != nodes:
        raise SessionError("console bench %r differs from %d" % (line, nodes))
    e.expect(lambda l: l.startswith("Nodes/second: "), "speed")
    e.send("position startpos")
    s.go_legal(e, None, [], "go depth 4")  # the engine goes on as before



@case
def run_script(s):
    """scripts/run.sh --processes 2 builds the MPI engine and runs it on two processes."""
    script = os.environ["RUN_SH"]
    os.makedirs(os.path.join(s.dir, "Error"), exist_ok=True)
    e = Engine([script, "--processes", "2"], cwd=s.dir)
    s.engines.append(e)
    e.send("uci")
    e.expect(lambda l: l == "uciok", "uciok", 1200)  # the first start builds
    e.send("isready")
    e.expect(lambda l: l == "readyok", "readyok")
    e.send("position startpos moves e2e4")
    s.go_legal(e, None, ["e2e4"], "go depth 5")
    e.send("quit")
    if e.wait_exit(120) != 0:
        raise SessionError("run.sh --processes 2 did not end cleanly")
    logs = sorted(os.listdir(os.path.join(s.dir, "Error")))
    if logs != ["SFehler0", "SFehler1"]:
        raise SessionError("processes that logged: %r" % logs)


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
