"""What the backend-beside-a-library benchmarks share: each side runs in a process of
its own over the same stored table, a few times, and reports its seconds and the growth
of its peak resident memory."""

from __future__ import annotations

import json
import resource
import statistics
import subprocess
import sys


def rss_kib() -> int:
    with open("/proc/self/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def peak_mb() -> float:
    """This process's peak resident memory (VmHWM) in MB."""
    with open("/proc/self/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def report(seconds: float, before_kib: int) -> None:
    """Printed by one side's process: its seconds and peak memory growth."""
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps({"seconds": seconds, "growth_mb": max(peak - before_kib, 0) / 1024}))


def compare(script: str, db: str, dataset_id: str, sides: tuple[str, ...], runs: int) -> None:
    """Runs `script --side SIDE` `runs` times for each side and prints min, median and
    peak memory growth per side."""
    for side in sides:
        found = []
        for _ in range(runs):
            done = subprocess.run(
                [sys.executable, script, "--side", side, "--db", db,
                 "--dataset", dataset_id], capture_output=True, text=True, check=False)
            if done.returncode != 0:
                print(f"  {side}: failed\n{done.stderr[-2000:]}")
                break
            found.append(json.loads(done.stdout.strip().splitlines()[-1]))
        if not found:
            continue
        seconds = [f["seconds"] for f in found]
        growth = max(f["growth_mb"] for f in found)
        print(f"  {side:<8}: min {min(seconds):7.2f} s   median {statistics.median(seconds):7.2f} s"
              f"   peak memory growth {growth:7.0f} MB")
