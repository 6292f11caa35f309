#!/usr/bin/env python3
"""Time-to-depth speed-up of the distributed search.

  bench/speedup.py calibrate [--borvik PATH] [--min S] [--max S] [--depths FILE]
  bench/speedup.py run [--engine NAME=PATH ...] [--procs 1,2,4,8] [--reps R]
                       [--only LABEL,...] [--every K] [--out DIR] [--hosts FILE]
  bench/speedup.py compare --engine BASE=PATH --engine NAME=PATH ... [--procs 8] [...]

Positions: bench/speedup_positions.txt (the 24 Bratko-Kopec positions and 20 consecutive
positions of one game). "calibrate" searches each with one process and writes the depth at
which one process needs between --min and --max seconds (default 10 to 60) to the depths
file; redo it whenever the search changes (--depths-of NAME=FILE gives one engine its own
file, so that builds whose searches differ each search to depths of 10 to 60 s). "run"
searches every position to its depth with each process count and engine: a fresh mpirun
per search, process counts (and engines) interleaved in an order that rotates from
position to position, --reps repetitions, processes bound to cores. It reports per engine
and process count: the speed-up as the ratio of summed times and as the geometric mean of
the per-position ratios with a 95 % interval, the node ratio (every node of every process,
against one process), the busy share of the processes, the speed per process (nodes per
busy second, against one process), the speed-up these three predict (N x busy share x
speed per process / node ratio), the hash-move hit rate, and messages per second. Table:
DIR/speedup.txt; picture with the ideal line (and, when DIR/speedup_latency.txt exists,
its latency curves): DIR/speedup.png. DIR is --out, by default docs/results/ beside the
recorded results.

"compare" runs only the given process counts (no one-process searches unless asked for),
engines interleaved as in "run", and reports every engine against the first, per process
count: the time ratio as the geometric mean of the per-position ratios of mean times with
a 95 % interval and the number of positions where it was faster, the node ratio the same
way, and the busy share and nodes per busy second of both. Table: DIR/compare.txt.

OpenMPI refuses to start as root unless told; the script allows it for its own runs.
"""

import argparse
import math
import os
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# Where the tables and the picture go by default: beside the recorded results.
RESULTS = os.path.normpath(os.path.join(HERE, "..", "docs", "results"))
COUNTERS = re.compile(r"^.*?Counters: (.*)$", re.M)
MPI_ENV = {"OMPI_ALLOW_RUN_AS_ROOT": "1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM": "1"}


class Engine:
    def __init__(self, argv, cwd):
        env = dict(os.environ, **MPI_ENV)
        # A process group of its own, so that a launch that hangs can be ended with its ranks.
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, cwd=cwd, bufsize=0, env=env,
                                     start_new_session=True)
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
        return line.decode("latin-1").strip()

    def until(self, predicate, timeout=3600):
        lines = []
        while True:
            line = self.readline(timeout)
            lines.append(line)
            if predicate(line):
                return lines

    def close(self):
        try:
            self.send("quit")
            self.proc.wait(timeout=120)
        except Exception:
            self.kill()

    def kill(self):
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except OSError:
            pass
        self.proc.wait()


def finished_iteration(line):
    """(depth, ms) of an info line that ends an iteration with an exact score, else None;
    the order of the words does not matter."""
    w = line.split()
    if not w or w[0] != "info" or "score" not in w or "lowerbound" in w or "upperbound" in w:
        return None
    try:
        return int(w[w.index("depth") + 1]), int(w[w.index("time") + 1])
    except (ValueError, IndexError):
        return None


def load_positions(path):
    out = []
    for line in open(path):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        fen, _, label = line.partition(";")
        out.append((label.strip(), fen.strip()))
    return out


def load_depths(path):
    depths = {}
    if os.path.exists(path):
        for line in open(path):
            parts = line.split()
            if len(parts) >= 2 and not line.startswith("#"):
                depths[parts[0]] = int(parts[1])
    return depths


def mpi_argv(mpiexec, np, borvik, hosts, bind=True):
    argv = [mpiexec, "-np", str(np)]
    argv += ["--bind-to", "core", "--map-by", "core"] if bind else ["--bind-to", "none"]
    if hosts:
        argv += open(hosts).read().split()
    return argv + [borvik]


def read_counters(workdir, np):
    per = []
    for pid in range(np):
        path = os.path.join(workdir, "Error", "SFehler%d" % pid)
        text = open(path, errors="replace").read() if os.path.exists(path) else ""
        found = COUNTERS.findall(text)
        values = {}
        if found:
            for part in found[-1].split(", "):
                name, _, num = part.rpartition(" ")
                if num.lstrip("-").isdigit():
                    values[name] = int(num)
        per.append(values)
    return per


LAUNCH_SECONDS = 60  # a launch that gives no uciok within this is started again
LAUNCH_TRIES = 3


def start_engine(mpiexec, borvik, np, hosts, bind, workdir):
    """A started engine that has answered "uci". Across hosts a launch now and then hangs
    before any process runs; it is ended and started again, at most LAUNCH_TRIES times."""
    for attempt in range(1, LAUNCH_TRIES + 1):
        e = Engine(mpi_argv(mpiexec, np, borvik, hosts, bind), workdir)
        try:
            e.send("uci")
            e.until(lambda s: s == "uciok", LAUNCH_SECONDS)
            return e
        except (RuntimeError, OSError) as err:
            e.kill()
            print("launch %d of %d with %d processes failed (%s)%s"
                  % (attempt, LAUNCH_TRIES, np, err,
                     "; starting again" if attempt < LAUNCH_TRIES else ""),
                  file=sys.stderr, flush=True)
    raise RuntimeError("no uciok from %d launches" % LAUNCH_TRIES)


def search_once(mpiexec, borvik, np, fen, depth, hosts, bind):
    """One fresh engine, one "go depth": seconds to bestmove and the processes' counters."""
    workdir = tempfile.mkdtemp(prefix="borvik-speedup-")
    os.makedirs(os.path.join(workdir, "Error"))
    e = start_engine(mpiexec, borvik, np, hosts, bind, workdir)
    try:
        e.send("position fen " + fen)
        e.send("isready")
        e.until(lambda s: s == "readyok", 120)
        t0 = time.monotonic()
        e.send("go depth %d" % depth)
        e.until(lambda s: s.startswith("bestmove"))
        took = time.monotonic() - t0
    finally:
        e.close()
    counters = read_counters(workdir, np)
    shutil.rmtree(workdir, ignore_errors=True)
    return took, counters


def calibrate(args):
    positions = load_positions(args.positions)
    depths = {}
    for label, fen in positions:
        workdir = tempfile.mkdtemp(prefix="borvik-calibrate-")
        e = Engine(mpi_argv(args.mpiexec, 1, args.borvik, None, not args.no_bind), workdir)
        e.send("uci")
        e.until(lambda s: s == "uciok", 120)
        e.send("position fen " + fen)
        e.send("isready")
        e.until(lambda s: s == "readyok", 120)
        e.send("go infinite")
        last = None  # (depth, seconds) of the deepest finished iteration below --min
        chosen = None
        t0 = time.monotonic()
        while chosen is None:
            left = args.max - (time.monotonic() - t0)
            try:
                line = e.readline(max(left, 0.1))
            except RuntimeError:
                break
            it = finished_iteration(line)
            if not it:
                continue
            d, secs = it[0], it[1] / 1000.0
            if d >= args.depth_cap:
                last = None  # a forced line: the depths run out before the time does
                break
            if secs >= args.min:
                chosen = (d, secs) if secs <= args.max else last
            else:
                last = (d, secs)
        if chosen is None:
            chosen = last
        e.send("stop")
        e.until(lambda s: s.startswith("bestmove"), 120)
        e.close()
        shutil.rmtree(workdir, ignore_errors=True)
        if chosen:
            depths[label] = chosen
            print("%-8s depth %2d  %.1f s" % (label, chosen[0], chosen[1]), flush=True)
        else:
            print("%-8s left out: no depth takes %g to %g s" % (label, args.min, args.max),
                  flush=True)
    with open(args.depths, "w") as f:
        f.write("# label depth seconds-with-one-process (bench/speedup.py calibrate, "
                "--min %g --max %g)\n" % (args.min, args.max))
        for label, _ in positions:
            if label in depths:
                f.write("%s %d %.1f\n" % (label, depths[label][0], depths[label][1]))
    print("wrote", args.depths)


def geomean_interval(ratios, t=1.96):
    """Geometric mean of the ratios and its interval: t standard errors of the mean log
    either side (1.96: the normal 95 %)."""
    logs = [math.log(r) for r in ratios if r > 0]
    if not logs:
        return 0.0, 0.0, 0.0
    m = statistics.mean(logs)
    if len(logs) < 2:
        return math.exp(m), math.exp(m), math.exp(m)
    half = t * statistics.stdev(logs) / math.sqrt(len(logs))
    return math.exp(m), math.exp(m - half), math.exp(m + half)


def student_t95(k):
    """Two-sided 95 % quantile of Student's t for the mean of k values (k - 1 degrees of
    freedom), the normal 1.96 beyond 30."""
    table = {2: 12.7, 3: 4.30, 4: 3.18, 5: 2.78, 6: 2.57, 7: 2.45, 8: 2.36, 9: 2.31,
             10: 2.26, 11: 2.23, 12: 2.20, 13: 2.18, 14: 2.16, 15: 2.14, 16: 2.13}
    return table.get(k, 2.09 if k <= 20 else 2.05 if k <= 30 else 1.96)


def total(counters, name):
    return sum(c.get(name, 0) for c in counters)


def paired_ratio(new, base):
    """Geometric mean of new[l] / base[l] over the labels both have, its 95 % interval
    (Student's t) and how many ratios are below 1, of how many."""
    ratios = [new[l] / base[l] for l in new if l in base and new[l] > 0 and base[l] > 0]
    if not ratios:
        return 0.0, 0.0, 0.0, 0, 0
    g, lo, hi = geomean_interval(ratios, student_t95(len(ratios)))
    return g, lo, hi, sum(1 for r in ratios if r < 1), len(ratios)


def select_positions(args):
    """The positions searched and the depths: label -> depth, or with --depths-of
    (name, label) -> depth for the engines given their own file. A position is kept when
    every file in use has its depth."""
    positions = load_positions(args.positions)
    default = load_depths(args.depths)
    own = {}
    for entry in args.depths_of:
        name, _, path = entry.partition("=")
        own[name] = load_depths(path)
    names = [e.split("=", 1)[0] for e in args.engine] or ["borvik"]
    depths = {(n, l): d for n in names for l, d in own.get(n, default).items()}
    positions = [(l, f) for l, f in positions if all((n, l) in depths for n in names)]
    if args.only:
        wanted = set(args.only.split(","))
        positions = [(l, f) for l, f in positions if l in wanted]
    return positions[::args.every], depths


def search_all(args, positions, depths, engines, procs):
    """Every position with every (engine, process count), in an order that rotates from
    position to position; returns (engine, np, label) -> list of (seconds, counters)."""
    combos = [(name, path, np) for name, path in engines for np in procs]
    data = {}
    print("# %s; %d positions, %d repetitions, load: %s" % (
        ", ".join("%s=%s" % (n, p) for n, p in engines), len(positions), args.reps,
        subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()), flush=True)
    turn = 0
    for rep in range(args.reps):
        for label, fen in positions:
            order = combos[turn % len(combos):] + combos[:turn % len(combos)]
            turn += 1
            for name, path, np in order:
                took, counters = search_once(args.mpiexec, path, np, fen,
                                             depths[(name, label)], args.hosts,
                                             not args.no_bind)
                data.setdefault((name, np, label), []).append((took, counters))
                print("rep %d %-8s %-10s np=%d %.2f s" % (rep + 1, label, name, np, took),
                      flush=True)
    return data


def compare(args):
    positions, depths = select_positions(args)
    engines = [e.split("=", 1) for e in args.engine]
    if len(engines) < 2:
        print("compare needs at least two --engine NAME=PATH", file=sys.stderr)
        return 2
    procs = [int(p) for p in args.procs.split(",")]
    data = search_all(args, positions, depths, engines, procs)
    base = engines[0][0]
    lines = ["# bench/speedup.py compare: %d positions, %d repetitions, against %s"
             % (len(positions), args.reps, base),
             "# engine procs time_ratio lo95 hi95 faster_in positions node_ratio "
             "busy_share busy_share_base nodes_per_busy_us nodes_per_busy_us_base"]

    def per_label(name, np, pick):
        return {l: statistics.mean(pick(r) for r in data[(name, np, l)])
                for l, _ in positions if (name, np, l) in data}

    def shares(name, np):
        runs = [r for l, _ in positions for r in data.get((name, np, l), [])]
        t = sum(s for s, _ in runs)
        busy = sum(total(c, "busy us") for _, c in runs)
        nodes = sum(total(c, "all nodes") for _, c in runs)
        return (busy / 1e6 / (np * t) if t > 0 else 0.0, nodes / busy if busy > 0 else 0.0)

    for np in procs:
        bt = per_label(base, np, lambda r: r[0])
        bn = per_label(base, np, lambda r: total(r[1], "all nodes"))
        bshare, bspeed = shares(base, np)
        for name, _ in engines[1:]:
            g, lo, hi, below, k = paired_ratio(per_label(name, np, lambda r: r[0]), bt)
            ng = paired_ratio(per_label(name, np, lambda r: total(r[1], "all nodes")), bn)[0]
            share, speed = shares(name, np)
            lines.append("%s %d %.3f %.3f %.3f %d %d %.3f %.3f %.3f %.3f %.3f"
                         % (name, np, g, lo, hi, below, k, ng, share, bshare, speed, bspeed))
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "compare.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))
    return 0


def run(args):
    positions, depths = select_positions(args)
    engines = [e.split("=", 1) for e in args.engine] or [["borvik", args.borvik]]
    procs = [int(p) for p in args.procs.split(",")]
    if 1 not in procs:
        procs = [1] + procs
    data = search_all(args, positions, depths, engines, procs)

    rows = []
    for name, _ in engines:
        base = {l: data[(name, 1, l)] for l, _ in positions}
        t1 = {l: statistics.median(t for t, _ in base[l]) for l in base}
        sum_t1 = sum(sum(t for t, _ in base[l]) for l in base)
        n1 = sum(total(c, "all nodes") for l in base for _, c in base[l])
        busy1 = sum(total(c, "busy us") for l in base for _, c in base[l]) / 1e6
        speed1 = n1 / busy1 if busy1 > 0 else 0.0
        for np in procs:
            runs = [(l, r) for l, _ in positions for r in data[(name, np, l)]]
            sum_t = sum(t for _, (t, _) in runs)
            nodes = sum(total(c, "all nodes") for _, (_, c) in runs)
            busy = sum(total(c, "busy us") for _, (_, c) in runs) / 1e6
            probes = sum(total(c, "table probes") for _, (_, c) in runs)
            hits = sum(total(c, "hash move hits") for _, (_, c) in runs)
            msgs = sum(total(c, "messages sent") for _, (_, c) in runs)
            ratios = [t1[l] / statistics.median(t for t, _ in data[(name, np, l)])
                      for l, _ in positions]
            g, lo, hi = geomean_interval(ratios)
            speedup = sum_t1 / sum_t if sum_t > 0 else 0.0
            node_ratio = nodes / n1 if n1 else 0.0
            busy_share = busy / (np * sum_t) if sum_t > 0 else 0.0
            speed = (nodes / busy) / speed1 if busy > 0 and speed1 > 0 else 0.0
            predicted = np * busy_share * speed / node_ratio if node_ratio > 0 else 0.0
            rows.append((name, np, speedup, g, lo, hi, node_ratio, busy_share, speed,
                         predicted, hits / probes if probes else 0.0,
                         msgs / sum_t if sum_t > 0 else 0.0, sum_t))

    os.makedirs(args.out, exist_ok=True)
    table = os.path.join(args.out, "speedup.txt")
    head = ("engine procs speedup geomean geo_lo95 geo_hi95 node_ratio busy_share "
            "speed_per_proc predicted hashmove_hit_rate msgs_per_s time_s")
    with open(table, "w") as f:
        f.write("# bench/speedup.py run: %d positions, %d repetitions, procs %s\n"
                % (len(positions), args.reps, args.procs))
        f.write("# %s\n" % head)
        for r in rows:
            f.write("%s %d %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.0f %.1f\n" % r)
        f.write("# per position and run, seconds:\n")
        for (name, np, label), runs in sorted(data.items()):
            f.write("# %s np=%d %s %s\n" % (name, np, label,
                                           " ".join("%.2f" % t for t, _ in runs)))
    print(head)
    for r in rows:
        print("%s %d %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.0f %.1f" % r)
    plot(args.out, table, engines, procs)
    return 0


def plot(out, table, engines, procs):
    if not shutil.which("gnuplot"):
        print("wrote", table, "(gnuplot missing: no PNG)")
        return
    png = os.path.join(out, "speedup.png")
    top = max(procs) + 1
    curves = ["'< grep -v ^# %s | awk \"\\$1==\\\"%s\\\"\"' using 2:3 with linespoints lw 2 "
              "pt 7 title '%s'" % (table, name, name) for name, _ in engines]
    latency = os.path.join(out, "speedup_latency.txt")
    if os.path.exists(latency):
        # columns: delay_ms procs speedup; the delays side by side around their process
        # count, each labelled below its point, so that delays with about the same
        # speed-up keep apart
        curves.append("'%s' using ($2+0.8*($0-1)):3:(sprintf('%%g ms', $1)) with labels "
                      "offset 0,-1.2 notitle" % latency)
        curves.append("'%s' using ($2+0.8*($0-1)):3 with points pt 5 ps 1.5 title 'across 2 "
                      "hosts, link delay'" % latency)
    script = """
set terminal png size 800,560
set output '%s'
set title 'Borvik time-to-depth speed-up'
set xlabel 'processes'
set ylabel 'speed-up'
set key left top
set grid
set xrange [0:%d]
set yrange [0:%d]
plot %s, x with lines dt 2 title 'ideal'
""" % (png, top, top, ", ".join(curves))
    subprocess.run(["gnuplot"], input=script.encode(), check=True)
    print("wrote", table, "and", png)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mode", choices=["calibrate", "run", "compare"])
    ap.add_argument("--borvik", default=os.path.join(HERE, "..", "build", "mpi", "borvik"))
    ap.add_argument("--engine", action="append", default=[],
                    help="NAME=PATH; several are interleaved (run)")
    ap.add_argument("--mpiexec", default=shutil.which("mpiexec") or "mpiexec")
    ap.add_argument("--positions", default=os.path.join(HERE, "speedup_positions.txt"))
    ap.add_argument("--depths", default=os.path.join(HERE, "speedup_depths.txt"))
    ap.add_argument("--depths-of", action="append", default=[], metavar="NAME=FILE",
                    help="the depths of engine NAME (default: --depths for every engine)")
    ap.add_argument("--min", type=float, default=10.0)
    ap.add_argument("--max", type=float, default=60.0)
    ap.add_argument("--depth-cap", type=int, default=30,
                    help="calibration leaves out positions that reach this depth")
    ap.add_argument("--procs", default="1,2,4,8")
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--only", default="", help="comma-separated position labels")
    ap.add_argument("--every", type=int, default=1, help="take every K-th position")
    ap.add_argument("--hosts", default=None,
                    help="file with extra mpiexec words (hosts, launcher, interfaces)")
    ap.add_argument("--no-bind", action="store_true",
                    help="leave the processes unbound (hosts that share one machine)")
    ap.add_argument("--out", default=RESULTS)
    args = ap.parse_args()
    args.borvik = os.path.abspath(args.borvik)
    if args.mode == "compare":
        return compare(args)
    return calibrate(args) if args.mode == "calibrate" else run(args)


if __name__ == "__main__":
    sys.exit(main())
