#!/usr/bin/env python3
"""Checks of the match runner's opening book (bench/make_book.py, bench/openings.txt).

Usage: match_book.py ENGINE CASE    (match_book.py --list prints the case names)

eco    the ECO/PGN reader on a small fixture in the layout of pgn-extract's eco.pgn (a
       leading comment block, tags with brackets and quotes, move text over several rows)
       with the PGN forms it must skip, and the choice of lines by length
book   every line of the committed book is a legal, unfinished opening of the lengths it
       claims, each once"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.join(HERE, "..", "..", "bench")
BOOK = os.path.join(BENCH, "openings.txt")

sys.path.insert(0, BENCH)
import make_book  # noqa: E402  (the book builder under test)
import match  # noqa: E402  (the runner whose parser reads the book)

sys.path.insert(0, HERE)
from casetable import Cases, Failure, check  # noqa: E402,F401  (the case table)

case = Cases()


FIXTURE = r'''{
A file of classifications [not a tag] (with brackets)
and a "quote"; not moves: 1. e4 e5
}

[ECO "A00"]
[Opening "Polish (Sokolsky) opening"]

1. b4 *

[ECO "B01"]
[Opening "Scandinavian \"Centre Counter\""]
[Variation "Anderssen counter-attack"]

1. e4 d5 2. exd5 Qxd5 3. Nc3 Qa5 4. d4 e5 5. dxe5 Bb4 6. Nf3 Nc6 7. Bd2 Bg4 8.
Be2 *

[ECO "C42"]
[Opening "Petrov"]

1.e4 e5 2.Nf3 {a comment (with a bracket} Nf6 $1 3.Nxe5 (3. d4 exd4) d6!? 4.Nf3
Nxe4 5.d4 d5 6.Bd3 Be7 7.O-O ; the rest of this row is a comment 8. c4
7... Nc6 8. c4 Nb4 1/2-1/2

[ECO "D00"]
[Opening "Queen's pawn"]
1. d4 d5 2. Bf4 c5
[ECO "E00"]
[Opening "Promotion drill"]

1. a4 h5 2. a5 h4 3. a6 h3 4. axb7 hxg2 5. bxa8=Q gxh1=Q 6. Qxb8 Qxg1 1-0
'''


@case
def eco(engine):
    lines = make_book.read_eco(FIXTURE)
    # (ECO tag, full label, moves)
    want = [
        ("A00", "A00 Polish (Sokolsky) opening", ["b4"]),
        ("B01", 'B01 Scandinavian "Centre Counter" Anderssen counter-attack',
         "e4 d5 exd5 Qxd5 Nc3 Qa5 d4 e5 dxe5 Bb4 Nf3 Nc6 Bd2 Bg4 Be2".split()),
        # the comment in braces, the glyph, the variation and the row comment are gone
        ("C42", "C42 Petrov", "e4 e5 Nf3 Nf6 Nxe5 d6 Nf3 Nxe4 d4 d5 Bd3 Be7 O-O Nc6 c4 Nb4".split()),
        # no result: the next tag ends it
        ("D00", "D00 Queen's pawn", "d4 d5 Bf4 c5".split()),
        ("E00", "E00 Promotion drill",
         "a4 h5 a5 h4 a6 h3 axb7 hxg2 bxa8=Q gxh1=Q Qxb8 Qxg1".split()),
    ]
    got = [(ln.tags.get("ECO"), ln.label(), ln.sans) for ln in lines]
    check(len(got) == len(want), "%d lines read, expected %d: %r" % (len(got), len(want), got))
    for g, w in zip(got, want):
        check(g == w, "read %r, expected %r" % (g, w))

    # (min plies, max plies, the ECO codes kept and their lengths): short lines go, long
    # ones are cut, and lines that agree after the cut are kept once, the first of them.
    same_start = make_book.read_eco('[ECO "X1"]\n1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 *\n'
                                    '[ECO "X2"]\n1. e4 e5 2. Nf3 Nc6 3. Bb5 Nf6 *\n')
    table = [
        (lines, 1, 40, [("A00", 1), ("B01", 15), ("C42", 16), ("D00", 4), ("E00", 12)]),
        (lines, 6, 40, [("B01", 15), ("C42", 16), ("E00", 12)]),
        (lines, 4, 8, [("B01", 8), ("C42", 8), ("D00", 4), ("E00", 8)]),
        (same_start, 4, 6, [("X1", 6), ("X2", 6)]),
        (same_start, 4, 5, [("X1", 5)]),
    ]
    for source, lo, hi, kept in table:
        chosen = [(ln.tags["ECO"], len(ln.sans)) for ln in make_book.select_lines(source, lo, hi)]
        check(chosen == kept, "plies %d..%d: kept %r, expected %r" % (lo, hi, chosen, kept))

    # the fixture's move lists are legal (the reader hands the runner real SAN)
    arbiter = match.Arbiter([match.ARBITER])
    try:
        for ln in lines[1:]:
            match.parse_opening(arbiter, " ".join(ln.sans))
    finally:
        arbiter.close()


@case
def book(engine):
    texts = match.read_openings(BOOK)
    check(len(texts) >= 500, "the book has only %d lines" % len(texts))
    check(len(set(texts)) == len(texts), "the book repeats lines")
    arbiter = match.Arbiter([match.ARBITER])
    try:
        for text in texts:
            plies = len(text.split())
            check(6 <= plies <= 16, "%d plies in %r" % (plies, text))
            try:
                opening = match.parse_opening(arbiter, text)
            except ValueError as err:
                raise Failure("book line rejected: %s" % err)
            check(len(opening.moves) == plies, "%r read as %r" % (text, opening.moves))
    finally:
        arbiter.close()


def main():
    return case.run(__doc__)


if __name__ == "__main__":
    sys.exit(main())
