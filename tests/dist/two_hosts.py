"""The distributed search across two hosts: network namespaces joined by a bridge.

  two_hosts.py MPIEXEC NP BORVIK

Makes two hosts out of network namespaces, each joined to a bridge by a veth pair with an
address of a private test range, and starts the engine with OpenMPI through a launcher
agent that enters a host's namespace (`ip netns exec HOST ...`), TCP only between the
processes and every interface limited to the bridge's network. The master runs alone on
the first host, the NP - 1 workers on the second, so every piece of work, result and stop
crosses between the hosts. Sessions: readyok, "go depth", "stop" mid-search, a short game,
"quit" (those of mpi_sessions.py, which also check the counters). The namespaces, the
bridge and the veth pairs go away whatever happens.

Needs root (or CAP_NET_ADMIN) and `ip`; where namespaces cannot be made it says so and
fails, unless BORVIK_SKIP_NETNS=1 is set, when it reports the test as skipped (exit 77).
"""

import os
import signal
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mpi_sessions  # noqa: E402
from ucidriver import SessionError  # noqa: E402

SKIP = 77


def ip(*args, check=True):
    return subprocess.run(["ip"] + list(args), check=check, capture_output=True, text=True)


class TwoHosts:
    """Namespaces hostA and hostB (suffixed by the process id), bridge and veth pairs."""

    def __init__(self):
        tag = "%d" % (os.getpid() % 100000)
        self.hosts = ["bvA" + tag, "bvB" + tag]
        self.bridge = "bvbr" + tag
        self.veths = ["bva" + tag, "bvb" + tag]
        net = 1 + os.getpid() % 250
        self.prefix = "10.213.%d" % net
        self.network = self.prefix + ".0/24"
        self.made = []  # what to remove, newest last

    def __enter__(self):
        try:
            ip("link", "add", self.bridge, "type", "bridge")
            self.made.append(("link", self.bridge))
            ip("addr", "add", self.prefix + ".1/24", "dev", self.bridge)
            ip("link", "set", self.bridge, "up")
            for k, (host, veth) in enumerate(zip(self.hosts, self.veths)):
                ip("netns", "add", host)
                self.made.append(("netns", host))
                ip("link", "add", veth, "type", "veth", "peer", "name", veth + "p")
                self.made.append(("link", veth))
                ip("link", "set", veth, "master", self.bridge)
                ip("link", "set", veth, "up")
                ip("link", "set", veth + "p", "netns", host)
                inside = ["netns", "exec", host, "ip"]
                ip(*inside, "link", "set", veth + "p", "name", "eth0")
                ip(*inside, "addr", "add", "%s.%d/24" % (self.prefix, 2 + k), "dev", "eth0")
                ip(*inside, "link", "set", "eth0", "up")
                ip(*inside, "link", "set", "lo", "up")
        except (subprocess.CalledProcessError, FileNotFoundError) as err:
            self.__exit__(None, None, None)
            detail = getattr(err, "stderr", "") or str(err)
            raise OSError("cannot make the namespace hosts: %s" % detail.strip())
        return self

    def __exit__(self, *exc):
        for kind, name in reversed(self.made):
            if kind == "netns":
                # Processes left behind in the host (a daemon of a failed run) end with it.
                for pid in ip("netns", "pids", name, check=False).stdout.split():
                    try:
                        os.kill(int(pid), signal.SIGKILL)
                    except (OSError, ValueError):
                        pass
                ip("netns", "del", name, check=False)
            else:
                ip("link", "del", name, check=False)
        self.made = []
        return False


def write_script(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, stat.S_IRWXU)


def launcher(tmp, hosts, mpiexec, np):
    """An mpiexec stand-in for mpi_sessions: the same words, run on the namespace hosts."""
    agent = os.path.join(tmp, "netns-agent")
    # OpenMPI calls the agent as "agent HOST COMMAND..." and, as with ssh, the words of the
    # command are one shell command line.
    write_script(agent, '#!/bin/sh\nhost="$1"\nshift\nexec ip netns exec "$host" /bin/sh -c "$*"\n')
    wrapper = os.path.join(tmp, "mpiexec-two-hosts")
    words = [mpiexec, "--host", "%s:1,%s:%d" % (hosts.hosts[0], hosts.hosts[1], np - 1),
             "--mca", "plm_rsh_agent", agent, "--mca", "plm_rsh_no_tree_spawn", "1",
             "--mca", "btl", "tcp,self",
             "--mca", "btl_tcp_if_include", hosts.network,
             "--mca", "oob_tcp_if_include", hosts.network]
    # mpi_sessions passes "-np N --oversubscribe BORVIK".
    write_script(wrapper, "#!/bin/sh\nexec %s \"$@\"\n" % " ".join("'%s'" % w for w in words))
    return wrapper


def main():
    mpiexec, np, borvik = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    os.environ.update(OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1")
    # A time-out or an interrupt still runs the clean-up below.
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda *_: sys.exit(1))
    try:
        hosts = TwoHosts().__enter__()
    except OSError as err:
        if os.environ.get("BORVIK_SKIP_NETNS") == "1":
            print("skipped: %s" % err)
            return SKIP
        sys.stderr.write("FAIL two hosts np=%d: %s\n" % (np, err))
        return 1
    try:
        with tempfile.TemporaryDirectory(prefix="borvik-hosts-") as tmp:
            wrapper = launcher(tmp, hosts, mpiexec, np)
            for name in ("stop", "game"):
                workdir = os.path.join(tmp, name)
                os.makedirs(workdir)
                try:
                    try:
                        mpi_sessions.SESSIONS[name](wrapper, np, borvik, workdir)
                    except mpi_sessions.LaunchError as err:
                        # Seen about once in ten runs: OpenMPI's daemons never report
                        # back and no process starts. One more launch, in a fresh
                        # directory; the first failure is shown either way.
                        sys.stderr.write("two hosts %s np=%d: launch failed, once more: %s\n"
                                         % (name, np, err))
                        workdir += "-again"
                        os.makedirs(workdir)
                        mpi_sessions.SESSIONS[name](wrapper, np, borvik, workdir)
                except SessionError as err:
                    for pid in range(np):
                        path = os.path.join(workdir, "Error", "SFehler%d" % pid)
                        if os.path.exists(path):
                            sys.stderr.write("--- log of process %d (tail):\n%s\n"
                                             % (pid, open(path).read()[-1500:]))
                    sys.stderr.write("FAIL two hosts %s np=%d: %s\n" % (name, np, err))
                    return 1
                counters = mpi_sessions.read_counters(workdir, np)
                # The master is alone on its host: what it merged came from the other one.
                if counters[0]["results merged"] == 0 or counters[0]["work given"] == 0:
                    sys.stderr.write("FAIL two hosts %s np=%d: no work crossed: %r\n"
                                     % (name, np, counters))
                    return 1
                print("ok two hosts %s np=%d: master gave %d, merged %d" % (
                    name, np, counters[0]["work given"], counters[0]["results merged"]))
    finally:
        hosts.__exit__(None, None, None)
    return 0


if __name__ == "__main__":
    sys.exit(main())
