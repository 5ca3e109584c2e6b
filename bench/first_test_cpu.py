#!/usr/bin/env python3
"""A user's first test after a start, in processor seconds: the built launcher with the
background loading of the analysis libraries off (as the page runs start it, and as a
user who starts an analysis at once meets it) on the data folder bench/first_analysis.py
prepares; the Statistics page's opening request for the columns a summary can be split
by, then the test (--test: a scale reliability or an intraclass correlation on three
items) cold and again warm (median of three). Printed per build: the backend's CPU
seconds and wall seconds of the opening request with the cold test, and of a warm test,
medians over --starts launches. Naming two builds (--build old --build new) alternates
their starts, so both meet the same load.

    build/backend/_internal/bin/python bench/first_test_cpu.py [--test icc] [--build build ...] [--starts 3]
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

from first_analysis import Backend, prepare  # noqa: E402
from start_cpu import cpu  # noqa: E402

ITEMS = ["a", "b", "c"]


def one_start(launcher: str, home: str, dataset_id: str, test: str) -> dict[str, float]:
    backend = Backend(launcher, home)
    try:
        for path in ("/legal/status", "/settings", "/projects"):
            backend.call("GET", path)

        def run():
            reply = backend.call("POST", f"/stats/{test}", {"dataset_id": dataset_id,
                                                            "item_cols": ITEMS})
            assert reply["success"], reply

        pid = backend.proc.pid
        c, t = cpu(pid)[0], time.monotonic()
        backend.call("GET", f"/factors/group-columns?dataset_id={dataset_id}&include_calculated=true")
        run()
        cold = (cpu(pid)[0] - c, time.monotonic() - t)
        warm = []
        for _ in range(3):
            c, t = cpu(pid)[0], time.monotonic()
            run()
            warm.append((cpu(pid)[0] - c, time.monotonic() - t))
        return {"cold_cpu": cold[0], "cold_wall": cold[1],
                "warm_cpu": statistics.median(w[0] for w in warm),
                "warm_wall": statistics.median(w[1] for w in warm)}
    finally:
        backend.stop()


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", action="append", default=[])
    ap.add_argument("--starts", type=int, default=3)
    ap.add_argument("--test", choices=("reliability", "icc"), default="reliability")
    args = ap.parse_args()
    builds = [os.path.abspath(b) for b in args.build] or [os.path.join(os.path.dirname(HERE), "build")]
    os.environ["ORVEN_WARM_UP"] = "0"
    load_before = os.getloadavg()[0]
    home = tempfile.mkdtemp(prefix="orven-bench-")
    runs: dict[str, list[dict[str, float]]] = {b: [] for b in builds}
    try:
        dataset_id = prepare(os.path.join(builds[0], "backend", "orven-backend"), home)["icc"]
        for i in range(args.starts):
            for build in builds:
                got = one_start(os.path.join(build, "backend", "orven-backend"), home, dataset_id,
                                args.test)
                runs[build].append(got)
                print(f"start {i + 1} {build}: " + ", ".join(f"{k} {v:.2f} s" for k, v in got.items()),
                      flush=True)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    print(f"\nThe opening request and a cold /stats/{args.test} against a warm one, medians of "
          f"{args.starts} starts (load average {load_before:.1f} before, "
          f"{os.getloadavg()[0]:.1f} after)")
    for build, got in runs.items():
        med = {k: statistics.median(r[k] for r in got) for k in got[0]}
        print(f"  {build}: cold {med['cold_cpu']:.2f} CPU s ({med['cold_wall']:.2f} s wall), "
              f"warm {med['warm_cpu']:.2f} CPU s ({med['warm_wall']:.2f} s wall), "
              f"cold/warm CPU {med['cold_cpu'] / max(med['warm_cpu'], 0.01):.0f}x")


if __name__ == "__main__":
    main()
