#!/usr/bin/env python3
"""Checks of the ladder (bench/ladder.py).

Usage: match_ladder.py ENGINE

Two builds (ENGINE under two names) against two stand-in opponents, one that answers every
"go" with a move no position allows and one that crashes on it, four games each in two
rounds: the table adds the rounds up per build and opponent, the data file holds the drawn
values (an infinite Elo at the picture's edge), the rounds run on their own seeds with the
builds of a round on the same one, and an opponent's option reaches that opponent only."""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
LADDER = os.path.join(HERE, "..", "..", "bench", "ladder.py")

# A UCI stand-in; its mode says what it does on "go".
FAKE = r'''
import os, sys
mode = sys.argv[1]
for line in sys.stdin:
    w = line.split()
    if not w:
        continue
    if w[0] == "uci":
        print("id name fake\noption name Depth type spin default 1 min 1 max 9\nuciok",
              flush=True)
    elif w[0] == "isready":
        print("readyok", flush=True)
    elif w[0] == "go":
        if mode == "crash":
            os._exit(3)
        print("bestmove a1h8", flush=True)
    elif w[0] == "quit":
        break
'''


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    engine = os.path.abspath(sys.argv[1])
    tmp = tempfile.mkdtemp(prefix="borvik_ladder_")
    script = os.path.join(tmp, "fake.py")
    with open(script, "w") as f:
        f.write(FAKE)
    fake = "%s %s" % (shlex.quote(sys.executable), shlex.quote(script))
    out = os.path.join(tmp, "out")
    run = subprocess.run(
        [sys.executable, LADDER, "--engine", "new=" + engine, "--engine", "base=" + engine,
         "--opponent", "illegal=%s illegal" % fake, "--opponent", "crash=%s crash" % fake,
         "--option", "crash:Depth=2", "--only", "illegal,crash", "--games", "4",
         "--rounds", "2", "--tc", "2+0", "--concurrency", "1", "--out", out],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
    text = run.stdout.decode("utf-8", "replace")
    failures = []
    if run.returncode != 0:
        failures.append("exit status %d" % run.returncode)
    try:
        with open(os.path.join(out, "ladder.md"), encoding="utf-8") as f:
            table = f.read()
        with open(os.path.join(out, "ladder.dat")) as f:
            data = [ln.split() for ln in f if not ln.startswith("#")]
        with open(os.path.join(out, "ladder.log"), encoding="utf-8") as f:
            log = f.read()
    except OSError as err:
        print("FAIL ladder: %s\n%s" % (err, text))
        return 1
    # Both builds win all four games of each opponent, two rounds of two.
    for opp in ("illegal", "crash"):
        want = r"^\| %s \| 4-0-0 \| 100\.0 %% \| \+inf .*\| 4-0-0 \| 100\.0 %% \| \+inf " % opp
        if not re.search(want, table, re.M):
            failures.append("row of %s" % opp)
    rows = [r[1] for r in data]
    if rows != ['"illegal"', '"crash"'] or any(len(r) != 8 for r in data):
        failures.append("data rows %r" % data)
    elif any(float(x) != 800.0 for r in data for x in (r[2], r[5])):
        failures.append("an infinite Elo is not drawn at the edge: %r" % data)
    # Four match runs per opponent (two rounds, two builds), each round on its own seed,
    # the builds of one round on the same one; the option reaches its engine only.
    seeds = re.findall(r"--name2 (\w+) .*--seed (\d+)", log)
    if len(seeds) != 8 or len(set(seeds)) != 4 or seeds[0] != seeds[1] or \
            seeds[0] == seeds[2]:
        failures.append("seeds per run %r" % seeds)
    if log.count("--option2 Depth=2") != 4 or "--option1" in log:
        failures.append("options of the runs")
    if shutil.which("gnuplot") and not os.path.exists(os.path.join(out, "ladder.png")):
        failures.append("no picture")
    if failures:
        print("FAIL ladder: %s\n%s\n%s" % ("; ".join(failures), text, table))
        return 1
    print("ok ladder")
    return 0


if __name__ == "__main__":
    sys.exit(main())
