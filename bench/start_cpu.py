#!/usr/bin/env python3
"""What a backend start costs in processor time: the built launcher on a data folder
holding two small datasets (as bench/first_analysis.py prepares it), the page's first
requests made as a returning user's start page makes them, and an intraclass correlation
10 s after the spawn. The CPU seconds, read from /proc, of the backend process up to its
first /health answer, up to the page's first replies, up to the analysis, and to the end
of --seconds (default 30); of the children it waited for (the check of which analysis
libraries import) and of those still running (the file reader kept ready). Each start is
on the same install, so from the second on the import check's kept answer is read.

    build/backend/_internal/bin/python bench/start_cpu.py [--build build] [--starts 3]
"""

from __future__ import annotations

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from first_analysis import START_AFTER_S, Backend, prepare  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def _fields(pid: int) -> list[str] | None:
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return None
    return stat[stat.rindex(")") + 2:].split()


def cpu(pid: int) -> tuple[float, float, float]:
    """The process's own CPU seconds, its reaped children's, and its running children's."""
    own = _fields(pid)
    if own is None:
        return 0.0, 0.0, 0.0
    running = 0.0
    for name in os.listdir("/proc"):
        child = _fields(int(name)) if name.isdigit() else None
        if child is not None and int(child[1]) == pid:
            running += sum(int(v) for v in child[11:15]) / TICK
    return (int(own[11]) + int(own[12])) / TICK, (int(own[13]) + int(own[14])) / TICK, running


def one_start(launcher: str, home: str, ids: dict[str, str], seconds: float) -> dict[str, float]:
    backend = Backend(launcher, home)
    try:
        health = cpu(backend.proc.pid)[0]
        for path in ("/legal/status", "/settings", "/projects"):
            backend.call("GET", path)
        page = cpu(backend.proc.pid)[0]
        time.sleep(max(0.0, backend.t0 + START_AFTER_S - time.monotonic()))
        before = cpu(backend.proc.pid)[0]
        t = time.monotonic()
        reply = backend.call("POST", "/stats/icc", {"dataset_id": ids["icc"], "item_cols": ["a", "b", "c"]})
        assert reply["success"], reply
        first = time.monotonic() - t
        time.sleep(max(0.0, backend.t0 + seconds - time.monotonic()))
        own, reaped, running = cpu(backend.proc.pid)
    finally:
        backend.stop()
    return {"to health": health, "to the page's replies": page - health,
            f"to {START_AFTER_S:.0f} s (warm-up)": before - page, "analysis and after": own - before,
            "import check child": reaped, "file reader child": running,
            "total": own + reaped + running, "first analysis s": first}


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(os.path.dirname(HERE), "build"))
    ap.add_argument("--starts", type=int, default=3)
    ap.add_argument("--seconds", type=float, default=30.0)
    args = ap.parse_args()
    launcher = os.path.join(os.path.abspath(args.build), "backend", "orven-backend")
    home = tempfile.mkdtemp(prefix="orven-bench-")
    try:
        ids = prepare(launcher, home)
        runs = []
        for i in range(args.starts):
            runs.append(one_start(launcher, home, ids, args.seconds))
            print(f"start {i + 1}: " + ", ".join(f"{k} {v:.2f}" for k, v in runs[-1].items()), flush=True)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    print(f"\nCPU seconds of a start over {args.seconds:.0f} s, medians of {args.starts} starts "
          f"(load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores)")
    for key in runs[0]:
        print(f"  {key:28} {statistics.median(r[key] for r in runs):6.2f}")


if __name__ == "__main__":
    main()
