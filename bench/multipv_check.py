#!/usr/bin/env python3
"""How far each MultiPV line's score is from its move searched alone.

  bench/multipv_check.py [--engine PATH] [--depth 8] [--lines 3] [--option NAME=VALUE ...]
                         [--fen FEN ...]

For each position (by default seven quiet middlegame and opening positions): a search to
--depth with --lines lines and a fresh table ("ucinewgame"), the same search with one line,
and then each line's move alone ("go depth D searchmoves MOVE", fresh table; with --keep-table on the
table and memory the searches before it left). Prints per
position the single search's score against the first line's, and per line the score as a
line, alone, and the difference; at the end the largest and the median difference and how
many are within 10 cp. --option sets a UCI option before every search (e.g. "Plain
Search=true").
"""

import argparse
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_ENGINE = os.path.join(HERE, "..", "build", "release", "borvik")
POSITIONS = [
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
    "r2q1rk1/pp2bppp/2n1pn2/3p4/3P4/2NBPN2/PP3PPP/R2Q1RK1 b - - 0 10",
    "r1bq1rk1/ppp1bppp/2n2n2/3pp3/8/1P1P1NP1/PBPNPPBP/R2QK2R w KQ - 0 7",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8",
    "rnbq1rk1/ppp1bppp/4pn2/3p4/2PP4/5NP1/PP2PPBP/RNBQ1RK1 b - - 5 6",
    "r2qkb1r/pp1n1ppp/2p1pn2/3p1b2/2PP4/1QN1PN2/PP3PPP/R1B1KB1R w KQkq - 2 7",
]


class Engine:
    def __init__(self, path, options):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.send("uci")
        self.until("uciok")
        for name, value in options:
            self.send("setoption name %s value %s" % (name, value))

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def until(self, word):
        lines = []
        while True:
            line = self.p.stdout.readline()
            if not line:
                raise RuntimeError("the engine ended")
            line = line.strip()
            lines.append(line)
            if line.split()[:1] == [word]:
                return lines

    def search(self, fen, go, lines, fresh=True):
        """{multipv number: (score, first move)} of the deepest printed depth."""
        self.send("setoption name MultiPV value %d" % lines)
        if fresh:
            self.send("ucinewgame")
        self.send("position fen " + fen)
        self.send(go)
        best = {}
        for line in self.until("bestmove"):
            w = line.split()
            if w[:2] != ["info", "depth"] or "score" not in w or "pv" not in w:
                continue
            if "lowerbound" in w or "upperbound" in w:
                continue
            k = int(w[w.index("multipv") + 1]) if "multipv" in w else 1
            kind, value = w[w.index("score") + 1], int(w[w.index("score") + 2])
            score = value if kind == "cp" else (100000 if value > 0 else -100000)
            best[k] = (score, w[w.index("pv") + 1])
        return best

    def close(self):
        self.send("quit")
        self.p.wait(timeout=30)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter,
                                 epilog=__doc__.split("\n", 2)[2])
    ap.add_argument("--engine", default=DEFAULT_ENGINE)
    ap.add_argument("--depth", type=int, default=8)
    ap.add_argument("--lines", type=int, default=3)
    ap.add_argument("--option", action="append", default=[])
    ap.add_argument("--fen", action="append", default=[])
    ap.add_argument("--keep-table", action="store_true",
                    help="search the moves alone on the table the lines left (no ucinewgame)")
    args = ap.parse_args()
    options = [tuple(o.split("=", 1)) for o in args.option]
    if any(len(o) != 2 for o in options):
        ap.error("--option is NAME=VALUE")
    e = Engine(args.engine, options)
    go = "go depth %d" % args.depth
    diffs, firsts = [], []
    for fen in args.fen or POSITIONS:
        single = e.search(fen, go, 1)[1]
        lines = e.search(fen, go, args.lines)
        first = lines[1][0] - single[0]
        firsts.append(abs(first))
        print("%s\n  single %s %+d, first line %s %+d (%+d)" % (
            fen, single[1], single[0], lines[1][1], lines[1][0], first))
        for k in sorted(lines):
            score, move = lines[k]
            alone = e.search(fen, "%s searchmoves %s" % (go, move), 1,
                             fresh=not args.keep_table)[1][0]
            diffs.append(abs(alone - score))
            print("  line %d %-6s %+5d alone %+5d (%+d)" % (k, move, score, alone,
                                                           alone - score))
    e.close()
    within = sum(1 for d in diffs if d <= 10)
    print("depth %d, %d lines: line against alone: largest %d cp, median %.1f cp, %d of %d "
          "within 10 cp; first line against the single search: largest %d cp" % (
              args.depth, args.lines, max(diffs), statistics.median(diffs), within,
              len(diffs), max(firsts)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
