#!/usr/bin/env python3
"""Speed-up across two hosts with a delay on the link between them.

  bench/latency.py [--delays 0,0.1,1] [--per-host 4] [speedup.py run options ...]

Makes two hosts out of network namespaces whose link runs through two VDE switches and a
wirefilter between them (`vde_switch`, `wirefilter`, `vde_plug2tap` from Debian's vde2),
which delays every frame by the given milliseconds in each direction. For each delay it
runs `bench/speedup.py run` with mpiexec started inside the first host, the processes
spread over both hosts (--per-host on each; the one-process runs on the first), TCP only.
The processes are not bound to cores (both hosts share this machine's cores). Writes
DIR/speedup_latency.txt (delay_ms procs speedup geomean node_ratio busy_share) for the
picture of bench/speedup.py, and the tables of each delay to DIR/latency-<delay>/. DIR is
--out, by default docs/results/, where bench/speedup.py puts its table and picture.
Needs root.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RESULTS = os.path.normpath(os.path.join(HERE, "..", "docs", "results"))


def sh(*args, check=True):
    return subprocess.run(list(args), check=check, capture_output=True, text=True)


class DelayedHosts:
    def __init__(self, tmp, delay):
        tag = "%d" % (os.getpid() % 100000)
        self.hosts = ["blA" + tag, "blB" + tag]
        self.prefix = "10.214.%d" % (1 + os.getpid() % 250)
        self.network = self.prefix + ".0/24"
        self.tmp, self.delay = tmp, delay
        self.pidfiles = []

    def __enter__(self):
        socks = [os.path.join(self.tmp, "sw%d" % k) for k in range(2)]
        for k, sock in enumerate(socks):
            pid = os.path.join(self.tmp, "sw%d.pid" % k)
            sh("vde_switch", "-s", sock, "-d", "-p", pid)
            self.pidfiles.append(pid)
        time.sleep(0.3)
        pid = os.path.join(self.tmp, "wf.pid")
        sh("wirefilter", "-v", "%s:%s" % tuple(socks), "-d", "%g" % self.delay, "--daemon",
           "--pidfile", pid)
        self.pidfiles.append(pid)
        for k, host in enumerate(self.hosts):
            sh("ip", "netns", "add", host)
            pid = os.path.join(self.tmp, "tap%d.pid" % k)
            sh("ip", "netns", "exec", host, "vde_plug2tap", "-d", "-P", pid, "-s", socks[k],
               "tap0")
            self.pidfiles.append(pid)
            time.sleep(0.3)
            inside = ["ip", "netns", "exec", host, "ip"]
            sh(*inside, "addr", "add", "%s.%d/24" % (self.prefix, 2 + k), "dev", "tap0")
            sh(*inside, "link", "set", "tap0", "up")
            sh(*inside, "link", "set", "lo", "up")
        return self

    def __exit__(self, *exc):
        for host in self.hosts:
            for pid in sh("ip", "netns", "pids", host, check=False).stdout.split():
                try:
                    os.kill(int(pid), 9)
                except (OSError, ValueError):
                    pass
        for pidfile in reversed(self.pidfiles):
            try:
                os.kill(int(open(pidfile).read().split()[0]), 15)
            except (OSError, ValueError, IndexError):
                pass
        for host in self.hosts:
            sh("ip", "netns", "del", host, check=False)
        return False

    def mpiexec(self, mpiexec, per_host):
        agent = os.path.join(self.tmp, "agent")
        with open(agent, "w") as f:
            f.write('#!/bin/sh\nhost="$1"\nshift\nexec ip netns exec "$host" /bin/sh -c "$*"\n')
        os.chmod(agent, 0o700)
        words = ["ip", "netns", "exec", self.hosts[0], mpiexec,
                 "--host", "%s:%d,%s:%d" % (self.hosts[0], per_host, self.hosts[1], per_host),
                 "--mca", "plm_rsh_agent", agent, "--mca", "plm_rsh_no_tree_spawn", "1",
                 "--mca", "btl", "tcp,self", "--mca", "btl_tcp_if_include", self.network,
                 "--mca", "oob_tcp_if_include", self.network]
        wrapper = os.path.join(self.tmp, "mpiexec")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\nexec %s \"$@\"\n" % " ".join("'%s'" % w for w in words))
        os.chmod(wrapper, 0o700)
        return wrapper


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--delays", default="0,0.1,1")
    ap.add_argument("--per-host", type=int, default=4)
    ap.add_argument("--mpiexec", default=shutil.which("mpiexec") or "mpiexec")
    ap.add_argument("--out", default=RESULTS)
    args, rest = ap.parse_known_args()
    # The switches, the wirefilter and the namespaces come from Debian's vde2 and iproute2:
    # installed here when missing (as root), as the project's scripts do for their tools.
    deps = os.path.join(HERE, "..", "scripts", "deps.sh")
    if subprocess.run(["bash", "-c", '. "$1" && ensure_packages vde2 iproute2', "deps",
                       deps], stdin=subprocess.DEVNULL).returncode != 0:
        print("latency.py: vde2 and iproute2 are needed", file=sys.stderr)
        return 1
    env = dict(os.environ, OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1")
    lines = []
    for delay in [float(d) for d in args.delays.split(",")]:
        with tempfile.TemporaryDirectory(prefix="borvik-latency-") as tmp:
            with DelayedHosts(tmp, delay) as hosts:
                wrapper = hosts.mpiexec(args.mpiexec, args.per_host)
                out = os.path.join(args.out, "latency-%g" % delay)
                cmd = [sys.executable, os.path.join(HERE, "speedup.py"), "run", "--no-bind",
                       "--mpiexec", wrapper, "--procs", "1,%d" % (2 * args.per_host),
                       "--out", out] + rest
                print("delay %g ms:" % delay, " ".join(cmd), flush=True)
                subprocess.run(cmd, check=True, env=env)
        for line in open(os.path.join(out, "speedup.txt")):
            f = line.split()
            if line.startswith("#") or len(f) < 8 or f[1] == "1":
                continue
            lines.append("%g %s %s %s %s %s" % (delay, f[1], f[2], f[3], f[6], f[7]))
            print("delay %g ms: procs %s speed-up %s" % (delay, f[1], f[2]), flush=True)
    path = os.path.join(args.out, "speedup_latency.txt")
    with open(path, "w") as f:
        f.write("# bench/latency.py: 2 hosts, link delay per direction\n"
                "# delay_ms procs speedup geomean node_ratio busy_share\n")
        f.write("\n".join(lines) + "\n")
    print("wrote", path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
