"""Statistics of a match played in game pairs: the pentanomial counts, the Elo difference
with its 95 % interval, and the sequential probability ratio test (SPRT) that decides
between two Elo hypotheses.

A pair is one opening played twice with the colours swapped; its score for the first engine
is 0, 1/2, 1, 3/2 or 2 points. Counting pairs rather than games takes out most of the
variance the openings bring (a lopsided opening gives 1-1 in the pair, not a win and a
loss as two independent games), so the interval is narrower and the test shorter.

Elo is logistic: score s = 1 / (1 + 10^(-elo / 400)).

The log-likelihood ratio is the generalised one of the multinomial model: the five
outcome probabilities are estimated by maximum likelihood twice, once under each
hypothesis, each time constrained to the expected score the hypothesis's Elo gives, and
LLR = sum over outcomes of count * log(p1 / p0). Every count gets a thousandth of a pair
added first, so that an outcome not yet seen keeps a probability above zero. The
constrained estimate has the form p_i = f_i / (1 + lambda * (a_i - s)) (f the observed
frequencies, a_i the outcome's score per game); lambda is found by bisection.
"""

import math

# A pair's score per game for each pentanomial count: 0, 1/2, 1, 3/2 and 2 points of 2.
PAIR_SCORES = (0.0, 0.25, 0.5, 0.75, 1.0)
PRIOR = 1e-3  # added to every count before the likelihood ratio is computed
Z95 = 1.959963984540054  # two-sided 95 % quantile of the normal distribution


def score_of_elo(elo):
    return 1.0 / (1.0 + 10.0 ** (-elo / 400.0))


def elo_of_score(s):
    """Logistic Elo of a score in (0, 1); -inf and +inf at the ends."""
    if s <= 0.0:
        return -math.inf
    if s >= 1.0:
        return math.inf
    return -400.0 * math.log10(1.0 / s - 1.0) or 0.0  # no "-0.0" at an even score


def pair_index(points):
    """The pentanomial slot of a pair worth `points` (0, 0.5, ... 2) to the first engine."""
    i = int(round(points * 2))
    if not 0 <= i <= 4 or abs(points * 2 - i) > 1e-9:
        raise ValueError("a pair scores 0, 0.5, 1, 1.5 or 2 points: %r" % (points,))
    return i


def mean_and_variance(counts):
    """(mean score per game, variance of one pair's score per game) of pentanomial counts."""
    n = sum(counts)
    if n <= 0:
        raise ValueError("no pairs")
    mean = sum(c * a for c, a in zip(counts, PAIR_SCORES)) / n
    var = sum(c * (a - mean) ** 2 for c, a in zip(counts, PAIR_SCORES)) / n
    return mean, var


def elo_interval(counts):
    """(elo, lower, upper): the Elo of the mean score and the Elo of the ends of its 95 %
    interval (mean +- 1.96 standard errors, the standard error from the variance between
    pairs). Infinite where the score or an end reaches 0 or 1, and the ends of a single
    pair."""
    mean, var = mean_and_variance(counts)
    if sum(counts) < 2:  # one pair shows no spread: the interval is unbounded
        return elo_of_score(mean), -math.inf, math.inf
    se = math.sqrt(var / sum(counts))
    return (elo_of_score(mean), elo_of_score(mean - Z95 * se),
            elo_of_score(mean + Z95 * se))


def constrained_mle(freqs, s):
    """The outcome probabilities of highest likelihood for the observed frequencies `freqs`
    (summing to 1) among those whose expected score per game is `s`. Outcomes never observed
    keep probability 0; ValueError when no distribution on the observed outcomes has mean
    `s` (every observed score on one side of it)."""
    xs = [a - s for a in PAIR_SCORES]
    seen = [(f, x) for f, x in zip(freqs, xs) if f > 0]
    hi_x = max(x for _, x in seen)
    lo_x = min(x for _, x in seen)
    if not (lo_x < 0 < hi_x):
        if all(abs(x) < 1e-15 for _, x in seen):
            return list(freqs)
        raise ValueError("mean %r is out of reach of the observed outcomes" % s)
    # 1 + lam * x > 0 for every observed x: lam in (-1 / hi_x, -1 / lo_x). The mean of the
    # reweighted distribution, sum f x / (1 + lam x), falls strictly over that interval
    # from +inf to -inf; its root makes the probabilities sum to one as well.
    lo, hi = -1.0 / hi_x, -1.0 / lo_x

    def g(lam):
        return sum(f * x / (1.0 + lam * x) for f, x in seen)
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        if mid <= lo or mid >= hi:
            break
        if g(mid) > 0:
            lo = mid
        else:
            hi = mid
    lam = 0.5 * (lo + hi)
    return [f / (1.0 + lam * x) if f > 0 else 0.0 for f, x in zip(freqs, xs)]


def llr(counts, elo0, elo1, prior=PRIOR):
    """The log-likelihood ratio of H1 (Elo = elo1) against H0 (Elo = elo0) for pentanomial
    `counts`; `prior` is added to every count first (0 for none)."""
    padded = [c + prior for c in counts]
    n = sum(padded)
    if n <= 0:
        return 0.0
    freqs = [c / n for c in padded]
    p0 = constrained_mle(freqs, score_of_elo(elo0))
    p1 = constrained_mle(freqs, score_of_elo(elo1))
    return sum(c * math.log(q1 / q0) for c, q0, q1 in zip(padded, p0, p1) if c > 0)


def sprt_bounds(alpha, beta):
    """(lower, upper) LLR bounds: below the lower one H0 is accepted, above the upper H1."""
    return math.log(beta / (1.0 - alpha)), math.log((1.0 - beta) / alpha)


def sprt_verdict(value, bounds):
    lo, hi = bounds
    if value >= hi:
        return "H1 accepted"
    if value <= lo:
        return "H0 accepted"
    return "no decision"


class PairTally:
    """The pentanomial counts of the finished pairs. Games report in any order; a pair counts
    once both its games finished with a result (a pair with an aborted game never counts)."""

    def __init__(self):
        self.counts = [0, 0, 0, 0, 0]
        self.pending = {}  # pair number -> points of its first finished game, or None

    def add(self, pair, points):
        """Records one game of `pair` worth `points` (1, 0.5, 0, or None if aborted) to the
        first engine; True when this completed a counted pair."""
        if pair not in self.pending:
            self.pending[pair] = points
            return False
        first = self.pending.pop(pair)
        if first is None or points is None:
            return False
        self.counts[pair_index(first + points)] += 1
        return True

    def pairs(self):
        return sum(self.counts)
