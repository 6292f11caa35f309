#!/usr/bin/env python3
"""Borvik against a ladder of other engines: a table and a picture of its Elo against each.

  bench/ladder.py --engine NAME=CMD [--engine NAME=CMD ...] [--opponent NAME=CMD ...]
                  [--option NAME:Option=Value ...] [--only NAME,NAME] [--games 20]
                  [--games-of NAME=N ...] [--rounds 2] [--tc 10+0.1]
                  [--concurrency K|auto] [--seed 1] [--resume LOG]
                  [--out DIR] [-- MATCH_OPTIONS...]

Each --engine is a Borvik build (e.g. --engine new=build/release/borvik --engine
base=../base/build/release/borvik); each plays --games games (in pairs) against every
opponent with bench/match.py. The default opponents are Debian's engines, one thread each:

  gnuchess   /usr/games/gnuchess --uci
  glaurung   /usr/games/glaurung
  toga2      /usr/games/toga2
  sf-skill9  /usr/games/stockfish with Skill Level 9
  sf-skill12 /usr/games/stockfish with Skill Level 12
  ethereal   /usr/games/ethereal-chess

--opponent NAME=CMD adds one (or replaces the one of that name), --option NAME:Opt=Value
sets a UCI option of the engine or opponent NAME, --only keeps the named opponents.
--resume LOG takes the matches an earlier ladder logged (its ladder.log) instead of playing
them again: a match of the same build, opponent and seed counts as played, with the games
it had (run the ladder again with the same --seed and opponents, so that seeds agree).
--games-of NAME=N sets the games of a build or an opponent (a build's games against an
opponent are the fewer of the two), e.g. fewer games for the base build or for an
opponent that only places the ladder.

So that the builds meet the same conditions, each opponent's games are split into
--rounds rounds, and in every round the builds play one after the other, with the same
seed and so the same openings: new, base, new, base, ... (the seed is --seed plus 1000
times the opponent's place plus the round). The counts of the rounds are
added up. Elo is engine's view (positive: Borvik is stronger), with its 95 % interval
from the game pairs (bench/match_stats.py).

Written to --out (default docs/results/ladder): ladder.md (the table: W-D-L, score, Elo
and interval per opponent and build, and the command), ladder.dat (the numbers) and
ladder.png (Elo with its interval per opponent, the builds side by side, drawn by gnuplot:
Debian's gnuplot-nox, installed through scripts/deps.sh when missing). Options after "--"
go to every bench/match.py run (e.g. --resign 4:800 --adjudicate-draw 10:5).
"""

import argparse
import math
import os
import re
import shlex
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import match  # noqa: E402  (the runner; its concurrency default)
import match_stats  # noqa: E402

MATCH = os.path.join(HERE, "match.py")
OPPONENTS = [
    ("gnuchess", "/usr/games/gnuchess --uci", []),
    ("glaurung", "/usr/games/glaurung", [("Threads", "1"), ("Ponder", "false")]),
    ("toga2", "/usr/games/toga2", [("Number of Threads", "1")]),
    ("sf-skill9", "/usr/games/stockfish", [("Threads", "1"), ("Skill Level", "9")]),
    ("sf-skill12", "/usr/games/stockfish", [("Threads", "1"), ("Skill Level", "12")]),
    ("ethereal", "/usr/games/ethereal-chess", [("Threads", "1")]),
]
CLIP = 800.0  # Elo drawn at most this far from 0 (an infinite end is drawn here)


class Record:
    """The summed results of one build against one opponent."""

    def __init__(self):
        self.w = self.d = self.l = 0
        self.pairs = [0, 0, 0, 0, 0]
        self.faults = 0  # games the build lost on time, by an illegal move or a crash

    def add(self, other):
        self.w += other.w
        self.d += other.d
        self.l += other.l
        self.pairs = [a + b for a, b in zip(self.pairs, other.pairs)]
        self.faults += other.faults

    def games(self):
        return self.w + self.d + self.l

    def score(self):
        n = self.games()
        return (self.w + 0.5 * self.d) / n if n else math.nan

    def elo(self):
        """(elo, lower, upper) from the pairs; NaNs before the first pair."""
        if not sum(self.pairs):
            return math.nan, math.nan, math.nan
        return match_stats.elo_interval(self.pairs)


def parse_summary(text, name):
    """A Record from bench/match.py's output; `name` is the build's name in it."""
    rec = Record()
    m = re.search(r"^Result .*: W-D-L (\d+)-(\d+)-(\d+) \(\d+ games\)", text, re.M)
    p = re.search(r"^Pairs scoring 0, 1/2, 1, 3/2, 2: (\d+) (\d+) (\d+) (\d+) (\d+) ",
                  text, re.M)
    f = re.search(r"^Faults %s: time (\d+), illegal (\d+), crash (\d+)$" % re.escape(name),
                  text, re.M)
    if not (m and p and f):
        raise RuntimeError("no summary in the match output:\n" + text[-2000:])
    rec.w, rec.d, rec.l = (int(x) for x in m.groups())
    rec.pairs = [int(x) for x in p.groups()]
    rec.faults = sum(int(x) for x in f.groups())
    return rec


def logged_matches(path):
    """(build, opponent, seed) -> (command, output) of every match in a ladder.log."""
    out = {}
    text = open(path, encoding="utf-8", errors="replace").read()
    for block in text.split("\n$ ")[0:]:
        block = block[2:] if block.startswith("$ ") else block
        cmd, _, body = block.partition("\n")
        words = shlex.split(cmd) if cmd.strip() else []

        def value(flag):
            return words[words.index(flag) + 1] if flag in words[:-1] else None
        key = (value("--name1"), value("--name2"), value("--seed"))
        if None not in key and re.search(r"^Result ", body, re.M):
            out[key] = (cmd, body)
    return out


def named(text, what):
    name, sep, value = text.partition("=")
    if not sep or not name.strip() or not value.strip():
        raise argparse.ArgumentTypeError("%s is NAME=VALUE: %r" % (what, text))
    return name.strip(), value.strip()


def engine_arg(text):
    return named(text, "--engine")


def opponent_arg(text):
    return named(text, "--opponent")


def games_arg(text):
    name, value = named(text, "--games-of")
    try:
        n = int(value)
    except ValueError:
        n = 0
    if n < 2:
        raise argparse.ArgumentTypeError("--games-of is NAME=N with N at least 2: %r" % text)
    return name, n


def option_arg(text):
    who, sep, rest = text.partition(":")
    if not sep:
        raise argparse.ArgumentTypeError("--option is NAME:Option=Value: %r" % text)
    return (who.strip(),) + match.parse_option(rest)


def fmt_elo(value, lo, hi):
    if math.isnan(value):
        return "n/a"
    if math.isinf(lo) or math.isinf(hi) or math.isinf(value):
        return "%s (%s .. %s)" % tuple(
            ("+inf" if x > 0 else "-inf") if math.isinf(x) else "%+.0f" % x
            for x in (value, lo, hi))
    return "%+.0f ± %.0f (%+.0f .. %+.0f)" % (value, (hi - lo) / 2, lo, hi)


def markdown(builds, opponents, records, command, tc, games):
    """games: the number of games of every pairing, or None when they differ."""
    head = "| Opponent | " + " | ".join(
        "%s W-D-L | %s score | %s Elo (95 %%)" % (b, b, b) for b in builds) + " |"
    rule = "|---|" + "---|---|---|" * len(builds)
    rows = []
    for opp in opponents:
        cells = []
        for b in builds:
            r = records[(b, opp)]
            cells += ["%d-%d-%d" % (r.w, r.d, r.l) + (" (%d faults)" % r.faults
                                                      if r.faults else ""),
                      "%.1f %%" % (100 * r.score()) if r.games() else "n/a",
                      fmt_elo(*r.elo())]
        rows.append("| %s | %s |" % (opp, " | ".join(cells)))
    return "\n".join([
        "# Ladder",
        "",
        "Borvik (%s) against other engines at %s, %s (in pairs, the builds on "
        "the same openings); Elo is Borvik's, with its 95 %% interval from the game pairs."
        % (", ".join(builds), tc,
           "%d games each" % games if games else "the games counted in W-D-L"),
        "",
        "    " + command,
        "",
        head, rule] + rows + [""])


def write_data(path, builds, opponents, records):
    """One row per opponent: its index, its name, then elo, lower, upper per build (drawn
    values: an infinite end at +-CLIP, no result as NaN)."""
    def clip(x):
        return max(-CLIP, min(CLIP, x)) if not math.isnan(x) else x
    with open(path, "w") as f:
        f.write("# index opponent " + " ".join("%s_elo %s_lo %s_hi" % (b, b, b)
                                               for b in builds) + "\n")
        for i, opp in enumerate(opponents):
            cols = []
            for b in builds:
                cols += ["%.2f" % clip(x) if not math.isnan(x) else "NaN"
                         for x in records[(b, opp)].elo()]
            f.write("%d \"%s\" %s\n" % (i, opp, " ".join(cols)))


def draw(png, dat, builds, opponents, tc):
    gnuplot = shutil.which("gnuplot")
    if gnuplot is None:
        deps = os.path.join(HERE, "..", "scripts", "deps.sh")
        subprocess.call(["bash", "-c", 'source "$0" && ensure_packages gnuplot-nox', deps])
        gnuplot = shutil.which("gnuplot")
    if gnuplot is None:
        print("no gnuplot: the picture is not drawn", file=sys.stderr)
        return False
    width = 0.6 / max(1, len(builds))
    plots = []
    for k, b in enumerate(builds):
        off = (k - (len(builds) - 1) / 2.0) * width
        c = 3 + 3 * k
        plots.append("'%s' using ($1+%.3f):%d:%d:%d%s with yerrorbars pt 7 ps 1.2 lw 2 "
                     "title '%s'" % (dat, off, c, c + 1, c + 2,
                                     ":xtic(2)" if k == 0 else "", b.replace("'", "")))
    script = "\n".join([
        "set terminal pngcairo size 900,520 font ',11'" if has_cairo(gnuplot)
        else "set terminal png size 900,520",
        "set output '%s'" % png,
        "set title \"Borvik against other engines at %s (Elo, 95 %% interval)\"" % tc,
        "set ylabel 'Elo (positive: Borvik stronger)'",
        "set xrange [-0.5:%g]" % (len(opponents) - 0.5),
        "set grid ytics",
        "set key top right",
        "set xzeroaxis lt -1",
        "plot " + ", \\\n     ".join(plots),
    ])
    out = subprocess.run([gnuplot], input=script.encode(), stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT)
    if out.returncode != 0:
        print("gnuplot failed:\n" + out.stdout.decode("latin-1"), file=sys.stderr)
        return False
    return True


def has_cairo(gnuplot):
    out = subprocess.run([gnuplot, "-e", "set terminal"], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT)
    return b"pngcairo" in out.stdout


def main(argv=None):
    if hasattr(sys.stdout, "reconfigure"):
        sys.stdout.reconfigure(encoding="utf-8")
    argv, passthrough = match.split_passthrough(sys.argv[1:] if argv is None else argv)
    ap = match.doc_parser(__doc__)
    ap.add_argument("--engine", action="append", type=engine_arg, required=True)
    ap.add_argument("--opponent", action="append", type=opponent_arg, default=[])
    ap.add_argument("--option", action="append", type=option_arg, default=[])
    ap.add_argument("--only")
    ap.add_argument("--games", type=int, default=20)
    ap.add_argument("--games-of", action="append", type=games_arg, default=[])
    ap.add_argument("--rounds", type=int, default=2)
    ap.add_argument("--tc", default="10+0.1")
    ap.add_argument("--concurrency", type=match.parse_concurrency, default="auto")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--resume")
    ap.add_argument("--out", default=os.path.join(HERE, "..", "docs", "results", "ladder"))
    args = ap.parse_args(argv)
    match.parse_tc(args.tc)
    if args.games < 2 or args.rounds < 1:
        ap.error("--games must be at least 2 and --rounds at least 1")
    if args.concurrency == "auto":
        args.concurrency = match.auto_concurrency()
    names = [n for n, _ in args.engine]
    if len(set(names)) != len(names):
        ap.error("the builds need different names")

    commands = {n: c for n, c in args.engine}
    opts = {n: [] for n in names}
    order = []
    for n, c, o in OPPONENTS:
        commands[n], opts[n] = c, list(o)
        order.append(n)
    for n, c in args.opponent:
        if n in names:
            ap.error("opponent %s has the name of a build" % n)
        if n not in order:
            order.append(n)
            opts[n] = []
        commands[n] = c
    for who, name, value in args.option:
        if who not in commands:
            ap.error("--option for unknown engine %s" % who)
        opts[who] = [(k, v) for k, v in opts[who] if k != name] + [(name, value)]
    if args.only:
        keep = [x.strip() for x in args.only.split(",")]
        unknown = [x for x in keep if x not in order]
        if unknown:
            ap.error("unknown opponents: %s" % ", ".join(unknown))
        order = [x for x in order if x in keep]

    games_of = dict(args.games_of)
    unknown = [n for n in games_of if n not in commands]
    if unknown:
        ap.error("--games-of for unknown engines: %s" % ", ".join(unknown))

    def pairs_of(b, opp):
        """Whole pairs per round of build b against opp; rounds that are empty hold 0."""
        pairs = (min(games_of.get(b, args.games), games_of.get(opp, args.games)) + 1) // 2
        rounds = min(args.rounds, pairs)
        return [pairs // rounds + (1 if r < pairs % rounds else 0) if r < rounds else 0
                for r in range(args.rounds)]

    os.makedirs(args.out, exist_ok=True)
    log = open(os.path.join(args.out, "ladder.log"), "w", encoding="utf-8")
    records = {(b, o): Record() for b in names for o in order}
    logged = logged_matches(args.resume) if args.resume else {}
    for opp in order:
        for r in range(args.rounds):
            for b in names:
                npairs = pairs_of(b, opp)[r]
                if not npairs:
                    continue
                rounds = sum(1 for x in pairs_of(b, opp) if x)
                cmd = [sys.executable, MATCH, "--engine1", commands[b], "--name1", b,
                       "--engine2", commands[opp], "--name2", opp, "--tc", args.tc,
                       "--games", str(2 * npairs), "--concurrency", str(args.concurrency),
                       "--seed", str(args.seed + 1000 * order.index(opp) + r)]
                for k, v in opts[b]:
                    cmd += ["--option1", "%s=%s" % (k, v)]
                for k, v in opts[opp]:
                    cmd += ["--option2", "%s=%s" % (k, v)]
                cmd += passthrough
                seed = str(args.seed + 1000 * order.index(opp) + r)
                if (b, opp, seed) in logged:
                    old_cmd, text = logged[(b, opp, seed)]
                    print("%s vs %s, round %d of %d: from %s" % (b, opp, r + 1, rounds,
                                                                args.resume), flush=True)
                    log.write("$ %s\n%s\n" % (old_cmd, text))
                else:
                    print("%s vs %s, round %d of %d: %d games" % (b, opp, r + 1, rounds,
                                                                  2 * npairs), flush=True)
                    out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                    text = out.stdout.decode("utf-8", "replace")
                    log.write("$ %s\n%s\n" % (" ".join(shlex.quote(c) for c in cmd), text))
                log.flush()
                rec = parse_summary(text, b)
                records[(b, opp)].add(rec)
                tot = records[(b, opp)]
                print("  W-D-L %d-%d-%d; so far %d-%d-%d, Elo %s" % (
                    rec.w, rec.d, rec.l, tot.w, tot.d, tot.l, fmt_elo(*tot.elo())),
                    flush=True)
    log.close()

    command = "bench/ladder.py " + " ".join(shlex.quote(a) for a in (
        argv + (["--"] + passthrough if passthrough else [])))
    counts = {records[(b, o)].games() for b in names for o in order}
    table = markdown(names, order, records, command, args.tc,
                     counts.pop() if len(counts) == 1 else None)
    md = os.path.join(args.out, "ladder.md")
    dat = os.path.join(args.out, "ladder.dat")
    png = os.path.join(args.out, "ladder.png")
    with open(md, "w", encoding="utf-8") as f:
        f.write(table)
    write_data(dat, names, order, records)
    drawn = draw(png, dat, names, order, args.tc)
    print(table)
    print("Written: %s, %s%s" % (md, dat, ", " + png if drawn else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
