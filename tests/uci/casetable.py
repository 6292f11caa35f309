"""The case table of the match runner's check scripts: a script registers its cases with
@case, fails one with check() or by raising Failure, and hands its docstring to run():

    match_X.py ENGINE CASE    runs one case against ENGINE, printing "ok CASE" or
                              "FAIL CASE: why" (exit status 0 or 1)
    match_X.py --list         prints the case names
"""

import os
import sys


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


class Cases:
    def __init__(self):
        self.table = {}

    def __call__(self, fn):
        self.table[fn.__name__] = fn
        return fn

    def run(self, doc, argv=None):
        argv = sys.argv if argv is None else argv
        if len(argv) == 2 and argv[1] == "--list":
            print("\n".join(self.table))
            return 0
        if len(argv) != 3 or argv[2] not in self.table:
            print(doc)
            return 2
        try:
            self.table[argv[2]](os.path.abspath(argv[1]))
        except Failure as err:
            print("FAIL %s: %s" % (argv[2], err))
            return 1
        print("ok %s" % argv[2])
        return 0
