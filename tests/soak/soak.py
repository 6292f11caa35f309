"""Randomized soak of the engine's UCI dialogue.

  soak.py [--seconds S] [--seed N] [--mpiexec MPIEXEC --np N] [--margin S]
          [--allow-early-bestmove-on-mated-root] ENGINE

A seeded random sequence of steps, for S seconds: positions (the start position, FENs,
moves played from them, positions without legal moves), every kind of "go" limit (depth,
nodes, movetime, clocks with increment and moves to go, infinite, ponder, mate), "stop" at
random moments, "ponderhit", "isready" during a search, "ucinewgame", and bad input
(garbage, binary bytes, CRLF, overlong lines, malformed FENs, illegal moves).

Checks: every bestmove is legal in the position the GUI set (Stockfish's "go perft 1" is the
judge; a refused "position" leaves the previous one, and a position without legal moves
must get "bestmove 0000"); no bestmove before "stop" in infinite or ponder mode; none later
than its limit plus the margin; a readyok for every isready; the engine never dies, ends on
"quit" with status 0 and writes no sanitizer report. The seed printed on failure repeats
the same sequence of commands.
"""

import argparse
import os
import random
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "uci"))
from ucidriver import Arbiter, Engine, SessionError  # noqa: E402

FENS = [
    None,  # the start position
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8",
    "rnbqkb1r/pp1p1ppp/4pn2/2pP4/2P5/8/PP2PPPP/RNBQKBNR w KQkq c6 0 4",
    "8/P6k/8/8/8/8/6Kp/8 w - - 0 1",
    "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1",
    "4k3/8/8/8/8/8/4p3/4K3 w - - 0 1",
    "7k/8/6Q1/8/8/8/8/K7 w - - 40 90",
]
# Positions without legal moves: mates and stalemates, either side to move.
NO_MOVES = [
    (None, ("f2f3", "e7e5", "g2g4", "d8h4")),
    ("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", ()),
    ("6rk/6pp/8/6N1/8/8/8/K7 b - - 0 1", ()),
    ("k7/8/1Q6/8/8/8/8/K7 b - - 0 1", ()),
    ("8/8/8/8/8/5k2/5q2/7K w - - 0 1", ()),
    ("R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", ()),
]
BAD_FENS = [
    "8/8/8 w - - 0 1",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1",
    "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbq1bnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQ1BNR w - - 0 1",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNRR w KQkq - 0 1",
    "kkkkkkkk/8/8/8/8/8/8/KKKKKKKK w - - 0 1",
    "pppppppp/8/8/4k3/8/8/8/4K3 w - - 0 1",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e9 0 1",
    "",
]
ILLEGAL_MOVES = ["e2e5", "e1g1", "a1a1", "e7e5", "z9z9", "e2e4e", "e8=Q", "0000", "h2h1q"]
COMMANDS = ("uci", "isready", "position", "go", "stop", "ponderhit", "quit", "ucinewgame",
            "setoption", "register", "debug", "ENDE", "TEST", "NEW", "PRINT", "MOVE", "TESTGO",
            "USER", "perft")


class Failure(Exception):
    pass


def position_command(fen, moves):
    cmd = "position " + ("startpos" if fen is None else "fen " + fen)
    if moves:
        cmd += " moves " + " ".join(moves)
    return cmd


# One "name value" pair of a counters line ("work given 14, no work 509, ...").
COUNTER = re.compile(r"([a-z][a-z ]*?) (-?\d+)(?:,|$)")


class Soak:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.arb = Arbiter()
        self.legal_cache = {}
        self.workdir = tempfile.mkdtemp(prefix="borvik-soak-")
        os.makedirs(os.path.join(self.workdir, "Error"))
        engine = os.path.abspath(args.engine)
        if args.mpiexec:
            argv = [args.mpiexec, "-np", str(args.np), "--oversubscribe", engine]
        else:
            argv = [engine]
        self.e = Engine(argv, cwd=self.workdir)
        self.sent = []  # last commands, for failure reports
        self.steps = 0
        self.gos = {}
        self.skipped_mated_early = 0
        self.position = (None, ())  # what the GUI set last
        self.pending_ready = 0
        self.counters = {}  # the processes' counters summed, after "quit" (under mpiexec)

    # ---- plumbing ----
    def send(self, line, end="\n"):
        self.sent.append(line[:120] + ("..." if len(line) > 120 else ""))
        del self.sent[:-30]
        self.e.send(line, end)

    def send_raw(self, data):
        self.sent.append("<%d raw bytes>" % len(data))
        self.e.send_raw(data)

    def fail(self, why):
        raise Failure(why)

    def line(self, timeout):
        """Next engine line within `timeout` s (None if none); counts readyok lines."""
        text = self.e.readline(timeout)
        if text is None:
            if self.e.proc.poll() is not None:
                self.fail("engine ended with status %s" % self.e.proc.returncode)
            return None
        text = text.rstrip("\r")
        if text == "readyok":
            if self.pending_ready <= 0:
                self.fail("readyok without an isready")
            self.pending_ready -= 1
        return text

    def drain(self, seconds, allow_bestmove=False):
        """Reads for `seconds`; returns a bestmove line if one came (and was allowed)."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            text = self.line(left)
            if text is None:
                continue
            if text.startswith("bestmove"):
                if not allow_bestmove:
                    self.fail("bestmove while none was due: %r" % text)
                return text

    def isready(self, wait=True):
        self.send("isready")
        self.pending_ready += 1
        if wait:
            self.await_ready()

    def await_ready(self):
        deadline = time.monotonic() + self.args.margin + 10
        while self.pending_ready > 0:
            left = deadline - time.monotonic()
            if left <= 0:
                self.fail("no readyok within %.0f s of isready" % (self.args.margin + 10))
            text = self.line(left)
            if text is not None and text.startswith("bestmove"):
                self.fail("bestmove while none was due: %r" % text)

    def legal(self, fen, moves):
        key = (fen, tuple(moves))
        if key not in self.legal_cache:
            self.legal_cache[key] = self.arb.legal_moves(fen, list(moves))
        return self.legal_cache[key]

    # ---- steps ----
    def random_position(self):
        r = self.rng.random()
        if r < 0.12:
            return self.rng.choice(NO_MOVES)
        fen = self.rng.choice(FENS)
        moves = []
        for _ in range(self.rng.randrange(0, 9)):
            legal = sorted(self.legal(fen, moves))
            if not legal:
                break
            moves.append(self.rng.choice(legal))
        return fen, tuple(moves)

    def set_position(self):
        fen, moves = self.random_position()
        end = "\r\n" if self.rng.random() < 0.1 else "\n"
        self.send(position_command(fen, moves), end)
        self.position = (fen, moves)

    def bad_input(self):
        kind = self.rng.randrange(7)
        if kind == 0:
            words = ["".join(self.rng.choice("abcdefghijklmnopqrstuvwxyz0123456789-=")
                             for _ in range(self.rng.randrange(1, 12)))
                     for _ in range(self.rng.randrange(1, 6))]
            self.send("x" + " ".join(words))
        elif kind == 1:
            data = bytes(self.rng.randrange(256) for _ in range(self.rng.randrange(1, 300)))
            data = data.replace(b"\n", b" ")
            self.send_raw(b"\x01" + data + b"\n")
        elif kind == 2:
            self.send("x" * self.rng.randrange(9000, 30000))
        elif kind == 3:
            self.send("position fen " + self.rng.choice(BAD_FENS))  # refused: position stays
        elif kind == 4:
            fen, moves = self.random_position()
            legal_path = list(moves)
            bad = self.rng.choice(ILLEGAL_MOVES)
            if bad in self.legal(fen, legal_path):
                return
            self.send(position_command(fen, legal_path + [bad]))
        elif kind == 5:
            self.send("position startpos moves " + " ".join(["e2e4", "e7e5"] * 2500))
            self.send(position_command(*self.position))  # the overlong line's effect is open
        else:
            self.isready(wait=False)
            self.send("")
            self.await_ready()

    def judge(self, bestmove_line):
        words = bestmove_line.split()
        if len(words) < 2:
            self.fail("bestmove line without a move: %r" % bestmove_line)
        move = words[1]
        fen, moves = self.position
        legal = self.legal(fen, moves)
        if not legal:
            if move not in ("0000", "(none)"):
                self.fail("bestmove %s in a position without legal moves (%s)"
                          % (move, position_command(fen, moves)))
        elif move not in legal:
            self.fail("bestmove %s is not legal in %s (legal: %s)"
                      % (move, position_command(fen, moves), " ".join(sorted(legal))))

    def await_bestmove(self, limit, what):
        """The bestmove within `limit` s; isready answers may come meanwhile."""
        start = time.monotonic()
        while True:
            left = start + limit - time.monotonic()
            if left <= 0:
                self.fail("%s: no bestmove within %.1f s" % (what, limit))
            text = self.line(left)
            if text is not None and text.startswith("bestmove"):
                self.judge(text)
                return time.monotonic() - start

    def clock_go(self):
        fen, moves = self.position
        wtime = self.rng.choice([30, 200, 1000, 3000, 10000, 60000])
        btime = self.rng.choice([30, 200, 1000, 3000, 10000, 60000])
        words = ["wtime", str(wtime), "btime", str(btime)]
        if self.rng.random() < 0.5:
            inc = self.rng.choice([0, 10, 100, 1000])
            words += ["winc", str(inc), "binc", str(inc)]
        if self.rng.random() < 0.5:
            words += ["movestogo", str(self.rng.choice([1, 2, 10, 40]))]
        # Side to move after the moves: the FEN's side, flipped once per move.
        side_w = True if fen is None else fen.split()[1] == "w"
        if len(moves) % 2 == 1:
            side_w = not side_w
        own = wtime if side_w else btime
        return " ".join(words), own / 1000.0

    def go(self):
        kind = self.rng.choice(["depth", "nodes", "movetime", "clock", "infinite", "ponder",
                                "mate"])
        self.gos[kind] = self.gos.get(kind, 0) + 1
        fen, moves = self.position
        no_moves = not self.legal(fen, moves)
        margin = self.args.margin
        if kind in ("infinite", "ponder"):
            if kind == "infinite":
                cmd = "go infinite"
                after_hit = None
            else:
                clock, own = self.clock_go()
                cmd = "go ponder " + clock
                after_hit = own
            self.send(cmd)

            def early(seconds):
                """True when the search ended early in the one case allowed to."""
                got = self.drain(seconds, allow_bestmove=True)
                if got is None:
                    return False
                if no_moves and self.args.allow_early_bestmove_on_mated_root:
                    self.skipped_mated_early += 1
                    self.judge(got)
                    return True
                self.fail("%s: bestmove before stop: %r" % (cmd, got))

            if early(self.rng.uniform(0.0, 1.5)):
                self.await_ready()
                return
            if self.rng.random() < 0.4:
                self.isready(wait=False)
                if early(self.rng.uniform(0.0, 0.3)):
                    self.await_ready()
                    return
            if after_hit is not None and self.rng.random() < 0.6:
                self.send("ponderhit")
                if self.rng.random() < 0.3:
                    time.sleep(self.rng.uniform(0.0, 0.2))
                    self.send("stop")
                self.await_bestmove(after_hit + margin, cmd + ", ponderhit")
            else:
                self.send("stop")
                self.await_bestmove(margin, cmd + ", stop")
            self.await_ready()
            return
        if kind == "depth":
            cmd, limit = "go depth %d" % self.rng.randrange(1, 7), 60.0
        elif kind == "nodes":
            cmd, limit = "go nodes %d" % self.rng.choice([1, 100, 3000, 20000, 60000]), 60.0
        elif kind == "movetime":
            t = self.rng.choice([1, 20, 100, 500, 1500])
            cmd, limit = "go movetime %d" % t, t / 1000.0
        elif kind == "mate":
            cmd, limit = "go mate %d" % self.rng.randrange(1, 4), None
        else:
            clock, own = self.clock_go()
            cmd, limit = "go " + clock, own
        self.send(cmd)
        if kind == "mate":
            # A mate search may end by itself or go on until stopped.
            got = self.drain(self.rng.uniform(0.0, 2.0), allow_bestmove=True)
            if got is None:
                self.send("stop")
                self.await_bestmove(margin, cmd + ", stop")
            else:
                self.judge(got)
            self.await_ready()
            return
        got = None
        if self.rng.random() < 0.35:
            got = self.drain(self.rng.uniform(0.0, 0.2), allow_bestmove=True)
            if got is None:
                self.isready(wait=False)
        if got is None and self.rng.random() < 0.3:
            got = self.drain(self.rng.uniform(0.0, 0.5), allow_bestmove=True)
            if got is None:
                self.send("stop")
                self.await_bestmove(margin, cmd + ", stop")
        if got is not None:
            self.judge(got)
        elif not self.sent[-1] == "stop":
            self.await_bestmove(limit + margin, cmd)
        self.await_ready()

    def step(self):
        self.steps += 1
        r = self.rng.random()
        if r < 0.08:
            self.send("ucinewgame")
            self.isready()
        elif r < 0.22:
            self.bad_input()
        elif r < 0.3:
            self.isready()
        else:
            self.set_position()
            self.go()

    def run(self):
        self.send("uci")
        self.e.expect(lambda s: s == "uciok", "uciok", timeout=60)
        self.isready()
        end = time.monotonic() + self.args.seconds
        while time.monotonic() < end:
            self.step()
        self.send("quit")
        rc = self.e.wait_exit(timeout=60)
        if rc != 0:
            self.fail("engine ended with status %d after quit" % rc)
        report = self.e.sanitizer_report()
        if report:
            self.fail("sanitizer: %s" % report)
        if self.args.mpiexec:
            self.check_counters()

    def check_counters(self):
        """The run's counters, which every process writes to its log as it leaves its loop:
        all processes wrote them, no message was refused, and no process took more work or
        merged more results than were sent (what was on its way at "quit" may be lost)."""
        totals = {}
        for rank in range(self.args.np):
            path = os.path.join(self.workdir, "Error", "SFehler%d" % rank)
            try:
                with open(path, errors="replace") as f:
                    lines = [l for l in f if l.startswith("Counters: ")]
            except OSError:
                lines = []
            if not lines:
                self.fail("process %d wrote no counters: it did not leave its loop" % rank)
            for name, value in COUNTER.findall(lines[-1][len("Counters: "):]):
                totals[name] = totals.get(name, 0) + int(value)
        self.counters = totals
        get = lambda name: totals.get(name, 0)  # noqa: E731
        if get("refused"):
            self.fail("%d messages refused between the processes" % get("refused"))
        if get("work accepted") + get("work dropped") > get("work given"):
            self.fail("work taken %d and dropped %d, but given %d" % (
                get("work accepted"), get("work dropped"), get("work given")))
        if get("results merged") + get("results dropped") > get("results sent"):
            self.fail("results merged %d and dropped %d, but sent %d" % (
                get("results merged"), get("results dropped"), get("results sent")))
        if get("stops matched") > get("stops received"):
            self.fail("stops matched %d of %d received" % (
                get("stops matched"), get("stops received")))

    def close(self):
        self.e.kill()
        self.arb.close()
        shutil.rmtree(self.workdir, ignore_errors=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("engine")
    p.add_argument("--seconds", type=float, default=60.0)
    p.add_argument("--seed", type=int, default=None)
    p.add_argument("--mpiexec")
    p.add_argument("--np", type=int, default=4)
    p.add_argument("--margin", type=float, default=None,
                   help="seconds allowed beyond each limit (default 3, 6 under mpiexec)")
    p.add_argument("--allow-early-bestmove-on-mated-root", action="store_true")
    args = p.parse_args()
    if args.seed is None:
        args.seed = random.SystemRandom().randrange(1, 2**31)
    if args.margin is None:
        args.margin = 6.0 if args.mpiexec else 3.0
    where = "under %s -np %d" % (args.mpiexec, args.np) if args.mpiexec else "alone"
    repeat = "soak.py --seed %d --seconds %g%s%s %s" % (
        args.seed, args.seconds,
        " --mpiexec %s --np %d" % (args.mpiexec, args.np) if args.mpiexec else "",
        " --allow-early-bestmove-on-mated-root" if args.allow_early_bestmove_on_mated_root
        else "", args.engine)
    soak = Soak(args)
    started = time.monotonic()
    status = 0
    try:
        soak.run()
    except (Failure, SessionError) as err:
        status = 1
        print("soak FAILED at step %d (seed %d): %s" % (soak.steps, args.seed, err))
        print("last commands sent:")
        for c in soak.sent[-12:]:
            print("  > %r" % c)
        print("last engine lines:")
        for line in soak.e.log[-12:]:
            print("  < %r" % line[:160])
        report = soak.e.sanitizer_report()
        if report:
            print("sanitizer: %s" % report)
        print("repeat with: %s" % repeat)
    finally:
        soak.close()
    gos = sum(soak.gos.values())
    print("soak %s: seed %d, %.0f s, %d steps, %d gos (%s), %d failures%s" % (
        where, args.seed, time.monotonic() - started, soak.steps, gos,
        ", ".join("%s %d" % kv for kv in sorted(soak.gos.items())), status,
        "; early bestmove on a root without legal moves allowed %d times"
        % soak.skipped_mated_early if soak.skipped_mated_early else ""))
    if soak.counters:
        c = soak.counters
        print("counters of %d processes: work given %d, taken %d, dropped %d; results sent %d, "
              "merged %d, dropped %d; stops %d; refused %d" % (
                  args.np, c.get("work given", 0), c.get("work accepted", 0),
                  c.get("work dropped", 0), c.get("results sent", 0), c.get("results merged", 0),
                  c.get("results dropped", 0), c.get("stops received", 0), c.get("refused", 0)))
    return status


if __name__ == "__main__":
    sys.exit(main())
