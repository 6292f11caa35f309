#!/usr/bin/env python3
"""Checks `borvik datagen` end to end on a few short games.

  check_datagen.py BORVIK

Two runs with the same seed and one with another, each of 6 games on 2 processes: every
line is "FEN;result;score" with a well-formed FEN (8 ranks of 8 squares, one king each,
side, castling, en passant, counters), a result of 1.0, 0.5 or 0.0 and an integer score;
the positions of a game lie together and share its result; the same seed gives the same
openings, another seed others (the games themselves may differ: a node limit stops a search
between steps, not at an exact count); no part file is left behind; a bad option is refused.
"""
import os
import re
import subprocess
import sys
import tempfile

FEN = re.compile(r"^([1-8pnbrqkPNBRQK]+(/[1-8pnbrqkPNBRQK]+){7}) ([wb]) (-|K?Q?k?q?) (-|[a-h][36]) (\d+) (\d+)$")


def run(borvik, out, seed):
    r = subprocess.run([borvik, "datagen", "--games", "6", "--nodes", "400", "--concurrency", "2",
                        "--seed", str(seed), "--random-plies", "2", "--out", out],
                       capture_output=True, text=True, timeout=240)
    if r.returncode != 0:
        sys.exit(f"datagen failed ({r.returncode}): {r.stderr}")
    if "games 6/6" not in r.stderr:
        sys.exit(f"no final progress line: {r.stderr}")
    with open(out) as f:
        return f.read().splitlines()


def check_lines(lines):
    if len(lines) < 30:
        sys.exit(f"only {len(lines)} positions from 6 games")
    results = []
    for line in lines:
        fields = line.split(";")
        if len(fields) != 3:
            sys.exit(f"not three fields: {line}")
        fen, result, score = fields
        m = FEN.match(fen)
        if not m:
            sys.exit(f"bad FEN: {line}")
        for rank in m.group(1).split("/"):
            if sum(int(c) if c.isdigit() else 1 for c in rank) != 8:
                sys.exit(f"rank without 8 squares: {line}")
        if m.group(1).count("K") != 1 or m.group(1).count("k") != 1:
            sys.exit(f"not one king each: {line}")
        if result not in ("1.0", "0.5", "0.0"):
            sys.exit(f"bad result: {line}")
        if not re.fullmatch(r"-?\d+", score) or abs(int(score)) > 20000:
            sys.exit(f"bad score: {line}")
        results.append(result)
    # A game's positions lie together: the fullmove counter only falls where a game starts,
    # and within a game the result stays.
    starts = 1
    for prev, cur, r0, r1 in zip(lines, lines[1:], results, results[1:]):
        if int(cur.split(";")[0].split()[5]) < int(prev.split(";")[0].split()[5]):
            starts += 1
        elif r0 != r1:
            sys.exit(f"result changes within a game:\n{prev}\n{cur}")
    if starts > 6:
        sys.exit(f"{starts} game starts in 6 games")


def openings(lines):
    """The first position of each game (after two random plies: fullmove 2, White to move)."""
    fens = [line.split(";")[0] for line in lines]
    return sorted(f for f in fens if f.split()[5] == "2" and f.split()[1] == "w")


def main():
    borvik = sys.argv[1]
    with tempfile.TemporaryDirectory() as d:
        a = run(borvik, os.path.join(d, "a.txt"), 7)
        b = run(borvik, os.path.join(d, "b.txt"), 7)
        c = run(borvik, os.path.join(d, "c.txt"), 8)
        for lines in (a, b, c):
            check_lines(lines)
        if len(openings(a)) != 6:
            sys.exit(f"not 6 openings: {openings(a)}")
        if openings(a) != openings(b):
            sys.exit(f"the same seed gave other openings:\n{openings(a)}\n{openings(b)}")
        if openings(a) == openings(c):
            sys.exit("another seed gave the same openings")
        left = [n for n in os.listdir(d) if ".part" in n]
        if left:
            sys.exit(f"part files left: {left}")
        r = subprocess.run([borvik, "datagen", "--games", "x"], capture_output=True, text=True,
                           timeout=30)
        if r.returncode == 0 or "--games" not in r.stderr:
            sys.exit(f"bad option accepted: {r.returncode} {r.stderr}")
    print("datagen: OK")


if __name__ == "__main__":
    main()
