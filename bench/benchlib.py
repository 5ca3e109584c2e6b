"""What the desktop benchmarks share: a private network namespace and display,
an install tree of the shell, the bare-window baseline, and reading the
process tree's memory and CPU time from /proc.

The page always reaches its backend at 127.0.0.1:8000, so every run moves into
a network namespace of its own (as the end-to-end tests do) where nothing else
on this shared machine can hold that port or answer on it.
"""

import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLK_TCK = os.sysconf("SC_CLK_TCK")


def enter_sandbox(script):
    """Re-runs the calling script inside a private network namespace and a
    private display and session bus; returns only inside them."""
    if os.environ.get("ORVEN_BENCH_NETNS") != "1":
        for flags in ("-rn", "-n"):
            if subprocess.run(["unshare", flags, "true"], stderr=subprocess.DEVNULL, check=False).returncode == 0:
                os.execvp("unshare", ["unshare", flags, "env", "ORVEN_BENCH_NETNS=1", sys.executable, script, *sys.argv[1:]])
        sys.exit("no private network namespace can be made here")
    if "ORVEN_TEST_HOME" not in os.environ:
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        runner = os.path.join(ROOT, "tests", "support", "run-in-display.sh")
        os.execvp("bash", ["bash", runner, "--size", "1400x900", "--", sys.executable, script, *sys.argv[1:]])


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def install_tree(shell, build, name="install", backend=None):
    """A private copy of the install tree in the bench home: the shell, and the
    backend's launcher with its environment linked in (or another launcher)."""
    home = os.environ["ORVEN_TEST_HOME"]
    tree = os.path.join(home, name)
    shutil.rmtree(tree, ignore_errors=True)
    os.makedirs(os.path.join(tree, "backend"))
    shutil.copy(shell, os.path.join(tree, "orven"))
    if backend is None:
        shutil.copy(os.path.join(build, "backend", "orven-backend"), os.path.join(tree, "backend", "orven-backend"))
        os.symlink(os.path.join(build, "backend", "_internal"), os.path.join(tree, "backend", "_internal"))
    else:
        path = os.path.join(tree, "backend", "orven-backend")
        with open(path, "w") as f:
            f.write(backend)
        os.chmod(path, 0o755)
    return tree


def build_baseline():
    """Compiles the bare-window baseline into the bench home."""
    out = os.path.join(os.environ["ORVEN_TEST_HOME"], "baseline-window")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1", "gtk+-3.0"],
                           check=True, capture_output=True, text=True).stdout.split()
    subprocess.run(["cc", "-O2", "-o", out, os.path.join(ROOT, "bench", "baseline_window.c"), *flags], check=True)
    return out


class MapWatch:
    """Notes when ordinary top-level windows are mapped on the display, from
    the X server's own notifications, read as they come on a thread."""

    def __init__(self):
        import threading
        self.maps = []
        self.proc = subprocess.Popen(["xev", "-root", "-event", "substructure"], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        time.sleep(0.3)

    def _read(self):
        seen_at = None
        for line in self.proc.stdout:
            stamp = time.time()
            if line.startswith("MapNotify"):
                seen_at = stamp
            elif seen_at is not None and "override" in line:
                if "override NO" in line:
                    self.maps.append(seen_at)
                seen_at = None

    def first_after(self, t0):
        later = [t for t in self.maps if t >= t0]
        return later[0] if later else None

    def close(self):
        self.proc.kill()
        self.proc.wait()


def tree_pids(root):
    """The root process and all its descendants."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(name))
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def process_name(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            argv = f.read().split(b"\0")
        exe = os.path.basename(argv[0].decode(errors="replace")) or "?"
        if exe.startswith("python") and len(argv) > 2:
            return "orven-backend (python)"
        if exe == "orven-backend" and len(argv) > 1 and argv[1] == b"-c":
            # the backend's one-off check of which analysis libraries import
            return "orven-backend (library check)"
        with open(f"/proc/{pid}/comm") as f:
            comm = f.read().strip()
        return comm if comm and not exe.startswith(comm[:8]) else exe
    except OSError:
        return "?"


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def tree_pss(root):
    """{process name: PSS in MiB} for every process of the tree."""
    out = {}
    for pid in tree_pids(root):
        name = process_name(pid)
        out[name] = out.get(name, 0.0) + pss_kib(pid) / 1024
    return out


def cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return 0.0
    fields = stat[stat.rindex(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def tree_cpu(root):
    return {pid: cpu_seconds(pid) for pid in tree_pids(root)}


def cpu_between(before, after):
    """CPU seconds the tree spent between two samples (processes present in the
    second sample; one that started in between counts whole)."""
    return sum(t - before.get(pid, 0.0) for pid, t in after.items())


def health_ok(port=8000, timeout=0.5):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/health", timeout=timeout) as r:
            return r.status == 200
    except OSError:
        return False


def port_free(port=8000):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) != 0


def stop(proc, limit=40.0):
    """Ends a started shell (or baseline) and waits for it and the port."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    until = time.monotonic() + 20
    while not port_free() and time.monotonic() < until:
        time.sleep(0.1)


def load_note():
    with open("/proc/loadavg") as f:
        return "load average " + " ".join(f.read().split()[:3]) + f" on {os.cpu_count()} cores"
