#!/usr/bin/env python3
"""The simulated cluster against real runs: speed-up on the same positions and depths.

  bench/sim_validate.py --real DIR/speedup.txt --engine NAME [--bench-sim PATH]
                        [--procs 2,4,8,14] [--jobs 3] [--out DIR] [-- BENCH_SIM_OPTIONS...]

--real is a table written by `bench/speedup.py run` (or by bench/latency.py for one link
delay), and may be given more than once; the per-position times of engine NAME (the mean
of every run in the tables) give the real speed-up. Every position of
that table that was searched with one process and with each count of --procs is searched
again by `bench_sim --sweep 1,PROCS --fen FEN --depth D --hash 16` (the depth and FEN from
the table's positions file and depths file: --positions, --depths), --jobs of them at a
time; options after "--" go to every bench_sim (e.g. --hosts 2 --latency 0.002,0.125,
--node-ns 560, --crowding 0.02).

Per process count: the real and the simulated speed-up as the ratio of summed times
(virtual time for the simulation) and as the geometric mean of the per-position ratios,
and how far the simulation is off (simulated over real, minus one), with the simulated
node ratio, busy share and speed per process (nodes per busy second against one process;
the real ones are in the speedup.py table). Written to DIR/sim_validate.txt (DIR: --out, default the
directory of --real), with every position's rows.
"""

import concurrent.futures
import math
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import match  # noqa: E402  (the argument helpers)
import speedup  # noqa: E402  (positions, depths)

ROW = re.compile(r"^\s*(\d+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+(\d+)\s")
PER_RUN = re.compile(r"^# (\S+) np=(\d+) (\S+) (.*)$")


def real_times(paths, engine):
    """(np, label) -> mean seconds of engine's searches in speedup.py tables (every run of
    every table counts)."""
    runs = {}
    for path in paths:
        for line in open(path):
            m = PER_RUN.match(line.strip())
            if m and m.group(1) == engine:
                runs.setdefault((int(m.group(2)), m.group(3)), []).extend(
                    float(x) for x in m.group(4).split())
    return {k: sum(v) / len(v) for k, v in runs.items() if v}


def simulate(bench_sim, fen, depth, procs, extra):
    """np -> (virtual ms, node ratio, busy share, nodes) of one bench_sim sweep."""
    with tempfile.TemporaryDirectory(prefix="borvik-simval-") as tmp:
        argv = [bench_sim, "--sweep", ",".join(str(p) for p in [1] + procs), "--fen", fen,
                "--depth", str(depth), "--hash", "16", "--out", tmp] + extra
        out = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        text = out.stdout.decode("utf-8", "replace")
    rows = {}
    for line in text.splitlines():
        m = ROW.match(line)
        if m:
            rows[int(m.group(1))] = (float(m.group(2)), float(m.group(4)), float(m.group(5)),
                                     int(m.group(6)))
    if out.returncode != 0 or any(p not in rows for p in [1] + procs):
        raise RuntimeError("bench_sim failed:\n%s\n%s" % (" ".join(argv), text[-2000:]))
    return rows


def geomean(xs):
    return math.exp(sum(math.log(x) for x in xs) / len(xs)) if xs else math.nan


def main(argv=None):
    argv, extra = match.split_passthrough(sys.argv[1:] if argv is None else argv)
    ap = match.doc_parser(__doc__)
    ap.add_argument("--real", action="append", required=True)
    ap.add_argument("--engine", required=True)
    ap.add_argument("--bench-sim", default=os.path.join(HERE, "..", "build", "release",
                                                         "bench", "bench_sim"))
    ap.add_argument("--positions", default=os.path.join(HERE, "speedup_positions.txt"))
    ap.add_argument("--depths", default=os.path.join(HERE, "speedup_depths.txt"))
    ap.add_argument("--procs", default="2,4,8,14")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--out")
    args = ap.parse_args(argv)
    procs = [int(p) for p in args.procs.split(",")]
    real = real_times(args.real, args.engine)
    depths = speedup.load_depths(args.depths)
    labels = [l for l, _ in speedup.load_positions(args.positions)
              if l in depths and all((p, l) in real for p in [1] + procs)]
    fens = dict(speedup.load_positions(args.positions))
    if not labels:
        ap.error("no position of %s was searched by %s with 1 and %s processes"
                 % (", ".join(args.real), args.engine, args.procs))

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        futures = {l: pool.submit(simulate, args.bench_sim, fens[l], depths[l], procs, extra)
                   for l in labels}
        sim = {l: f.result() for l, f in futures.items()}

    lines = ["# bench/sim_validate.py %s --engine %s --procs %s -- %s"
             % (" ".join("--real " + r for r in args.real), args.engine, args.procs,
                " ".join(extra)),
             "# %d positions: %s" % (len(labels), " ".join(labels)),
             "# procs real_speedup sim_speedup off real_geomean sim_geomean off_geomean "
             "sim_node_ratio sim_busy sim_speed_per_process"]
    for p in procs:
        r1 = sum(real[(1, l)] for l in labels)
        rp = sum(real[(p, l)] for l in labels)
        s1 = sum(sim[l][1][0] for l in labels)
        sp = sum(sim[l][p][0] for l in labels)
        real_s, sim_s = r1 / rp, s1 / sp
        real_g = geomean([real[(1, l)] / real[(p, l)] for l in labels])
        sim_g = geomean([sim[l][1][0] / sim[l][p][0] for l in labels])
        nodes = geomean([sim[l][p][1] for l in labels])
        busy = sum(sim[l][p][2] * sim[l][p][0] for l in labels) / sp
        # Nodes per busy virtual second of a process, against one process.
        speed = (sum(sim[l][p][3] for l in labels) / (busy * p * sp)) / (
            sum(sim[l][1][3] for l in labels) / s1)
        lines.append("%d %.2f %.2f %+.3f %.2f %.2f %+.3f %.2f %.3f %.3f" % (
            p, real_s, sim_s, sim_s / real_s - 1, real_g, sim_g, sim_g / real_g - 1, nodes,
            busy, speed))
    lines.append("# per position: label depth procs real_s sim_ms sim_node_ratio sim_busy")
    for l in labels:
        for p in [1] + procs:
            ms, ratio, busy, _ = sim[l][p]
            lines.append("# %s %d %d %.3f %.3f %.2f %.3f" % (l, depths[l], p, real[(p, l)], ms,
                                                             ratio, busy))
    out = args.out or os.path.dirname(os.path.abspath(args.real[0]))
    os.makedirs(out, exist_ok=True)
    path = os.path.join(out, "sim_validate.txt")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(l for l in lines if not l.startswith("# ") or l.startswith("# procs")))
    print("wrote", path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
