#!/usr/bin/env python3
"""Builds the match runner's opening book (bench/openings.txt) from the ECO lines of Debian's
pgn-extract.

  bench/make_book.py [--eco /usr/share/pgn-extract/eco.pgn] [--out bench/openings.txt]
                     [--min-plies 6] [--max-plies 16] [--depth 12] [--max-cp 50]
                     [--oracle /usr/games/stockfish]

Every classified line of at least --min-plies plies is cut after --max-plies plies; lines
that end the same way after the cut are kept once. Unless --depth is 0, each line's final
position is searched to --depth by the oracle engine (one thread, its table cleared
before every position, so the same inputs give the same book) and kept only when
|score| <= --max-cp centipawns. The book is written in source order, one SAN move list
per line, after a comment that names the source and the settings; bench/match.py
--openings reads it. The same ECO file and oracle version give the same book.
"""

import argparse
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import match  # noqa: E402  (the arbiter and the opening parser of the match runner)

ECO = "/usr/share/pgn-extract/eco.pgn"
ORACLE = "/usr/games/stockfish"
RESULTS = ("1-0", "0-1", "1/2-1/2", "*")


class Line:
    def __init__(self, tags, sans):
        self.tags, self.sans = tags, sans

    def label(self):
        parts = [self.tags.get(k) for k in ("ECO", "Opening", "Variation")]
        return " ".join(p for p in parts if p)


def read_eco(text):
    """The games of a PGN text as Lines: their tags and their main line in SAN. Comments
    ({...} and ; to the line's end), variations (...), move numbers, annotation glyphs
    ($n, !, ?) and results are dropped."""
    lines, tags, sans = [], {}, []
    depth = 0        # nesting of variations
    in_brace = False

    def flush():
        if sans:
            lines.append(Line(dict(tags), list(sans)))
        tags.clear()
        sans.clear()

    for raw in text.splitlines():
        row = raw.strip()
        if not in_brace and depth == 0 and row.startswith("["):
            if sans:  # a tag after moves starts the next game
                flush()
            m = re.match(r'^\[(\w+)\s+"((?:[^"\\]|\\.)*)"\s*\]$', row)
            if m:
                tags[m.group(1)] = m.group(2).replace('\\"', '"').replace("\\\\", "\\")
            continue
        i = 0
        while i < len(row):
            ch = row[i]
            if in_brace:
                if ch == "}":
                    in_brace = False
                i += 1
                continue
            if ch == "{":
                in_brace = True
                i += 1
                continue
            if ch == ";":
                break
            if ch == "(":
                depth += 1
                i += 1
                continue
            if ch == ")":
                depth = max(0, depth - 1)
                i += 1
                continue
            if ch.isspace():
                i += 1
                continue
            j = i
            while j < len(row) and not row[j].isspace() and row[j] not in "{}();":
                j += 1
            token = row[i:j]
            i = j
            if depth:
                continue
            if token in RESULTS:
                flush()
                continue
            token = re.sub(r"^\d+\.+", "", token)  # "12." "12..." "1.e4"
            token = token.rstrip("!?")
            if not token or token.startswith("$"):
                continue
            sans.append(token)
    flush()
    return lines


def select_lines(lines, min_plies, max_plies):
    """The lines of at least `min_plies` plies cut after `max_plies`, each cut line once, in
    their order."""
    out, seen = [], set()
    for line in lines:
        if len(line.sans) < min_plies:
            continue
        cut = tuple(line.sans[:max_plies])
        if cut in seen:
            continue
        seen.add(cut)
        out.append(Line(line.tags, list(cut)))
    return out


class Oracle:
    """A UCI engine asked for the score of positions at a fixed depth."""

    def __init__(self, argv):
        self.p = match.Process(argv)
        self.p.send("uci")
        if self.p.expect_word("uciok", match.UCI_WAIT) is None:
            raise RuntimeError("oracle gave no uciok")
        self.p.send("setoption name Threads value 1")
        self.p.send("setoption name Hash value 16")

    def score(self, moves, depth):
        """The side to move's score in centipawns (mates as +-MATE_SCORE)."""
        self.p.send("ucinewgame")
        self.p.send("isready")
        if self.p.expect_word("readyok", match.UCI_WAIT) is None:
            raise RuntimeError("oracle gave no readyok")
        self.p.send("position startpos moves " + " ".join(moves))
        self.p.send("go depth %d" % depth)
        score = None
        while True:
            line = self.p.readline(600)
            if line is None:
                raise RuntimeError("oracle silent")
            words = line.split()
            if words[:1] == ["bestmove"]:
                return score
            if words[:1] == ["info"] and "score" in words and "lowerbound" not in words \
                    and "upperbound" not in words:
                k = words.index("score")
                if words[k + 1] == "cp":
                    score = int(words[k + 2])
                elif words[k + 1] == "mate":
                    score = match.MATE_SCORE if int(words[k + 2]) > 0 else -match.MATE_SCORE

    def close(self):
        self.p.close()


def find_eco(path):
    """The ECO file; installs pgn-extract (which ships it) through scripts/deps.sh when the
    default path is missing."""
    if os.path.exists(path) or path != ECO:
        return path
    deps = os.path.join(HERE, "..", "scripts", "deps.sh")
    subprocess.call(["bash", "-c", 'source "$0" && ensure_packages pgn-extract', deps])
    return path


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter,
                                 epilog=__doc__.split("\n", 2)[2])
    ap.add_argument("--eco", default=ECO)
    ap.add_argument("--out", default=os.path.join(HERE, "openings.txt"))
    ap.add_argument("--min-plies", type=int, default=6)
    ap.add_argument("--max-plies", type=int, default=16)
    ap.add_argument("--depth", type=int, default=12)
    ap.add_argument("--max-cp", type=int, default=50)
    ap.add_argument("--oracle", default=ORACLE)
    args = ap.parse_args(argv)
    if args.min_plies < 1 or args.max_plies < args.min_plies:
        ap.error("need 1 <= --min-plies <= --max-plies")

    path = find_eco(args.eco)
    with open(path, encoding="latin-1") as f:
        lines = select_lines(read_eco(f.read()), args.min_plies, args.max_plies)
    arbiter = match.Arbiter([match.ARBITER])
    oracle = Oracle([args.oracle]) if args.depth > 0 else None
    kept, dropped, bad = [], 0, 0
    try:
        for n, line in enumerate(lines):
            text = " ".join(line.sans)
            try:
                opening = match.parse_opening(arbiter, text)
            except ValueError as err:
                print("skipped %s: %s" % (line.label(), err), file=sys.stderr)
                bad += 1
                continue
            if oracle:
                score = oracle.score(opening.moves, args.depth)
                if score is None or abs(score) > args.max_cp:
                    dropped += 1
                    continue
            kept.append(text)
            if (n + 1) % 200 == 0:
                print("%d of %d lines looked at, %d kept" % (n + 1, len(lines), len(kept)),
                      file=sys.stderr, flush=True)
    finally:
        arbiter.close()
        if oracle:
            oracle.close()
    oracle_name = os.path.basename(args.oracle)
    with open(args.out, "w") as f:
        f.write("# Opening book of bench/match.py, made by bench/make_book.py from pgn-extract's\n")
        f.write("# eco.pgn: lines of %d..%d plies (longer ones cut), each once"
                % (args.min_plies, args.max_plies))
        if oracle:
            f.write(",\n# kept when %s at depth %d scores the end within %d cp"
                    % (oracle_name, args.depth, args.max_cp))
        f.write(". %d lines.\n" % len(kept))
        for text in kept:
            f.write(text + "\n")
    print("%d lines of %d plies or more: %d kept, %d unbalanced, %d illegal; written to %s"
          % (len(lines), args.min_plies, len(kept), dropped, bad, args.out), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
