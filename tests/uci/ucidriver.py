"""Driver for scripted UCI sessions: runs an engine as a child process on pipes (the match
runner's process class, bench/match.py), writes commands and reads its answer lines with
generous time-outs; and a move-legality arbiter built on Debian's Stockfish, so that no
check relies on Borvik's own move generator."""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
from match import EngineDied, Process  # noqa: E402

STOCKFISH = "/usr/games/stockfish"
WAIT = 60.0  # seconds allowed for any expected answer (shared, possibly slow machine)


def proc_stat(pid):
    """(command name, fields after it) of /proc/PID/stat; None once the process is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            text = f.read()
    except OSError:
        return None
    return text[text.find("(") + 1:text.rfind(")")], text.rsplit(")", 1)[1].split()


def descendants(pid):
    """All processes below `pid` (from /proc)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        stat = proc_stat(int(entry))
        if stat and len(stat[1]) > 1:
            children.setdefault(int(stat[1][1]), []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for c in children.get(todo.pop(), []):
            found.append(c)
            todo.append(c)
    return found


class SessionError(AssertionError):
    pass


class Engine(Process):
    """One engine process. Lines are read without their line feed; a carriage return stays,
    so that an engine that writes one is seen doing it."""

    strip_cr = False

    def __init__(self, argv, cwd=None):
        # Standard error goes to a file, so that sanitizer reports can be looked for.
        self.errfile = tempfile.TemporaryFile()
        super().__init__(argv, cwd=cwd, stderr=self.errfile)
        self.log = []  # every line read, for failure messages

    def send_raw(self, data):
        """Writes `data`; BrokenPipeError when the engine no longer reads."""
        try:
            super().send_raw(data)
        except EngineDied:
            raise BrokenPipeError("engine closed its input")

    def close_input(self):
        self.proc.stdin.close()

    def readline(self, timeout=WAIT):
        """Next line, or None when nothing arrived within `timeout` seconds or at the end."""
        try:
            text = super().readline(timeout)
        except EngineDied:
            return None
        if text is not None:
            self.log.append(text)
        return text

    def expect(self, predicate, what, timeout=WAIT):
        """Reads lines until one satisfies `predicate`; returns (that line, lines before)."""
        before = []
        deadline = time.monotonic() + timeout
        while True:
            line = self.readline(max(0.0, deadline - time.monotonic()))
            if line is None:
                raise SessionError("no %s within %.0f s; last lines: %r"
                                   % (what, timeout, self.log[-15:]))
            if predicate(line):
                return line, before
            before.append(line)

    def bestmove(self, timeout=WAIT):
        """Waits for the bestmove line; returns (move, lines before it)."""
        line, before = self.expect(lambda s: s.startswith("bestmove"), "bestmove", timeout)
        words = line.split()
        if len(words) < 2:
            raise SessionError("bestmove line without a move: %r" % line)
        return words[1], before

    def no_bestmove_for(self, seconds):
        """Asserts that no bestmove line arrives within `seconds` (info lines may)."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            line = self.readline(left)
            if line is None:
                return
            if line.startswith("bestmove"):
                raise SessionError("bestmove before its time: %r" % line)

    def nothing_for(self, seconds):
        """Asserts that no line arrives within `seconds`."""
        line = self.readline(seconds)
        if line is not None:
            raise SessionError("unexpected output %r" % line)

    def ready(self):
        """isready -> readyok as the very next line."""
        self.send("isready")
        line = self.readline()
        if line != "readyok":
            raise SessionError("expected readyok, got %r; last lines %r" % (line, self.log[-10:]))

    def wait_exit(self, timeout=WAIT):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise SessionError("engine did not end within %.0f s" % timeout)

    def rest_of_output(self, timeout=WAIT):
        """All lines until the end of output."""
        lines = []
        while True:
            line = self.readline(timeout)
            if line is None:
                return lines
            lines.append(line)

    def cpu_seconds(self):
        """User + system CPU time the engine has used so far (Linux /proc)."""
        fields = proc_stat(self.proc.pid)[1]
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def tree_cpu_seconds(self, name=None):
        """User + system CPU time used so far by the engine's process and every process
        below it (mpiexec's ranks), or only by those whose command name is `name`."""
        ticks = 0
        for pid in [self.proc.pid] + descendants(self.proc.pid):
            stat = proc_stat(pid)
            if stat and (name is None or stat[0] == name):
                ticks += int(stat[1][11]) + int(stat[1][12])
        return ticks / os.sysconf("SC_CLK_TCK")

    def stderr_tail(self, chars=1500):
        """The end of what the engine (or its launcher) wrote to standard error."""
        self.errfile.seek(0, os.SEEK_END)
        size = self.errfile.tell()
        self.errfile.seek(max(0, size - chars))
        return self.errfile.read().decode("latin-1")

    def sanitizer_report(self):
        """The first sanitizer report line on standard error, or None."""
        self.errfile.seek(0)
        for raw in self.errfile.read().decode("latin-1").splitlines():
            if "ERROR: AddressSanitizer" in raw or "runtime error:" in raw \
                    or "ERROR: LeakSanitizer" in raw:
                return raw.strip()
        return None


class Arbiter:
    """Legal moves and game state from Stockfish ("go perft 1" and "d")."""

    def __init__(self):
        self.sf = Engine([STOCKFISH])
        self.sf.send("uci")
        self.sf.expect(lambda s: s == "uciok", "uciok")

    def _position(self, fen, moves):
        cmd = "position " + ("startpos" if fen is None else "fen " + fen)
        if moves:
            cmd += " moves " + " ".join(moves)
        self.sf.send(cmd)

    def legal_moves(self, fen=None, moves=()):
        self._position(fen, moves)
        self.sf.send("go perft 1")
        result = set()
        while True:
            line, _ = self.sf.expect(lambda s: True, "perft line")
            if line.startswith("Nodes searched"):
                return result
            if ":" in line:
                result.add(line.split(":")[0].strip())

    def state(self, fen=None, moves=()):
        """(FEN text, in check) of the position."""
        self._position(fen, moves)
        self.sf.send("d")
        fen_line, _ = self.sf.expect(lambda s: s.startswith("Fen:"), "Fen line")
        checkers, _ = self.sf.expect(lambda s: s.startswith("Checkers:"), "Checkers line")
        return fen_line[4:].strip(), checkers[len("Checkers:"):].strip() != ""

    def close(self):
        self.sf.send("quit")
        self.sf.wait_exit()
