#!/usr/bin/env python3
"""Time-to-depth speed-up of the distributed search.

  bench/speedup.py [--borvik PATH] [--mpiexec PATH] [--depth D] [--procs 1,2,4,8] [--out DIR]

For each process count it starts one engine under mpiexec, searches each of ten middlegame
positions (Bratko-Kopec test positions) with "go depth D" and measures the time from "go"
to "bestmove". It reports, per process count: total time, speed-up against one process,
total nodes of all processes (the node-count ring), search overhead (nodes relative to one
process), and from the processes' own counters (written to ./Error/SFehler<id> at exit) the
work handed out, results merged, stops, and the share of worker time spent idle. The table
goes to DIR/speedup.txt and the speed-up curve to DIR/speedup.png (gnuplot).
"""

import argparse
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

POSITIONS = [
    "1k1r4/pp1b1R2/3q2pp/4p3/2B5/4Q3/PPP2B2/2K5 b - - 0 1",
    "3r1k2/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5 w - - 0 1",
    "2q1rr1k/3bbnnp/p2p1pp1/2pPp3/PpP1P1P1/1P2BNNP/2BQ1PRK/7R b - - 0 1",
    "rnbqkb1r/p3pppp/1p6/2ppP3/3N4/2P5/PPP1QPPP/R1B1KB1R w KQkq - 0 1",
    "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1",
    "1nk1r1r1/pp2n1pp/4p3/q2pPp1N/b1pP1P2/B1P2R2/2P1B1PP/R2Q2K1 w - - 0 1",
    "2kr1bnr/pbpq4/2n1pp2/3p3p/3P1P1B/2N2N1Q/PPP3PP/2KR1B1R w - - 0 1",
    "3rr1k1/pp3pp1/1qn2np1/8/3p4/PP1R1P2/2P1NQPP/R1B3K1 b - - 0 1",
    "2r1nrk1/p2q1ppp/bp1p4/n1pPp3/P1P1P3/2PBB1N1/4QPPP/R4RK1 w - - 0 1",
    "r3r1k1/ppqb1ppp/8/4p1NQ/8/2P5/PP3PPP/R3R1K1 b - - 0 1",
]
COUNTERS = re.compile(r"Counters: (.*)")


class Engine:
    def __init__(self, argv, cwd):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, cwd=cwd, bufsize=0)
        self.buf = b""

    def send(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()

    def readline(self, timeout):
        deadline = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while b"\n" not in self.buf:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("engine silent for %.0f s" % timeout)
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                chunk = os.read(fd, 65536)
                if not chunk:
                    raise RuntimeError("engine ended")
                self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        return line.decode("latin-1")

    def until(self, predicate, timeout=3600):
        lines = []
        while True:
            line = self.readline(timeout)
            lines.append(line)
            if predicate(line):
                return lines


def read_counters(workdir, np):
    result = {}
    for pid in range(np):
        path = os.path.join(workdir, "Error", "SFehler%d" % pid)
        text = open(path).read() if os.path.exists(path) else ""
        found = COUNTERS.findall(text)
        values = {}
        if found:
            for part in found[-1].split(", "):
                name, _, num = part.rpartition(" ")
                values[name] = int(num)
        result[pid] = values
    return result


def run(mpiexec, borvik, np, depth):
    workdir = tempfile.mkdtemp(prefix="borvik-speedup-")
    os.makedirs(os.path.join(workdir, "Error"))
    e = Engine([mpiexec, "-np", str(np), "--oversubscribe", borvik], workdir)
    e.send("uci")
    e.until(lambda s: s == "uciok")
    e.send("isready")
    e.until(lambda s: s == "readyok")
    times, nodes = [], []
    start_all = time.monotonic()
    for fen in POSITIONS:
        e.send("position fen " + fen)
        e.send("isready")
        e.until(lambda s: s == "readyok")
        t0 = time.monotonic()
        e.send("go depth %d" % depth)
        lines = e.until(lambda s: s.startswith("bestmove"))
        times.append(time.monotonic() - t0)
        # Every iteration's line carries the nodes of all processes.
        counts = [int(l.split(" nodes ")[1].split()[0]) for l in lines
                  if l.startswith("info depth ") and " nodes " in l]
        nodes.append(max(counts) if counts else 0)
    wall = time.monotonic() - start_all
    e.send("quit")
    e.proc.wait(timeout=120)
    counters = read_counters(workdir, np)
    shutil.rmtree(workdir, ignore_errors=True)
    return times, nodes, counters, wall


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--borvik", default=os.path.join(here, "..", "build", "mpi", "borvik"))
    ap.add_argument("--mpiexec", default=shutil.which("mpiexec") or "mpiexec")
    ap.add_argument("--depth", type=int, default=8)
    ap.add_argument("--procs", default="1,2,4,8")
    ap.add_argument("--out", default=here)
    args = ap.parse_args()
    procs = [int(p) for p in args.procs.split(",")]

    rows = []
    base_time = base_nodes = base_all = None
    for np in procs:
        times, nodes, counters, wall = run(args.mpiexec, args.borvik, np, args.depth)
        total, total_nodes = sum(times), sum(nodes)
        if base_time is None:
            base_time, base_nodes = total, total_nodes
        workers = [counters.get(p, {}) for p in range(1, np)]
        idle_us = sum(w.get("idle us", 0) for w in workers)
        # Share of the workers' time during the searches spent asleep for want of work.
        idle = min(1.0, idle_us / 1e6 / (total * (np - 1))) if np > 1 and total > 0 else 0.0
        given = sum(c.get("work given", 0) for c in counters.values())
        merged = sum(c.get("results merged", 0) for c in counters.values())
        refusals = sum(c.get("no work", 0) for c in counters.values())
        stops = sum(w.get("stops received", 0) for w in workers)
        # Every node of both searches (the ring counts the stepwise nodes only).
        all_nodes = sum(c.get("all nodes", 0) for c in counters.values())
        if base_all is None:
            base_all = all_nodes
        rows.append((np, total, base_time / total, total_nodes, total_nodes / base_nodes,
                     given, merged, refusals, stops, idle, times, all_nodes,
                     all_nodes / base_all if base_all else 0.0))
        r = rows[-1]
        print("np=%d time %.2f s speed-up %.2f nodes %d (x%.2f) work %d merged %d no-work %d "
              "stops %d worker idle %.0f%% all nodes %d (x%.2f)"
              % (r[:9] + (r[9] * 100, r[11], r[12])), flush=True)

    os.makedirs(args.out, exist_ok=True)
    table = os.path.join(args.out, "speedup.txt")
    with open(table, "w") as f:
        f.write("# go depth %d over %d positions\n" % (args.depth, len(POSITIONS)))
        f.write("# procs time_s speedup nodes node_ratio work_given results_merged "
                "no_work stops_received worker_idle_share all_nodes all_node_ratio\n")
        for r in rows:
            f.write("%d %.3f %.3f %d %.3f %d %d %d %d %.3f %d %.3f\n" % (r[:10] + r[11:13]))
        f.write("# per position, seconds:\n")
        for r in rows:
            f.write("# np=%d %s\n" % (r[0], " ".join("%.2f" % t for t in r[10])))
    png = os.path.join(args.out, "speedup.png")
    if shutil.which("gnuplot"):
        script = """
set terminal png size 800,560
set output '%s'
set title 'Borvik time-to-depth speed-up (go depth %d, %d positions)'
set xlabel 'processes'
set ylabel 'speed-up'
set key left top
set grid
set xrange [0:%d]
set yrange [0:%d]
plot '%s' using 1:3 with linespoints lw 2 pt 7 title 'measured', x with lines dt 2 title 'linear'
""" % (png, args.depth, len(POSITIONS), max(procs) + 1, max(procs) + 1, table)
        subprocess.run(["gnuplot"], input=script.encode(), check=True)
        print("wrote", table, "and", png)
    else:
        print("wrote", table, "(gnuplot missing: no PNG)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
