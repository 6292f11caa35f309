#!/usr/bin/env python3
"""Checks of the match runner's pair statistics and sequential test (bench/match_stats.py,
bench/match.py --sprt).

Usage: match_sprt.py ENGINE CASE    (match_sprt.py --list prints the case names)

statistics  Elo intervals and log-likelihood ratios of pentanomial counts against values
            derived by hand or in closed form, and the pair bookkeeping
stopping    matches of ENGINE against a stand-in that loses every game at once: the test
            stops at the first pair whose ratio crosses a bound, with the verdict of that
            bound, or at --games with no decision"""

import math
import os
import re
import shlex
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.join(HERE, "..", "..", "bench")
MATCH = os.path.join(BENCH, "match.py")

sys.path.insert(0, BENCH)
import match_stats  # noqa: E402  (the statistics under test)

sys.path.insert(0, HERE)
from casetable import Cases, Failure, check  # noqa: E402,F401  (the case table)

case = Cases()


def near(a, b, tol):
    return abs(a - b) <= tol


@case
def statistics(engine):
    # Elo and its 95 % interval: (counts, (elo, lower, upper)) worked out by hand from the
    # mean score per game m, the variance v of a pair's score per game and the standard
    # error sqrt(v / pairs), then elo(x) = -400 log10(1 / x - 1).
    table = [
        # m = 0.5, v = 20 * 0.0625 / 40 = 1/32, se = 0.027951, m +- 1.96 se = 0.5 +- 0.054784
        ([0, 10, 20, 10, 0], (0.0, -38.22, 38.22)),
        # every pair a win and a loss or two draws: no spread at all
        ([0, 0, 30, 0, 0], (0.0, 0.0, 0.0)),
        # m = 28.5 / 50 = 0.57, v = 3.13 / 50 = 0.0626, se = 0.035384: 0.500648 .. 0.639352
        ([2, 8, 20, 14, 6], (48.96, 0.45, 99.46)),
        # the mirror of the one above
        ([6, 14, 20, 8, 2], (-48.96, -99.46, -0.45)),
        # m = 0.75 from pairs 2 and 1: v = 0.0625, se = 0.0625: 0.6275 .. 0.8725
        ([0, 0, 8, 0, 8], (190.85, 90.60, 334.10)),
    ]
    for counts, want in table:
        got = match_stats.elo_interval(counts)
        check(all(near(g, w, 0.01) for g, w in zip(got, want)),
              "Elo of pairs %r: %r, expected %r" % (counts, got, want))
    every_pair_won = match_stats.elo_interval([0, 0, 0, 0, 5])
    check(every_pair_won[0] == math.inf, "all pairs won: Elo %r" % (every_pair_won,))
    one_pair = match_stats.elo_interval([0, 0, 1, 0, 0])
    check(one_pair == (0.0, -math.inf, math.inf), "one pair: Elo %r" % (one_pair,))

    # The ratio where it has a closed form: with only lost (0) and won (2) pairs and no
    # prior, every distribution of mean s on those two outcomes is (1 - s, s), so the ratio
    # is the plain binomial one.
    for lost, won, elo0, elo1 in [(30, 40, 0, 5), (12, 3, -10, 10), (7, 7, 0, 50)]:
        s0, s1 = match_stats.score_of_elo(elo0), match_stats.score_of_elo(elo1)
        want = won * math.log(s1 / s0) + lost * math.log((1 - s1) / (1 - s0))
        got = match_stats.llr([lost, 0, 0, 0, won], elo0, elo1, prior=0)
        check(near(got, want, 1e-9), "LLR of %d lost, %d won pairs [%g,%g]: %r, expected %r"
              % (lost, won, elo0, elo1, got, want))

    # Symmetry: counts that mirror themselves favour neither of two mirrored hypotheses,
    # and mirroring the counts and the hypotheses turns the ratio's sign.
    for counts in ([3, 10, 25, 10, 3], [1, 0, 4, 0, 1], [5, 17, 30, 11, 2]):
        mirrored = list(reversed(counts))
        if counts == mirrored:
            got = match_stats.llr(counts, -5, 5)
            check(near(got, 0.0, 1e-9), "symmetric %r: LLR [-5,5] %r" % (counts, got))
            check(match_stats.elo_interval(counts)[0] == 0.0, "symmetric %r: Elo" % counts)
        a = match_stats.llr(counts, 0, 5)
        b = match_stats.llr(mirrored, -5, 0)
        check(near(a, -b, 1e-9), "%r: LLR [0,5] %r, mirrored [-5,0] %r" % (counts, a, b))

    # A second opinion: for many pairs and near hypotheses the exact ratio is close to the
    # normal approximation N (s1 - s0) (2 m - s0 - s1) / (2 v), computed here from scratch.
    for counts in ([20, 150, 400, 180, 30], [40, 300, 820, 290, 50], [5, 90, 300, 110, 10]):
        n = sum(counts)
        m = sum(c * k / 4.0 for k, c in enumerate(counts)) / n
        v = sum(c * (k / 4.0 - m) ** 2 for k, c in enumerate(counts)) / n
        s0, s1 = 0.5, 1 / (1 + 10 ** (-5 / 400.0))
        approx = n * (s1 - s0) * (2 * m - s0 - s1) / (2 * v)
        exact = match_stats.llr(counts, 0, 5)
        check(abs(exact - approx) <= 0.02 * abs(approx) + 0.01,
              "%r: LLR %r, normal approximation %r" % (counts, exact, approx))

    # The constrained estimate is the best one: it is a distribution with the asked mean,
    # and no step that keeps both (a step orthogonal to (1, ..., 1) and to the scores)
    # raises the likelihood.
    steps = [(1, -2, 1, 0, 0), (0, 1, -2, 1, 0), (0, 0, 1, -2, 1), (1, -1, -1, 1, 0),
             (1, -3, 3, -1, 0), (0, 1, -3, 3, -1)]
    for freqs, s in [((0.1, 0.2, 0.4, 0.2, 0.1), 0.55), ((0.05, 0.1, 0.3, 0.4, 0.15), 0.5),
                     ((0.3, 0.05, 0.3, 0.05, 0.3), 0.42)]:
        p = match_stats.constrained_mle(freqs, s)
        mean = sum(q * k / 4.0 for k, q in enumerate(p))
        check(near(sum(p), 1.0, 1e-9) and near(mean, s, 1e-9),
              "estimate for %r at %g: %r (sum %r, mean %r)" % (freqs, s, p, sum(p), mean))

        def loglik(q):
            return sum(f * math.log(x) for f, x in zip(freqs, q))
        best = loglik(p)
        for step in steps:
            for h in (1e-4, -1e-4):
                moved = [q + h * d for q, d in zip(p, step)]
                check(loglik(moved) <= best + 1e-12,
                      "estimate for %r at %g: a step %r does better" % (freqs, s, step))

    # The bounds: log(beta / (1 - alpha)) and log((1 - beta) / alpha).
    for alpha, beta, want in [(0.05, 0.05, (-2.944, 2.944)), (0.05, 0.10, (-2.251, 2.890)),
                              (0.01, 0.05, (-2.986, 4.554))]:
        got = match_stats.sprt_bounds(alpha, beta)
        check(all(near(g, w, 0.001) for g, w in zip(got, want)),
              "bounds for alpha %g beta %g: %r" % (alpha, beta, got))
    for value, want in [(3.0, "H1 accepted"), (-3.0, "H0 accepted"), (0.1, "no decision")]:
        got = match_stats.sprt_verdict(value, (-2.944, 2.944))
        check(got == want, "verdict at LLR %g: %s" % (value, got))

    # Pairs: games arrive in any order, a pair counts when its second game ends, and a pair
    # with an aborted game never counts.
    tally = match_stats.PairTally()
    events = [(0, 1.0, False), (1, 0.5, False), (0, 0.5, True), (2, None, False),
              (2, 1.0, False), (1, 0.0, True), (3, 0.0, False), (3, 0.0, True)]
    for pair, points, completes in events:
        check(tally.add(pair, points) == completes,
              "game of pair %d worth %r: completion" % (pair, points))
    check(tally.counts == [1, 1, 0, 1, 0], "pair counts %r" % tally.counts)
    try:
        match_stats.pair_index(0.7)
        raise Failure("a pair worth 0.7 points was accepted")
    except ValueError:
        pass


# A UCI stand-in that answers every "go" with a move no position allows: it loses each
# game on its first move.
LOSER = r'''
import sys
for line in sys.stdin:
    w = line.split()
    if not w:
        continue
    if w[0] == "uci":
        print("id name loser\nuciok", flush=True)
    elif w[0] == "isready":
        print("readyok", flush=True)
    elif w[0] == "go":
        print("bestmove a1h8", flush=True)
    elif w[0] == "quit":
        break
'''


def run_match(args, timeout=600):
    out = subprocess.run([sys.executable, MATCH] + args, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, timeout=timeout)
    return out.stdout.decode("utf-8", "replace")


@case
def stopping(engine):
    tmp = tempfile.mkdtemp(prefix="borvik_sprt_")
    script = os.path.join(tmp, "loser.py")
    with open(script, "w") as f:
        f.write(LOSER)
    loser = "%s %s" % (shlex.quote(sys.executable), shlex.quote(script))
    upper = match_stats.sprt_bounds(0.05, 0.05)[1]

    def pairs_to_cross(won):
        """Pairs of a one-sided match until the ratio of [0,200] crosses a bound."""
        k = 1
        while True:
            counts = [0, 0, 0, 0, k] if won else [k, 0, 0, 0, 0]
            value = match_stats.llr(counts, 0, 200)
            if (value >= upper) if won else (value <= -upper):
                return k
            k += 1
    # (engine1 wins?, --games, expected verdict, expected pairs)
    table = [
        (True, 100, "H1 accepted", pairs_to_cross(True)),
        (False, 100, "H0 accepted", pairs_to_cross(False)),
        (True, 4, "no decision", 2),
        (True, 5, "no decision", 3),  # an odd maximum is rounded up to whole pairs
    ]
    check(3 < table[0][3] < 40, "a one-sided [0,200] test needs %d pairs" % table[0][3])
    for won, games, verdict, pairs in table:
        first, second = (engine, loser) if won else (loser, engine)
        text = run_match(["--engine1", first, "--name1", "first", "--engine2", second,
                          "--name2", "second", "--tc", "2+0", "--games", str(games),
                          "--concurrency", "1", "--seed", "5", "--sprt", "0,200"])
        where = "engine1 %s, --games %d:\n%s" % ("wins" if won else "loses", games, text)
        m = re.search(r"^SPRT \[0,200\]: LLR (-?[\d.]+) \((-?[\d.]+), (-?[\d.]+)\), (.*)$",
                      text, re.M)
        check(m is not None, "no SPRT line; " + where)
        check(m.group(4) == verdict, "verdict %r; %s" % (m.group(4), where))
        m2 = re.search(r"^Pairs scoring 0, 1/2, 1, 3/2, 2: ([\d ]+) \((\d+) pairs\)$",
                       text, re.M)
        check(m2 is not None and int(m2.group(2)) == pairs,
              "expected %d pairs; %s" % (pairs, where))
        counts = [int(x) for x in m2.group(1).split()]
        check(counts == ([0, 0, 0, 0, pairs] if won else [pairs, 0, 0, 0, 0]),
              "pair counts %r; %s" % (counts, where))
        check(re.search(r"^Elo: [-+]inf, games %d$" % (2 * pairs), text, re.M) is not None,
              "commit line; " + where)
        want_llr = match_stats.llr(counts, 0, 200)
        check(near(float(m.group(1)), want_llr, 0.006), "LLR %s, expected %.3f; %s"
              % (m.group(1), want_llr, where))


def main():
    return case.run(__doc__)


if __name__ == "__main__":
    sys.exit(main())
