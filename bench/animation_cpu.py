#!/usr/bin/env python3
"""Animation benchmark: the CPU time of the web process while the boot splash
is held open (its backend never answers), against a bare WebKitGTK window on a
trivial page, measured in the same run on the same private display.

Each launch measures --seconds of CPU time of the WebKit web process (and of
the whole process tree), starting 2 s after exec; medians over --runs.

Usage: python3 bench/animation_cpu.py [--runs 3] [--seconds 10] [--shell build/orven]
Runs inside a private network namespace, Xvfb and session bus of its own.
"""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib as b

# A backend that announces its start and then never answers, so the splash
# stays up for the whole measurement.
SILENT_BACKEND = "#!/bin/sh\necho '[boot] starting: held for the benchmark'\nexec sleep 600\n"
SETTLE_S = 2.0


def web_process(root):
    for pid in b.tree_pids(root):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if b"WebKitWebProcess" in f.read():
                    return pid
        except OSError:
            pass
    return None


def measure(argv, seconds):
    t0 = time.time()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(SETTLE_S)
    web = web_process(proc.pid)
    tree0, web0 = b.tree_cpu(proc.pid), b.cpu_seconds(web) if web else 0.0
    time.sleep(seconds)
    tree1, web1 = b.tree_cpu(proc.pid), b.cpu_seconds(web) if web else 0.0
    alive = proc.poll() is None
    b.stop(proc)
    if not alive or web is None:
        raise SystemExit(f"{argv[0]} ended or had no web process within {time.time() - t0:.1f} s")
    return web1 - web0, b.cpu_between(tree0, tree1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--seconds", type=float, default=10.0)
    ap.add_argument("--shell", default=os.path.join(b.ROOT, "build", "orven"))
    args = ap.parse_args()
    args.shell = os.path.abspath(args.shell)
    b.enter_sandbox(os.path.abspath(__file__))
    baseline = b.build_baseline()
    tree = b.install_tree(args.shell, os.path.dirname(args.shell), backend=SILENT_BACKEND)
    ours, base = [], []
    for i in range(args.runs):
        ours.append(measure([os.path.join(tree, "orven")], args.seconds))
        base.append(measure([baseline, "--hold"], args.seconds))
        print(f"run {i + 1}: ORVEN web process {ours[-1][0]:.2f} s (tree {ours[-1][1]:.2f} s); "
              f"baseline web process {base[-1][0]:.2f} s (tree {base[-1][1]:.2f} s)", flush=True)
    s = args.seconds
    o_web, o_tree = b.median([r[0] for r in ours]), b.median([r[1] for r in ours])
    b_web, b_tree = b.median([r[0] for r in base]), b.median([r[1] for r in base])
    print()
    print(f"CPU over {s:.0f} s with the boot splash open, medians of {args.runs} ({b.load_note()})")
    print(f"{'':22} {'ORVEN':>16} {'baseline':>16}")
    print(f"{'web process':22} {o_web:7.2f} s {100 * o_web / s:5.1f}% {b_web:7.2f} s {100 * b_web / s:5.1f}%")
    print(f"{'whole process tree':22} {o_tree:7.2f} s {100 * o_tree / s:5.1f}% {b_tree:7.2f} s {100 * b_tree / s:5.1f}%")
    print("(percent of one core)")


if __name__ == "__main__":
    main()
