#!/usr/bin/env python3
"""Fits the engine's win/draw/loss model to the scores it reported in its own games.

  bench/wdl_fit.py GAMES.pgn [GAMES.pgn ...] [--player NAME] [--max-cp 1500]

The games are PGN files of bench/match.py --pgn, whose comments after each move hold the
mover's last reported score in pawns ({+0.27 0.368s}). Every scored move gives one sample:
the game's ply before the move, the mover's score s in centipawns, and the game's result
from the mover's view. Mate scores and |s| above --max-cp are left out; --player keeps the
moves of the engine of that name only.

The model (the one the engine prints with UCI_ShowWDL):

    x = min(ply, 240) / 100
    a = a0 + a1 * x          (the score that wins half the time)
    b = exp(c0 + c1 * x)     (how fast the chance grows with the score)
    win = 1 / (1 + exp((a - s) / b)),  loss = 1 / (1 + exp((a + s) / b)),  draw = the rest

fitted by maximum likelihood (Nelder-Mead over a0, a1, c0, c1). It prints the data size,
the parameters, and the predicted against the observed mean result in score bins.
"""

import argparse
import math
import re
import sys

TAG = re.compile(r'^\[(\w+)\s+"(.*)"\]\s*$')
NOTE = re.compile(r"^([+-]\d+\.\d+|[+-]M|\?)\s+\d+\.\d+s$")
MOVE_NUMBER = re.compile(r"^\d+\.+$")
RESULTS = {"1-0": 1.0, "0-1": -1.0, "1/2-1/2": 0.0}


def games(path):
    tags, text = {}, []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = TAG.match(line)
            if m:
                if text:
                    yield tags, " ".join(text)
                    tags, text = {}, []
                tags[m.group(1)] = m.group(2)
            elif line.strip():
                text.append(line.strip())
    if text:
        yield tags, " ".join(text)


def samples(tags, movetext, player, max_cp):
    """(ply, score, result from the mover's view) of every scored move of the game."""
    result = RESULTS.get(tags.get("Result"))
    if result is None or "FEN" in tags:
        return []
    out = []
    ply = 0
    for token in re.findall(r"\{[^}]*\}|[^\s{}]+", movetext):
        if token.startswith("{"):
            m = NOTE.match(token[1:-1].strip())
            if not m or m.group(1) in ("?", "+M", "-M"):
                continue
            mover = ply - 1  # the comment follows the move it belongs to
            white = mover % 2 == 0
            if player and tags.get("White" if white else "Black") != player:
                continue
            cp = round(float(m.group(1)) * 100)
            if abs(cp) <= max_cp:
                out.append((mover, cp, result if white else -result))
        elif MOVE_NUMBER.match(token) or token in RESULTS or token == "*":
            continue
        else:
            ply += 1
    return out


def model(params, ply, cp):
    a0, a1, c0, c1 = params
    x = min(ply, 240) / 100.0
    a = a0 + a1 * x
    b = math.exp(c0 + c1 * x)

    def sigmoid(t):
        return 1.0 / (1.0 + math.exp(-t)) if t > -500 else 0.0

    win = sigmoid((cp - a) / b)
    loss = sigmoid((-cp - a) / b)
    return win, max(1.0 - win - loss, 1e-9), loss


def neg_log_likelihood(params, data):
    total = 0.0
    for ply, cp, r in data:
        w, d, l = model(params, ply, cp)
        p = w if r > 0 else l if r < 0 else d
        total -= math.log(max(p, 1e-12))
    return total


def nelder_mead(f, start, step, iterations=600):
    n = len(start)
    simplex = [list(start)]
    for i in range(n):
        p = list(start)
        p[i] += step[i]
        simplex.append(p)
    values = [f(p) for p in simplex]
    for _ in range(iterations):
        order = sorted(range(n + 1), key=lambda i: values[i])
        simplex = [simplex[i] for i in order]
        values = [values[i] for i in order]
        centroid = [sum(p[j] for p in simplex[:-1]) / n for j in range(n)]
        worst = simplex[-1]
        reflected = [centroid[j] + (centroid[j] - worst[j]) for j in range(n)]
        fr = f(reflected)
        if fr < values[0]:
            expanded = [centroid[j] + 2 * (centroid[j] - worst[j]) for j in range(n)]
            fe = f(expanded)
            simplex[-1], values[-1] = (expanded, fe) if fe < fr else (reflected, fr)
        elif fr < values[-2]:
            simplex[-1], values[-1] = reflected, fr
        else:
            contracted = [centroid[j] + 0.5 * (worst[j] - centroid[j]) for j in range(n)]
            fc = f(contracted)
            if fc < values[-1]:
                simplex[-1], values[-1] = contracted, fc
            else:
                best = simplex[0]
                simplex = [best] + [[best[j] + 0.5 * (p[j] - best[j]) for j in range(n)]
                                    for p in simplex[1:]]
                values = [values[0]] + [f(p) for p in simplex[1:]]
        if max(values) - min(values) < 1e-6:
            break
    i = min(range(n + 1), key=lambda k: values[k])
    return simplex[i], values[i]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("pgn", nargs="+")
    ap.add_argument("--player")
    ap.add_argument("--max-cp", type=int, default=1500)
    args = ap.parse_args()
    data, n_games = [], 0
    for path in args.pgn:
        for tags, text in games(path):
            s = samples(tags, text, args.player, args.max_cp)
            if s:
                n_games += 1
                data.extend(s)
    if not data:
        sys.exit("no scored moves found")
    params, nll = nelder_mead(lambda p: neg_log_likelihood(p, data),
                              [150.0, 0.0, math.log(80.0), 0.0], [40.0, 40.0, 0.3, 0.3])
    a0, a1, c0, c1 = params
    print("games %d, scored moves %d" % (n_games, len(data)))
    print("a0 %.1f a1 %.1f c0 %.4f c1 %.4f (mean log-likelihood %.4f)"
          % (a0, a1, c0, c1, -nll / len(data)))
    print("%12s %8s %10s %10s" % ("score bin", "moves", "observed", "predicted"))
    for lo in range(-600, 600, 100):
        rows = [(p, cp, r) for p, cp, r in data if lo <= cp < lo + 100]
        if not rows:
            continue
        observed = sum(r for _, _, r in rows) / len(rows)
        predicted = sum(w - l for w, _, l in (model(params, p, cp) for p, cp, _ in rows)) / len(rows)
        print("%5d..%-5d %8d %+10.3f %+10.3f" % (lo, lo + 100, len(rows), observed, predicted))


if __name__ == "__main__":
    main()
