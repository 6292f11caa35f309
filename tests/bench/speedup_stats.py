#!/usr/bin/env python3
"""The speed-up bench's statistics (bench/speedup.py): the paired ratio that compares two
builds position by position, and the geometric mean with its interval. Exit status 0 when
every case holds."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
import speedup  # noqa: E402

failures = 0


def check(ok, what):
    global failures
    if not ok:
        print("FAIL:", what)
        failures += 1


def near(a, b):
    return abs(a - b) < 1e-9 * max(1.0, abs(b))


# (new, base, geometric mean, positions faster, positions compared)
cases = [
    ({"a": 2.0, "b": 8.0}, {"a": 1.0, "b": 2.0}, math.sqrt(2.0 * 4.0), 0, 2),
    ({"a": 1.0, "b": 3.0}, {"a": 2.0, "b": 3.0}, math.sqrt(0.5), 1, 2),
    # a position the base lacks, and times of 0 (a search that never ran), are left out
    ({"a": 1.0, "x": 5.0, "z": 0.0}, {"a": 4.0, "z": 1.0}, 0.25, 1, 1),
    ({}, {"a": 1.0}, 0.0, 0, 0),
]
for new, base, mean, faster, k in cases:
    g, lo, hi, below, n = speedup.paired_ratio(new, base)
    check(near(g, mean), "mean of %s / %s: %g, not %g" % (new, base, g, mean))
    check(below == faster and n == k, "counts of %s / %s: %d of %d" % (new, base, below, n))
    check(lo <= g <= hi, "interval of %s / %s holds its mean" % (new, base))

# Equal ratios everywhere: no spread, the interval is the point itself.
g, lo, hi, _, _ = speedup.paired_ratio({str(i): 3.0 for i in range(5)},
                                      {str(i): 2.0 for i in range(5)})
check(near(g, 1.5) and near(lo, 1.5) and near(hi, 1.5), "equal ratios: %g %g %g" % (g, lo, hi))

# Two positions: Student's t with one degree of freedom (12.7), not the normal 1.96.
g, lo, hi, _, _ = speedup.paired_ratio({"a": 1.0, "b": 4.0}, {"a": 1.0, "b": 1.0})
half = 12.7 * math.log(4.0) / math.sqrt(2) / math.sqrt(2)
check(near(math.log(hi) - math.log(g), half), "two positions: half width %g" % (math.log(hi / g)))

# The speed-up's geometric mean with its interval over the same kind of ratios.
g, lo, hi = speedup.geomean_interval([2.0, 8.0])
check(near(g, 4.0) and lo < 4.0 < hi, "geomean_interval of 2 and 8: %g %g %g" % (g, lo, hi))
check(speedup.geomean_interval([]) == (0.0, 0.0, 0.0), "geomean_interval of nothing")

sys.exit(1 if failures else 0)
