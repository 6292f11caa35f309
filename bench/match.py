#!/usr/bin/env python3
"""Matches between two UCI engines with a real clock, judged by an independent arbiter.

  bench/match.py --engine1 CMD --engine2 CMD [--name1 N] [--name2 N]
                 [--option1 Name=Value ...] [--option2 Name=Value ...]
                 [--tc 10+0.1] [--games N] [--concurrency K|auto] [--openings FILE]
                 [--sprt E0,E1 [--alpha 0.05] [--beta 0.05]] [--status-every GAMES]
                 [--pgn FILE] [--seed S] [--margin-ms 50] [--restart]
                 [--adjudicate-draw MOVES:CP] [--resign MOVES:CP] [--arbiter CMD]
                 [--chess960]

Each CMD is a whole command line, split like a shell would split it, so that
"mpirun -np 4 build/mpi/borvik" works as well as a plain path. --optionN sends
"setoption name Name value Value" to engine N after "uci" (e.g. Stockfish's
"Skill Level=6").

Games come in pairs: each opening is played once with each engine as White. The openings
are the lines of --openings FILE: a FEN or EPD per line, or a move list from the start
position in coordinate notation (e2e4 e7e5) or in SAN with or without move numbers
(1. e4 e5 2. Nf3); lines starting with "#" or "[" are skipped. By default FILE is the book
next to this script, openings.txt: some 900 ECO lines of 6 to 16 plies whose end an oracle
engine scores as balanced (bench/make_book.py builds it); "--openings builtin" plays the
51 short lines of well-known openings written below instead. Their order is shuffled with
--seed. --chess960 plays Chess960: both engines and the arbiter get UCI_Chess960,
castling is the king taking its own rook, and the openings must be FENs given by --openings
(Chess960 start positions, X-FEN or Shredder-FEN castling fields).

The clock is wall-clock time per side: base seconds plus an increment per move, told to
the engines as wtime/btime/winc/binc. Thinking time is measured from sending "go" to
reading "bestmove". A move whose thinking time exceeds the side's remaining time by more
than --margin-ms (default 50 ms: pipe and scheduling latency on a busy machine) loses on
time, as does an engine that stays silent past its clock.

Every move is judged by an arbiter process (Debian's Stockfish, one per game slot, never
asked to search): "go perft 1" lists the legal moves and "d" gives the FEN and the checkers.
An illegal move, a missing or empty bestmove, or an engine that ends or breaks its pipe
loses the game. Checkmate and stalemate come from the arbiter's move list; draws by
threefold repetition (positions compared by placement, side to move, castling and en
passant fields), the fifty-move rule and insufficient material are detected here.
Adjudication is off unless asked for: --adjudicate-draw MOVES:CP ends a game as a draw
after move 30 once both engines have reported |score| <= CP for MOVES moves each in a row;
--resign MOVES:CP gives a game to a side once, for MOVES moves of each in a row, the loser
reported <= -CP and the winner >= CP.

Engines are started once per game slot and reused for its games (ucinewgame and isready
before each game) unless --restart asks for fresh processes per game; an engine that lost by
a fault or on time is always restarted. Each engine runs in its own process group, and all
groups are killed at the end, on errors and on Ctrl-C, so no process is left behind.

Output: one line per finished game, a status line every --status-every games (W-D-L,
the pentanomial counts of the finished pairs, Elo with its 95 % interval and, with --sprt,
the log-likelihood ratio and its bounds), then the result from engine1's view: W-D-L,
score, the pair counts, the Elo difference with its 95 % interval from the pairs (logistic
model; the standard error from the variance between pair scores) and from the single games
(the variance over wins, draws and losses), and the games lost on time and by illegal
moves or crashes by each side. The last lines are ready for a commit message:
"Elo: X ± Y, games N" (from the pairs) and, with --sprt, "SPRT [E0,E1]: LLR L (LO, HI),
H1 accepted | H0 accepted | no decision". --pgn writes every game with its result and the
reason it ended, and after each move played (not the opening's) the mover's last reported
score and its thinking time.

Sequential test: --sprt E0,E1 tests H0 "engine1 is E0 Elo stronger" against H1 "E1 Elo
stronger" (logistic Elo, e.g. 0,5 for a change that should gain) with error rates --alpha
and --beta (0.05 each by default). After every finished pair the generalised
log-likelihood ratio of the pentanomial counts is compared with log(beta / (1 - alpha))
and log((1 - beta) / alpha); the match stops at the first crossing (games still being
played are dropped) or after --games games (default 20000 with --sprt), whichever comes
first. bench/match_stats.py holds the statistics.

--concurrency K plays K games at once; "auto" (the default) takes the usable CPUs minus the
current load average (at least 1). Each game slot runs one engine at a time, so an engine
that uses several cores itself (mpirun -np 4 ...) wants a smaller K.

Openings are read when a pair first needs them (the first one at the start, so that a file
in a wrong format fails at once), so a big book costs nothing at start; a line the arbiter
rejects later is reported and its pair is dropped.
"""

import argparse
import math
import os
import random
import re
import select
import shlex
import signal
import subprocess
import sys
import threading
import time

import match_stats

START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
ARBITER = "/usr/games/stockfish"
UCI_WAIT = 60.0      # seconds for uciok / readyok on a loaded machine
STOP_WAIT = 1.0      # seconds an engine gets to answer "stop" after its clock ran out
MATE_SCORE = 100000  # centipawn stand-in for "score mate N"
DEFAULT_BOOK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "openings.txt")

# Short lines from well-known openings (ECO families A-E), each leaving a playable position.
OPENINGS = [
    "e4 e5 Nf3 Nc6 Bb5 a6",            # Ruy Lopez
    "e4 e5 Nf3 Nc6 Bb5 Nf6",           # Ruy Lopez, Berlin
    "e4 e5 Nf3 Nc6 Bc4 Bc5",           # Italian
    "e4 e5 Nf3 Nc6 Bc4 Nf6",           # Two Knights
    "e4 e5 Nf3 Nc6 d4 exd4",           # Scotch
    "e4 e5 Nf3 Nc6 Nc3 Nf6",           # Four Knights
    "e4 e5 Nf3 Nf6 Nxe5 d6",           # Petroff
    "e4 e5 Nf3 d6 d4 Nf6",             # Philidor
    "e4 e5 Nc3 Nf6 f4 d5",             # Vienna
    "e4 e5 Bc4 Nf6 d3 c6",             # Bishop's Opening
    "e4 c5 Nf3 d6 d4 cxd4 Nxd4 Nf6",   # Sicilian, open
    "e4 c5 Nf3 Nc6 d4 cxd4 Nxd4 Nf6",  # Sicilian, classical
    "e4 c5 Nf3 e6 d4 cxd4 Nxd4 a6",    # Sicilian, Kan
    "e4 c5 Nf3 g6 d4 cxd4 Nxd4 Nc6",   # Sicilian, accelerated dragon
    "e4 c5 Nf3 d6 Bb5+ Bd7 Bxd7+ Qxd7",  # Sicilian, Moscow
    "e4 c5 Nc3 Nc6 g3 g6",             # Sicilian, closed
    "e4 c5 c3 Nf6 e5 Nd5",             # Sicilian, Alapin
    "e4 e6 d4 d5 Nc3 Bb4",             # French, Winawer
    "e4 e6 d4 d5 Nd2 Nf6",             # French, Tarrasch
    "e4 e6 d4 d5 e5 c5",               # French, advance
    "e4 e6 d3 d5 Nd2 Nf6",             # King's Indian Attack
    "e4 c6 d4 d5 Nc3 dxe4 Nxe4 Bf5",   # Caro-Kann, classical
    "e4 c6 d4 d5 e5 Bf5",              # Caro-Kann, advance
    "e4 d6 d4 Nf6 Nc3 g6",             # Pirc
    "e4 g6 d4 Bg7 Nc3 d6",             # Modern
    "e4 d5 exd5 Qxd5 Nc3 Qa5",         # Scandinavian
    "e4 Nf6 e5 Nd5 d4 d6",             # Alekhine
    "d4 d5 c4 e6 Nc3 Nf6 Bg5 Be7",     # Queen's Gambit Declined
    "d4 d5 c4 c6 Nf3 Nf6 Nc3 dxc4",    # Slav
    "d4 d5 c4 dxc4 Nf3 Nf6 e3 e6",     # Queen's Gambit Accepted
    "d4 Nf6 c4 e6 Nf3 d5 Nc3 c6",      # Semi-Slav
    "d4 d5 Nf3 Nf6 Bf4 e6",            # London
    "d4 Nf6 c4 e6 g3 d5 Bg2 Be7",      # Catalan
    "d4 Nf6 c4 e6 Nc3 Bb4 e3 O-O",     # Nimzo-Indian
    "d4 Nf6 c4 e6 Nf3 b6 g3 Bb7",      # Queen's Indian
    "d4 Nf6 c4 e6 Nf3 Bb4+ Bd2 Be7",   # Bogo-Indian
    "d4 Nf6 c4 g6 Nc3 Bg7 e4 d6",      # King's Indian
    "d4 Nf6 c4 g6 Nc3 d5 cxd5 Nxd5",   # Gruenfeld
    "d4 Nf6 c4 c5 d5 e6 Nc3 exd5",     # Benoni
    "d4 Nf6 Nf3 e6 Bg5 c5",            # Torre
    "d4 f5 g3 Nf6 Bg2 e6",             # Dutch
    "d4 e6 c4 Bb4+ Bd2 Qe7",           # Keres defence
    "c4 e5 Nc3 Nf6 Nf3 Nc6",           # English, four knights
    "c4 c5 Nc3 Nc6 g3 g6 Bg2 Bg7",     # English, symmetrical
    "c4 Nf6 Nc3 e6 e4 d5",             # English, Mikenas
    "c4 e6 Nc3 d5 d4 Nf6",             # English into QGD
    "Nf3 d5 g3 Nf6 Bg2 e6 O-O Be7",    # Reti, King's Indian Attack
    "Nf3 Nf6 c4 b6 g3 Bb7 Bg2 e6",     # Reti, double fianchetto
    "Nf3 d5 c4 e6 g3 Nf6",             # Reti
    "g3 d5 Bg2 Nf6 Nf3 c6",            # King's fianchetto
    "b3 e5 Bb2 Nc6 e3 d5",             # Larsen
]

FILES = "abcdefgh"
UCI_MOVE = re.compile(r"^[a-h][1-8][a-h][1-8][qrbn]?$")

# --- process bookkeeping: every engine group is known here and killed at the end -------

_live = set()
_live_lock = threading.Lock()
_closing = [False]  # set once the match ends: no new process may start after that


def _kill_group(proc):
    """Ends the process and everything it started (it leads its own process group)."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(proc.pid, sig)
        except (ProcessLookupError, PermissionError):
            break
        try:
            proc.wait(0.5 if sig == signal.SIGTERM else 5)
            # The leader is gone; members of its group may linger, so the next signal goes too.
        except subprocess.TimeoutExpired:
            pass
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        pass


def kill_all():
    with _live_lock:
        _closing[0] = True
        procs = list(_live)
        _live.clear()
    for p in procs:
        _kill_group(p)


class EngineDied(Exception):
    pass


class Process:
    """A child on pipes: lines in, lines out, without their line ends. It leads its own
    process group (an engine started by a launcher such as mpirun takes its processes along
    when it is ended), and every live one is known to kill_all. Standard error goes to
    `stderr` (discarded unless given). EngineDied when the child closes its input or ends."""

    strip_cr = True  # a line's "\r" (from engines that end lines with CR LF) is dropped

    def __init__(self, argv, cwd=None, stderr=subprocess.DEVNULL):
        self.argv = argv
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=stderr, cwd=cwd, bufsize=0,
                                     start_new_session=True)
        with _live_lock:
            closing = _closing[0]
            if not closing:
                _live.add(self.proc)
        if closing:
            _kill_group(self.proc)
            raise EngineDied("the match is ending")
        self.buf = b""

    def send(self, line, end="\n"):
        self.send_raw((line + end).encode("latin-1"))

    def send_raw(self, data):
        try:
            self.proc.stdin.write(data)
            self.proc.stdin.flush()
        except (BrokenPipeError, OSError):
            raise EngineDied("engine closed its input")

    def readline(self, timeout):
        """The next line; None when none came within `timeout` seconds; EngineDied at EOF."""
        deadline = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while b"\n" not in self.buf:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([fd], [], [], left)
            if not ready:
                return None
            chunk = os.read(fd, 65536)
            if not chunk:
                raise EngineDied("engine ended (status %s)" % self.proc.poll())
            self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        text = line.decode("latin-1")
        return text.rstrip("\r") if self.strip_cr else text

    def expect_word(self, word, timeout):
        """Reads until a line whose first word is `word`; returns it, or None on time-out."""
        deadline = time.monotonic() + timeout
        while True:
            line = self.readline(max(0.0, deadline - time.monotonic()))
            if line is None:
                return None
            if line.split()[:1] == [word]:
                return line

    def kill(self):
        """Ends the child's whole process group (SIGTERM, then SIGKILL), without a word."""
        _kill_group(self.proc)
        with _live_lock:
            _live.discard(self.proc)

    def close(self):
        """"quit", two seconds to end, then the process group is ended."""
        if self.proc.poll() is None:
            try:
                self.send("quit")
                self.proc.wait(2)
            except (EngineDied, OSError, subprocess.TimeoutExpired):
                pass  # a subclass may report a closed pipe as OSError
        self.kill()
        for f in (self.proc.stdin, self.proc.stdout):
            try:
                f.close()
            except OSError:
                pass


# --- the arbiter: legal moves and state from an independent move generator ----------

class Position:
    """What the arbiter says about one position."""

    def __init__(self, fen, in_check, legal):
        self.fen = fen
        self.in_check = in_check
        self.legal = legal  # list of coordinate moves
        f = fen.split()
        self.placement, self.side = f[0], f[1]
        self.key = " ".join(f[:4])
        self.halfmoves = int(f[4]) if len(f) > 4 else 0
        self.fullmove = int(f[5]) if len(f) > 5 else 1
        self.board = {}
        for r, row in enumerate(self.placement.split("/")):
            c = 0
            for ch in row:
                if ch.isdigit():
                    c += int(ch)
                else:
                    self.board[FILES[c] + str(8 - r)] = ch
                    c += 1


class Arbiter:
    def __init__(self, argv, chess960=False):
        self.argv, self.chess960 = argv, chess960
        self._start()

    def _start(self):
        self.p = Process(self.argv)
        self.p.send("uci")
        if self.p.expect_word("uciok", UCI_WAIT) is None:
            raise RuntimeError("arbiter gave no uciok")
        if self.chess960:
            self.p.send("setoption name UCI_Chess960 value true")

    def restart(self):
        self.p.close()
        self._start()

    def query(self, fen, moves=()):
        cmd = "position fen " + fen + (" moves " + " ".join(moves) if moves else "")
        self.p.send(cmd)
        self.p.send("d")
        line = self.p.expect_word("Fen:", UCI_WAIT)
        checkers = self.p.expect_word("Checkers:", UCI_WAIT)
        if line is None or checkers is None:
            raise RuntimeError("arbiter silent")
        new_fen = line[4:].strip()
        in_check = checkers[len("Checkers:"):].strip() != ""
        self.p.send("go perft 1")
        legal = []
        while True:
            out = self.p.readline(UCI_WAIT)
            if out is None:
                raise RuntimeError("arbiter silent")
            if out.startswith("Nodes searched"):
                break
            head, sep, _ = out.partition(":")
            if sep and UCI_MOVE.match(head.strip()):
                legal.append(head.strip())
        return Position(new_fen, in_check, legal)

    def close(self):
        self.p.close()


def san(pos, move, after=None):
    """Standard algebraic notation of `move` (legal in `pos`); the check or mate sign needs
    `after`, the position the move leads to."""
    frm, to, promo = move[:2], move[2:4], move[4:]
    piece = pos.board[frm].upper()
    own_rook = pos.board.get(to) == ("R" if pos.board[frm].isupper() else "r")
    if piece == "K" and own_rook:  # Chess960: the king takes its own rook
        text = "O-O" if to[0] > frm[0] else "O-O-O"
    elif piece == "K" and abs(FILES.index(frm[0]) - FILES.index(to[0])) == 2:
        text = "O-O" if to[0] == "g" else "O-O-O"
    elif piece == "P":
        text = (frm[0] + "x" + to) if frm[0] != to[0] else to
        if promo:
            text += "=" + promo.upper()
    else:
        rivals = [m[:2] for m in pos.legal
                  if m[2:4] == to and m[:2] != frm and pos.board[m[:2]].upper() == piece]
        dis = ""
        if rivals:
            if all(r[0] != frm[0] for r in rivals):
                dis = frm[0]
            elif all(r[1] != frm[1] for r in rivals):
                dis = frm[1]
            else:
                dis = frm
        text = piece + dis + ("x" if to in pos.board else "") + to
    if after is not None and after.in_check:
        text += "#" if not after.legal else "+"
    return text


def insufficient_material(pos):
    """No sequence of legal moves can mate: bare kings, a single minor piece, or bishops
    (of either side) all on squares of one colour."""
    others = [(sq, p) for sq, p in pos.board.items() if p.upper() != "K"]
    if not others:
        return True
    if len(others) == 1 and others[0][1].upper() in "NB":
        return True
    if all(p.upper() == "B" for _, p in others):
        colours = {(FILES.index(sq[0]) + int(sq[1])) % 2 for sq, _ in others}
        return len(colours) == 1
    return False


def bare_king(pos, colour):
    """True when side `colour` ('w' or 'b') has only its king."""
    return all(p.upper() == "K" for p in pos.board.values()
               if p.isupper() == (colour == "w"))


# --- openings ---------------------------------------------------------------------

class Opening:
    def __init__(self, text, fen, moves):
        self.text, self.fen, self.moves = text, fen, moves


def check_fen(fen, chess960=False):
    """Raises ValueError unless `fen` is a position the arbiter can be given safely: eight
    ranks of eight squares, one king a side, no pawn on the first or last rank, castling
    rights that match the king and rook squares, an en passant square on the right rank."""
    f = fen.split()
    rows = f[0].split("/")
    if len(rows) != 8:
        raise ValueError("FEN needs eight ranks: %r" % fen)
    board = {}
    for r, row in enumerate(rows):
        c = 0
        for ch in row:
            if ch in "12345678":
                c += int(ch)
            elif ch in "pnbrqkPNBRQK":
                if c < 8:
                    board[FILES[c] + str(8 - r)] = ch
                c += 1
            else:
                raise ValueError("bad piece %r in FEN %r" % (ch, fen))
        if c != 8:
            raise ValueError("rank %d of FEN %r has %d squares" % (8 - r, fen, c))
    pieces = list(board.values())
    if pieces.count("K") != 1 or pieces.count("k") != 1:
        raise ValueError("FEN needs one king a side: %r" % fen)
    if any(p in "pP" and sq[1] in "18" for sq, p in board.items()):
        raise ValueError("pawn on the first or last rank: %r" % fen)
    if f[1] not in ("w", "b"):
        raise ValueError("side to move must be w or b: %r" % fen)
    need = {"K": ("e1", "K", "h1", "R"), "Q": ("e1", "K", "a1", "R"),
            "k": ("e8", "k", "h8", "r"), "q": ("e8", "k", "a8", "r")}
    if f[2] != "-" and not chess960:  # Chess960 rights: the arbiter reads them
        if len(set(f[2])) != len(f[2]) or any(ch not in need for ch in f[2]):
            raise ValueError("bad castling field: %r" % fen)
        for ch in f[2]:
            ksq, king, rsq, rook = need[ch]
            if board.get(ksq) != king or board.get(rsq) != rook:
                raise ValueError("castling right %s without king and rook at home: %r"
                                 % (ch, fen))
    if f[3] != "-" and not re.match("^[a-h]%s$" % ("6" if f[1] == "w" else "3"), f[3]):
        raise ValueError("bad en passant field: %r" % fen)


def parse_opening(arbiter, text):
    """An Opening from a FEN/EPD line or a move list (coordinate or SAN); ValueError if
    the arbiter finds it illegal."""
    fields = text.split()
    if "/" in fields[0]:
        if len(fields) < 4:
            raise ValueError("FEN needs at least four fields: %r" % text)
        counters = fields[4:6] if len(fields) >= 6 and all(
            f.isdigit() for f in fields[4:6]) else ["0", "1"]
        fen = " ".join(fields[:4] + counters)
        check_fen(fen, arbiter.chess960)
        pos = arbiter.query(fen)
        if not pos.legal:
            raise ValueError("opening position has no legal move: %r" % text)
        return Opening(text, fen, [])
    pos = arbiter.query(START_FEN)
    moves = []
    for tok in fields:
        tok = re.sub(r"^\d+\.+", "", tok)
        if not tok or tok in ("1-0", "0-1", "1/2-1/2", "*"):
            continue
        if UCI_MOVE.match(tok) and tok in pos.legal:
            move = tok
        else:
            want = tok.rstrip("+#!?")
            move = None
            for m in pos.legal:
                if san(pos, m) == want:
                    move = m
                    break
            if move is None:
                raise ValueError("illegal move %r in opening %r" % (tok, text))
        moves.append(move)
        pos = arbiter.query(pos.fen, [move])
        if not pos.legal:
            raise ValueError("opening ends the game: %r" % text)
    return Opening(text, START_FEN, moves)


def read_openings(path):
    with open(path) as f:
        return [line.strip() for line in f
                if line.strip() and not line.lstrip().startswith(("#", "["))]


# --- engines ----------------------------------------------------------------------

class Player:
    """One UCI engine taking part in the match, restarted whenever it misbehaved."""

    def __init__(self, name, argv, options):
        self.name, self.argv, self.options = name, argv, options
        self.p = None

    def start(self):
        self.p = Process(self.argv)
        self.p.send("uci")
        if self.p.expect_word("uciok", UCI_WAIT) is None:
            raise EngineDied("no uciok")
        for name, value in self.options:
            self.p.send("setoption name %s value %s" % (name, value))

    def new_game(self):
        if self.p is None or self.p.proc.poll() is not None:
            self.stop()
            self.start()
        self.p.send("ucinewgame")
        self.p.send("isready")
        if self.p.expect_word("readyok", UCI_WAIT) is None:
            raise EngineDied("no readyok")

    def think(self, fen, moves, go, limit):
        """Sends the position and `go`; returns (move or None, seconds used, last score in
        centipawns or None). None as move: no bestmove within `limit` seconds."""
        self.p.send("position fen " + fen + (" moves " + " ".join(moves) if moves else ""))
        score = None
        t0 = time.monotonic()
        self.p.send(go)
        while True:
            left = limit - (time.monotonic() - t0)
            line = self.p.readline(max(0.0, left))
            if line is None:
                return None, time.monotonic() - t0, score
            words = line.split()
            if not words:
                continue
            if words[0] == "bestmove":
                used = time.monotonic() - t0
                return (words[1] if len(words) > 1 else ""), used, score
            if words[0] == "info" and "score" in words:
                i = words.index("score")
                try:
                    kind, value = words[i + 1], int(words[i + 2])
                except (IndexError, ValueError):
                    continue
                if kind == "cp":
                    score = value
                elif kind == "mate":
                    score = MATE_SCORE if value > 0 else -MATE_SCORE

    def abandon_search(self):
        """After a time-out: asks for the move, and restarts the engine if none comes."""
        try:
            self.p.send("stop")
            if self.p.expect_word("bestmove", STOP_WAIT) is not None:
                return
        except EngineDied:
            pass
        self.stop()

    def stop(self):
        if self.p is not None:
            self.p.close()
            self.p = None


# --- one game -----------------------------------------------------------------------

class Game:
    def __init__(self, number, pair, opening, white, black):
        self.number, self.pair = number, pair
        self.opening = opening  # an Opening, or its text until the game's slot reads it
        self.white, self.black = white, black  # engine indices 0/1
        self.result = "*"      # "1-0", "0-1", "1/2-1/2" or "*" (aborted)
        self.reason = ""       # human-readable
        self.termination = ""  # PGN Termination tag
        self.fault = None      # (engine index, "time" | "illegal" | "crash") of the loser
        self.sans = []
        self.notes = []        # per move: "" for opening moves, else score and thinking time
        self.plies = 0


def play_game(game, players, arbiter, args):
    """Plays `game` to its end; players[i] is engine i; fills in the game's result."""
    base, inc = args.tc
    margin = args.margin_ms / 1000.0
    clock = [base, base]  # white, black, seconds
    seats = [game.white, game.black]
    scores = [[], []]     # per seat: reported scores, mover's view
    fen = game.opening.fen
    moves = []
    pos = arbiter.query(fen)
    seen = {}

    def finish(result, reason, termination, fault=None):
        game.result, game.reason, game.termination, game.fault = \
            result, reason, termination, fault
        game.plies = len(moves)

    for m in game.opening.moves:
        after = arbiter.query(pos.fen, [m])
        game.sans.append(san(pos, m, after))
        game.notes.append("")
        moves.append(m)
        seen[pos.key] = seen.get(pos.key, 0) + 1
        pos = after

    for idx in (0, 1):
        try:
            players[idx].new_game()
        except EngineDied as err:
            players[idx].stop()
            seat = seats.index(idx)
            finish("0-1" if seat == 0 else "1-0",
                   "%s failed to start a game: %s" % (players[idx].name, err),
                   "rules infraction", (idx, "crash"))
            return

    while True:
        seen[pos.key] = seen.get(pos.key, 0) + 1
        mover = 0 if pos.side == "w" else 1
        colour = ("White", "Black")[mover]
        win_other = "0-1" if mover == 0 else "1-0"
        if not pos.legal:
            if pos.in_check:
                finish(win_other, "%s mates" % ("Black", "White")[mover], "normal")
            else:
                finish("1/2-1/2", "stalemate", "normal")
            return
        if seen[pos.key] >= 3:
            finish("1/2-1/2", "threefold repetition", "normal")
            return
        if pos.halfmoves >= 100:
            finish("1/2-1/2", "fifty-move rule", "normal")
            return
        if insufficient_material(pos):
            finish("1/2-1/2", "insufficient material", "normal")
            return
        verdict = adjudicate(scores, pos, args)
        if verdict:
            result, reason = verdict
            finish(result, reason, "adjudication")
            return

        idx = seats[mover]
        player = players[idx]
        # A side that used part of the margin may be a little below zero; engines are
        # told at least 1 ms, since some treat zero or a negative time as no clock at all.
        go = "go wtime %d btime %d winc %d binc %d" % (
            max(1, int(clock[0] * 1000)), max(1, int(clock[1] * 1000)),
            int(inc * 1000), int(inc * 1000))
        try:
            move, used, score = player.think(fen, moves, go, clock[mover] + margin)
        except EngineDied as err:
            player.stop()
            finish(win_other, "%s (%s) crashed: %s" % (player.name, colour, err),
                   "rules infraction", (idx, "crash"))
            return
        if move is None or used > clock[mover] + margin:
            if move is None:
                player.abandon_search()
            other = "b" if mover == 0 else "w"
            if bare_king(pos, other):
                finish("1/2-1/2", "%s (%s) loses on time, opponent cannot mate"
                       % (player.name, colour), "time forfeit", (idx, "time"))
            else:
                finish(win_other, "%s (%s) loses on time (%.0f ms used, %.0f ms left)"
                       % (player.name, colour, used * 1000, clock[mover] * 1000),
                       "time forfeit", (idx, "time"))
            return
        if move not in pos.legal:
            player.stop()
            finish(win_other, "%s (%s) plays an illegal move %r"
                   % (player.name, colour, move), "rules infraction", (idx, "illegal"))
            return
        clock[mover] = clock[mover] - used + inc
        scores[mover].append(score)
        after = arbiter.query(pos.fen, [move])
        game.sans.append(san(pos, move, after))
        game.notes.append("%s %.3fs" % (
            "?" if score is None else "%+.2f" % (score / 100.0) if abs(score) < MATE_SCORE
            else ("+M" if score > 0 else "-M"), used))
        moves.append(move)
        pos = after


def adjudicate(scores, pos, args):
    """(result, reason) when both engines' scores settle the game, else None."""
    if args.adjudicate_draw and pos.fullmove > 30:
        n, cp = args.adjudicate_draw
        if all(len(s) >= n and all(x is not None and abs(x) <= cp for x in s[-n:])
               for s in scores):
            return "1/2-1/2", "draw adjudicated on both engines' scores"
    if args.resign:
        n, cp = args.resign
        if all(len(s) >= n and None not in s[-n:] for s in scores):
            for loser in (0, 1):
                if all(x <= -cp for x in scores[loser][-n:]) and \
                        all(x >= cp for x in scores[1 - loser][-n:]):
                    return ("0-1" if loser == 0 else "1-0",
                            "%s resigns on both engines' scores" % ("White", "Black")[loser])
    return None


# --- results ------------------------------------------------------------------------

def elo(score):
    return -400.0 * math.log10(1.0 / score - 1.0) or 0.0  # no "-0.0" at an even score


def elo_interval(w, d, l):
    """(elo, lower, upper) of engine1 from its wins, draws and losses; the bounds come from
    the score's 95 % interval (mean result +- 1.96 standard deviations of the mean).
    Infinite values where the score or a bound is 0 or 1."""
    n = w + d + l
    if n == 0:
        return None
    s = (w + 0.5 * d) / n
    var = (w * (1 - s) ** 2 + d * (0.5 - s) ** 2 + l * s ** 2) / n
    sd = math.sqrt(var / n)

    def e(x):
        if x <= 0:
            return -math.inf
        if x >= 1:
            return math.inf
        return elo(x)
    return e(s), e(s - 1.96 * sd), e(s + 1.96 * sd)


def format_elo(w, d, l, label="Elo"):
    est = elo_interval(w, d, l)
    if est is None:
        return "%s: n/a" % label
    value, lo, hi = est
    if math.isinf(value):
        n = w + d + l
        bound = elo(0.025 ** (1.0 / n)) if n else math.inf  # one-sided 97.5 % bound
        return ("%s: %s (all games %s; 95 %% bound %s%+.0f)"
                % (label, "+inf" if value > 0 else "-inf", "won" if value > 0 else "lost",
                   ">" if value > 0 else "<", bound if value > 0 else -bound))
    return "%s: %s" % (label, format_interval(value, lo, hi))


def signed(x):
    return ("+inf" if x > 0 else "-inf") if math.isinf(x) else "%+.1f" % x


def format_interval(value, lo, hi):
    if math.isinf(lo) or math.isinf(hi):
        return "%s (95 %%: %s .. %s)" % (signed(value), signed(lo), signed(hi))
    return "%+.1f +/- %.1f (95 %%: %+.1f .. %+.1f)" % (value, (hi - lo) / 2, lo, hi)


def short_elo(counts):
    """"X ± Y" from pentanomial counts, or the one-sided form when a bound is infinite."""
    value, lo, hi = match_stats.elo_interval(counts)
    if math.isinf(value):
        return "+inf" if value > 0 else "-inf"
    if math.isinf(lo) or math.isinf(hi):
        return "%s (95 %%: %s .. %s)" % (signed(value), signed(lo), signed(hi))
    return "%+.1f \u00b1 %.1f" % (value, (hi - lo) / 2)


class Sprt:
    """The sequential test's settings and its verdict once a bound was crossed."""

    def __init__(self, elo0, elo1, alpha, beta):
        self.elo0, self.elo1 = elo0, elo1
        self.bounds = match_stats.sprt_bounds(alpha, beta)
        self.decided = None  # (verdict, LLR, games) at the first crossing

    def llr(self, counts):
        return match_stats.llr(counts, self.elo0, self.elo1)

    def text(self, counts):
        value = self.llr(counts)
        return "LLR %.2f (%.2f, %.2f)" % (value, self.bounds[0], self.bounds[1])

    def check(self, counts, games):
        """Records the verdict when the counts crossed a bound; True then."""
        value = self.llr(counts)
        verdict = match_stats.sprt_verdict(value, self.bounds)
        if verdict != "no decision" and self.decided is None:
            self.decided = (verdict, value, games)
        return self.decided is not None

    def summary(self, counts):
        value = self.llr(counts)
        return "SPRT [%g,%g]: LLR %.2f (%.2f, %.2f), %s" % (
            self.elo0, self.elo1, value, self.bounds[0], self.bounds[1],
            match_stats.sprt_verdict(value, self.bounds))


def pgn_text(game, names, args):
    head = [
        ("Event", args.event), ("Site", os.uname().nodename),
        ("Date", time.strftime("%Y.%m.%d")), ("Round", str(game.number)),
        ("White", names[game.white]), ("Black", names[game.black]),
        ("Result", game.result),
        ("TimeControl", "%g+%g" % args.tc),
        ("Termination", game.termination or "unterminated"),
        ("PlyCount", str(len(game.sans))),
    ]
    if args.chess960:
        head.append(("Variant", "Chess960"))
    if game.opening.fen != START_FEN:
        head += [("SetUp", "1"), ("FEN", game.opening.fen)]
    out = ['[%s "%s"]' % (k, v.replace("\\", "\\\\").replace('"', '\\"')) for k, v in head]
    fields = game.opening.fen.split()
    number, black = int(fields[5]), fields[1] == "b"
    words = []
    for san_move, note in zip(game.sans, game.notes):
        if not black:
            words.append("%d." % number)
        elif not words:
            words.append("%d..." % number)
        words.append(san_move)
        if note:
            words.append("{%s}" % note)
        if black:
            number += 1
        black = not black
    words.append("{%s}" % game.reason.replace("}", ")"))
    words.append(game.result)
    lines, cur = [], ""
    for w in words:
        if cur and len(cur) + 1 + len(w) > 79:
            lines.append(cur)
            cur = w
        else:
            cur = (cur + " " + w) if cur else w
    lines.append(cur)
    return "\n".join(out) + "\n\n" + "\n".join(lines) + "\n\n"


class Tally:
    def __init__(self):
        self.w = self.d = self.l = 0
        self.faults = {(i, k): 0 for i in (0, 1) for k in ("time", "illegal", "crash")}
        self.aborted = 0
        self.pairs = match_stats.PairTally()

    def add(self, game):
        """Counts a finished game; True when it completed a pair."""
        if game.result == "*":
            self.aborted += 1
            return self.pairs.add(game.pair, None)
        if game.fault:
            self.faults[game.fault] += 1
        if game.result == "1/2-1/2":
            self.d += 1
            points = 0.5
        elif (game.result == "1-0") == (game.white == 0):
            self.w += 1
            points = 1.0
        else:
            self.l += 1
            points = 0.0
        return self.pairs.add(game.pair, points)

    def games(self):
        return self.w + self.d + self.l

    def status(self, sprt):
        counts = self.pairs.counts
        text = "Status: %d games, W-D-L %d-%d-%d, pairs %s, Elo %s" % (
            self.games(), self.w, self.d, self.l, "-".join(map(str, counts)),
            short_elo(counts) if sum(counts) else "n/a")
        if sprt:
            text += ", " + sprt.text(counts)
        return text

    def summary(self, names, sprt=None):
        n = self.games()
        score = 100.0 * (self.w + 0.5 * self.d) / n if n else 0.0
        counts = self.pairs.counts
        lines = [
            "Result %s vs %s: W-D-L %d-%d-%d (%d games), score %.1f %%"
            % (names[0], names[1], self.w, self.d, self.l, n, score),
            "Pairs scoring 0, 1/2, 1, 3/2, 2: %s (%d pairs)"
            % (" ".join(map(str, counts)), sum(counts)),
        ]
        if sum(counts):
            lines.append("Elo from pairs: " + format_interval(
                *match_stats.elo_interval(counts)))
        lines.append(format_elo(self.w, self.d, self.l, "Elo from games"))
        for i in (0, 1):
            lines.append("Faults %s: time %d, illegal %d, crash %d"
                         % (names[i], self.faults[(i, "time")], self.faults[(i, "illegal")],
                            self.faults[(i, "crash")]))
        if self.aborted:
            lines.append("Aborted games (arbiter failure or bad opening): %d" % self.aborted)
        if sprt and sprt.decided:
            verdict, value, games = sprt.decided
            lines.append("SPRT stopped after %d games: LLR %.2f, %s" % (games, value, verdict))
        if sum(counts):
            lines.append("Elo: %s, games %d" % (short_elo(counts), n))
        else:
            lines.append("Elo: n/a, games %d" % n)
        if sprt:
            lines.append(sprt.summary(counts))
        return "\n".join(lines)


# --- the match ----------------------------------------------------------------------

def parse_tc(text):
    base, _, inc = text.partition("+")
    try:
        return float(base), float(inc or 0)
    except ValueError:
        raise argparse.ArgumentTypeError("time control is BASE+INC in seconds, e.g. 10+0.1")


def parse_option(text):
    name, sep, value = text.partition("=")
    if not sep or not name.strip():
        raise argparse.ArgumentTypeError("option is Name=Value: %r" % text)
    return name.strip(), value.strip()


def parse_adjudication(text):
    try:
        moves, cp = text.split(":")
        return int(moves), int(cp)
    except ValueError:
        raise argparse.ArgumentTypeError("expected MOVES:CP, e.g. 8:10")


def parse_sprt(text):
    try:
        elo0, elo1 = (float(x) for x in text.split(","))
    except ValueError:
        raise argparse.ArgumentTypeError("expected ELO0,ELO1, e.g. 0,5")
    if not elo0 < elo1:
        raise argparse.ArgumentTypeError("ELO0 must be below ELO1: %r" % text)
    return elo0, elo1


def parse_probability(text):
    try:
        p = float(text)
    except ValueError:
        p = -1.0
    if not 0.0 < p < 0.5:
        raise argparse.ArgumentTypeError("expected an error rate between 0 and 0.5: %r" % text)
    return p


def auto_concurrency():
    """The usable CPUs minus the load average of the last minute, at least 1."""
    try:
        cpus = len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        cpus = os.cpu_count() or 1
    try:
        load = os.getloadavg()[0]
    except OSError:
        load = 0.0
    return max(1, int(cpus - load + 0.5))


def split_passthrough(argv):
    """A script's own arguments, and those after "--" that it hands to what it runs."""
    argv = list(argv)
    if "--" not in argv:
        return argv, []
    k = argv.index("--")
    return argv[:k], argv[k + 1:]


def doc_parser(doc):
    """An argument parser whose description is the first line of a script's docstring and
    whose epilog is the rest."""
    return argparse.ArgumentParser(description=doc.split("\n")[0],
                                   formatter_class=argparse.RawDescriptionHelpFormatter,
                                   epilog=doc.split("\n", 2)[2])


def parse_concurrency(text):
    if text == "auto":
        return text
    try:
        k = int(text)
    except ValueError:
        k = 0
    if k < 1:
        raise argparse.ArgumentTypeError("concurrency is a number of games (at least 1) or auto")
    return k


def default_name(cmd):
    argv = shlex.split(cmd)
    # The engine is the last word that names a file (mpirun -np 4 path/to/engine args ...).
    for word in reversed(argv):
        if os.path.sep in word or os.path.isfile(word):
            return os.path.basename(word)
    return os.path.basename(argv[0]) if argv else "engine"


class OpeningCache:
    """The openings of the pairs, each read once by the first game slot that needs it."""

    def __init__(self):
        self.lock = threading.Lock()
        self.read = {}  # text -> Opening or the ValueError it raised

    def get(self, arbiter, text):
        with self.lock:
            got = self.read.get(text)
        if got is None:
            try:
                got = parse_opening(arbiter, text)
            except ValueError as err:
                got = err
            with self.lock:
                self.read[text] = got
        if isinstance(got, ValueError):
            raise got
        return got


def main(argv=None):
    if hasattr(sys.stdout, "reconfigure"):
        sys.stdout.reconfigure(encoding="utf-8")  # the summary's "±" whatever the locale
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter,
                                 epilog=__doc__.split("\n", 2)[2])
    ap.add_argument("--engine1", required=True)
    ap.add_argument("--engine2", required=True)
    ap.add_argument("--name1")
    ap.add_argument("--name2")
    ap.add_argument("--option1", action="append", type=parse_option, default=[])
    ap.add_argument("--option2", action="append", type=parse_option, default=[])
    ap.add_argument("--tc", type=parse_tc, default=(10.0, 0.1))
    ap.add_argument("--games", type=int)
    ap.add_argument("--concurrency", type=parse_concurrency, default="auto")
    ap.add_argument("--sprt", type=parse_sprt)
    ap.add_argument("--alpha", type=parse_probability, default=0.05)
    ap.add_argument("--beta", type=parse_probability, default=0.05)
    ap.add_argument("--status-every", type=int, default=20)
    ap.add_argument("--openings")
    ap.add_argument("--pgn")
    ap.add_argument("--seed", type=int)
    ap.add_argument("--margin-ms", type=float, default=50.0)
    ap.add_argument("--restart", action="store_true")
    ap.add_argument("--adjudicate-draw", type=parse_adjudication)
    ap.add_argument("--resign", type=parse_adjudication)
    ap.add_argument("--arbiter", default=ARBITER)
    ap.add_argument("--event", default="Borvik match")
    ap.add_argument("--chess960", action="store_true")
    args = ap.parse_args(argv)
    if args.games is None:
        args.games = 20000 if args.sprt else 2
    if args.games < 1:
        ap.error("--games must be at least 1")
    if args.sprt and args.games % 2:
        args.games += 1  # the test counts whole pairs
    if args.concurrency == "auto":
        args.concurrency = auto_concurrency()
    if args.chess960 and args.openings in (None, "builtin"):
        ap.error("--chess960 needs --openings FILE of Chess960 FENs")
    sprt = Sprt(args.sprt[0], args.sprt[1], args.alpha, args.beta) if args.sprt else None

    names = [args.name1 or default_name(args.engine1), args.name2 or default_name(args.engine2)]
    if names[0] == names[1]:
        names = [names[0] + "-1", names[1] + "-2"]
    commands = [shlex.split(args.engine1), shlex.split(args.engine2)]
    options = [args.option1, args.option2]
    if args.chess960:
        options = [[("UCI_Chess960", "true")] + o for o in options]
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)

    def on_signal(signum, frame):
        raise KeyboardInterrupt
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGHUP, on_signal)

    tally = Tally()
    pgn = open(args.pgn, "w") if args.pgn else None
    lock = threading.Lock()
    stopping = threading.Event()
    errors = []
    book = OpeningCache()
    try:
        if args.openings == "builtin" or (args.openings is None
                                          and not os.path.exists(DEFAULT_BOOK)):
            texts = list(OPENINGS)
        else:
            texts = read_openings(args.openings or DEFAULT_BOOK)
        if not texts:
            raise ValueError("no openings")
        random.Random(seed).shuffle(texts)
        # The first opening is read now, so that a file in a wrong format fails at once.
        checker = Arbiter(shlex.split(args.arbiter), args.chess960)
        try:
            book.get(checker, texts[0])
        finally:
            checker.close()
        schedule = []
        for g in range(args.games):
            white = g % 2
            schedule.append(Game(g + 1, g // 2, texts[(g // 2) % len(texts)], white, 1 - white))
        print("Match %s vs %s: %s%d games at %g+%g, concurrency %d, %d openings, seed %d"
              % (names[0], names[1], "at most " if sprt else "", args.games,
                 args.tc[0], args.tc[1], args.concurrency, len(texts), seed), flush=True)
        if sprt:
            print("SPRT [%g,%g], alpha %g, beta %g: LLR bounds (%.2f, %.2f)"
                  % (sprt.elo0, sprt.elo1, args.alpha, args.beta, sprt.bounds[0],
                     sprt.bounds[1]), flush=True)
        queue = list(reversed(schedule))
        done = [0]

        def record(game):
            """Counts a finished game under the lock; True when the match is to stop."""
            if stopping.is_set():
                return True  # decided or interrupted meanwhile: the game is dropped
            completed = tally.add(game)
            done[0] += 1
            if game.result == "*":
                print("Game %d/%d (%s): aborted, %s" % (
                    done[0], args.games, game.opening if isinstance(game.opening, str)
                    else game.opening.text, game.reason), flush=True)
            else:
                print("Game %d/%d (%s): %s vs %s %s, %s, %d plies; W-D-L %d-%d-%d"
                      % (done[0], args.games, game.opening.text,
                         names[game.white], names[game.black], game.result,
                         game.reason, game.plies, tally.w, tally.d, tally.l),
                      flush=True)
                if pgn:
                    pgn.write(pgn_text(game, names, args))
                    pgn.flush()
            if not completed:
                return False
            pairs = tally.pairs.pairs()
            every = max(1, args.status_every // 2)
            decided = sprt is not None and sprt.check(tally.pairs.counts, tally.games())
            if decided or pairs % every == 0:
                print(tally.status(sprt), flush=True)
            if decided:
                print("SPRT: %s after %d games; games still being played are dropped"
                      % (sprt.decided[0], tally.games()), flush=True)
                stopping.set()
            return decided

        def worker():
            arbiter = None
            players = [Player(names[i], commands[i], options[i]) for i in (0, 1)]
            try:
                arbiter = Arbiter(shlex.split(args.arbiter), args.chess960)
                while not stopping.is_set():
                    with lock:
                        if not queue:
                            return
                        game = queue.pop()
                    ready = False
                    try:
                        game.opening = book.get(arbiter, game.opening)
                        ready = True
                    except ValueError as err:
                        game.reason = "bad opening: %s" % err
                    except (RuntimeError, EngineDied) as err:
                        if stopping.is_set():
                            return
                        game.reason = "arbiter failed: %s" % err
                        arbiter.restart()
                    if ready:
                        try:
                            play_game(game, players, arbiter, args)
                        except (RuntimeError, EngineDied) as err:
                            if stopping.is_set():
                                return
                            game.result, game.reason = "*", "arbiter failed: %s" % err
                            arbiter.restart()
                            for p in players:
                                p.stop()
                    if stopping.is_set():
                        return
                    if args.restart:
                        for p in players:
                            p.stop()
                    with lock:
                        finished = record(game)
                    if finished:
                        kill_all()  # ends the games of the other slots at once
                        return
            except Exception as err:  # noqa: BLE001 - reported, and the match goes on
                if not stopping.is_set():
                    with lock:
                        errors.append("%s: %s" % (type(err).__name__, err))
            finally:
                for p in players:
                    p.stop()
                if arbiter:
                    arbiter.close()

        threads = [threading.Thread(target=worker, daemon=True)
                   for _ in range(min(args.concurrency, args.games))]
        for t in threads:
            t.start()
        for t in threads:
            while t.is_alive():
                t.join(0.2)
    except KeyboardInterrupt:
        stopping.set()
        print("Interrupted: the games so far count", flush=True)
    except (ValueError, RuntimeError, OSError, EngineDied) as err:
        stopping.set()
        print("error: %s" % err, file=sys.stderr)
        kill_all()
        return 2
    finally:
        stopping.set()
        kill_all()
        if pgn:
            pgn.close()
    for e in errors:
        print("error: %s" % e, file=sys.stderr)
    print(tally.summary(names, sprt), flush=True)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
