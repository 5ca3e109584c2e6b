#!/usr/bin/env python3
"""Start-up benchmark: ORVEN against a bare WebKitGTK window on a trivial page,
measured in the same run on the same private display.

For each launch (medians over --runs): exec -> window mapped, exec -> first
paint, exec -> the backend's first answer to /health (polled every 10 ms by
this script, or the page's own /health answer when that came sooner), exec ->
the application's frame painted, and the gap from that first /health answer
to the frame; then when each stage before the frame ended, from the page's
own timeline. On the last launch of each: the PSS of every
process of the tree 10 s after exec, and the CPU seconds the tree spends over
the following --idle seconds.

Then the backend on its own beside a minimal FastAPI application that opens a
DuckDB database, both started by the backend's interpreter on the same port:
spawn -> first /health answer (median over --runs) and the process's PSS
--backend-idle seconds after the spawn (the last launch; before the backend
warms the analysis libraries, which waits for the page's first requests).

Usage: python3 bench/startup.py [--runs 5] [--idle 60] [--build build]
Needs the build's bench/orven-benchprobe (cmake --build build); runs inside a
private network namespace, Xvfb and session bus of its own.
"""

import argparse
import json
import os
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib as b


def data_dir():
    return os.path.join(os.environ["XDG_DATA_HOME"], "com.orven.app", "orven_data")


def read_json(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def launch_orven(tree, watch, hold_s=0.0, idle_s=0.0, on_health=None):
    report = os.path.join(os.environ["ORVEN_TEST_HOME"], "marks.json")
    if os.path.exists(report):
        os.remove(report)
    out = open(os.path.join(os.environ["ORVEN_TEST_HOME"], "shell.out"), "w")  # noqa: SIM115 (closed after the run)
    t0 = time.time()
    proc = subprocess.Popen([os.path.join(tree, "orven")], env=dict(os.environ, ORVEN_TEST_REPORT=report),
                            stdout=out, stderr=subprocess.STDOUT)
    r = {"health": None, "frame": None}
    until = time.monotonic() + 90
    while time.monotonic() < until and proc.poll() is None:
        if r["health"] is None and b.health_ok(timeout=0.2):
            r["health"] = time.time() - t0
            if on_health:
                on_health()
        marks = read_json(report)
        if marks and marks.get("frame"):
            # On a loaded machine the page can be answered before this script's own
            # probe comes round again: the probe goes on until it is answered too.
            while r["health"] is None and time.monotonic() < until and not b.health_ok(timeout=0.2):
                time.sleep(0.01)
            if r["health"] is None:
                r["health"] = time.time() - t0
            r["frame"] = marks["frame"] / 1000 - t0
            r["first_paint"] = marks["first_paint"] / 1000 - t0 if marks.get("first_paint") else None
            r["path"] = marks.get("path")
            r["screen"] = marks.get("screen")
            r["stages"] = stages(marks, t0)
            # The first /health answer is the earliest either this script's probe or
            # the page saw: each only notes when it got round to reading it.
            page_health = r["stages"].get("request /health answered")
            r["probe_health"] = r["health"]
            if page_health is not None and page_health < r["health"]:
                r["health"] = page_health
            break
        time.sleep(0.01)
    r["mapped"] = (watch.first_after(t0) or t0 - 1) - t0
    if r["mapped"] < 0:
        r["mapped"] = None
    if hold_s:
        measure_tree(proc.pid, t0, hold_s, idle_s, r)
    b.stop(proc)
    out.close()
    return r


# The stages between exec and the frame, from the page's own timeline: when each
# ended, in seconds after exec. Requests are named by their path.
STAGE_MARKS = [("page document loaded", "nav", "responseEnd"), ("page's scripts run", "nav", "domContentLoadedEventEnd"),
               ("application mounted", "marks", "orven:app-mounted"),
               ("page's first /health answer", "marks", "orven:health-first-ok"),
               ("launch checks done", "marks", "orven:boot-complete")]


def stages(marks, t0):
    tl = marks.get("timeline") or {}
    out = {}
    for label, part, key in STAGE_MARKS:
        v = (tl.get(part) or {}).get(key)
        out[label] = v / 1000 - t0 if v else None
    for res in tl.get("resources", []):
        name = res["name"]
        # The page's own files come through the shell's scheme, which the page's
        # resource timing leaves out; its requests to the backend are there.
        if not name.startswith("http://127.0.0.1:8000/"):
            continue
        label = "request " + name[len("http://127.0.0.1:8000"):].split("?")[0] + " answered"
        if res.get("end") and label not in out:
            out[label] = res["end"] / 1000 - t0
    if marks.get("frame_in_dom"):
        out["frame in the document"] = marks["frame_in_dom"] / 1000 - t0
    return out


def launch_baseline(exe, watch, hold_s=0.0, idle_s=0.0):
    t0 = time.time()
    proc = subprocess.Popen([exe, "--hold"], stdout=subprocess.PIPE, text=True)
    line = proc.stdout.readline()
    r = {}
    if line.startswith("painted "):
        r["first_paint"] = float(line.split()[1]) / 1000 - t0
        r["frame"] = r["first_paint"]
    r["mapped"] = (watch.first_after(t0) or t0 - 1) - t0
    if hold_s:
        measure_tree(proc.pid, t0, hold_s, idle_s, r)
    b.stop(proc)
    return r


def measure_tree(pid, t0, hold_s, idle_s, r):
    time.sleep(max(0.0, t0 + hold_s - time.time()))
    r["pss"] = b.tree_pss(pid)
    before = b.tree_cpu(pid)
    time.sleep(idle_s)
    after = b.tree_cpu(pid)
    r["idle_cpu"] = b.cpu_between(before, after)
    r["idle_cpu_by"] = {}
    for p, t in after.items():
        name = b.process_name(p)
        r["idle_cpu_by"][name] = r["idle_cpu_by"].get(name, 0.0) + t - before.get(p, 0.0)


def set_up_returning_user():
    """What a returning user has done once: agreed to the Terms of Use, answered the
    usage-data question and finished the first-run set-up, so a launch ends on the
    application's frame and not on one of those screens."""
    with open(os.path.join(data_dir(), "server.token")) as f:
        token = f.read().strip()

    def call(method, path, body=None):
        req = urllib.request.Request(f"http://127.0.0.1:8000{path}", method=method,
                                     data=None if body is None else json.dumps(body).encode(),
                                     headers={"X-ORVEN-Token": token, "Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=30) as r:
            return json.loads(r.read())

    version = call("GET", "/legal/status")["current_version"]
    call("POST", "/legal/accept", {"version": version, "age_confirmed": True})
    call("POST", "/settings/telemetry", {"enabled": False})
    call("POST", "/system/first-run/complete", {})


# The smallest backend of the same kind: the web framework, its server and an open
# database, answering /health.
MINIMAL_APP = """
import sys, duckdb, uvicorn
from fastapi import FastAPI
db = duckdb.connect(sys.argv[1])
app = FastAPI()
@app.get("/health")
def health():
    return {"success": True, "data": {"status": db.execute("SELECT 'ok'").fetchone()[0]}}
uvicorn.run(app, host="127.0.0.1", port=8000, log_level="warning", access_log=False)
"""


def launch_backend(argv, hold_s=0.0):
    """Spawns a backend on its own; spawn -> /health and, with `hold_s`, its PSS that
    long after the spawn."""
    t0 = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    r = {"health": None}
    until = t0 + 60
    while time.monotonic() < until and proc.poll() is None:
        if b.health_ok(timeout=0.2):
            r["health"] = time.monotonic() - t0
            break
        time.sleep(0.005)
    if hold_s and r["health"] is not None:
        time.sleep(max(0.0, t0 + hold_s - time.monotonic()))
        r["pss"] = sum(b.tree_pss(proc.pid).values())
    b.stop(proc)
    return r


def fmt(v, unit="s"):
    if v is None:
        return "-"
    return f"{v:.3f} {unit}" if unit == "s" else f"{v:.1f} {unit}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--idle", type=float, default=60.0)
    ap.add_argument("--build", default=os.path.join(b.ROOT, "build"))
    ap.add_argument("--backend-idle", type=float, default=8.0)
    args = ap.parse_args()
    b.enter_sandbox(os.path.abspath(__file__))
    build = os.path.abspath(args.build)
    shell = os.path.join(build, "bench", "orven-benchprobe")
    if not os.path.exists(shell):
        sys.exit(f"{shell} is missing: cmake --build {build}")
    baseline = b.build_baseline()
    tree = b.install_tree(shell, build)
    watch = b.MapWatch()
    try:
        # A returning user: the first launch warms the caches and does what such a
        # user did once (see set_up_returning_user), so every measured launch ends
        # on the frame.
        warm = launch_orven(tree, watch, on_health=set_up_returning_user)
        print(f"warm-up launch: frame after {fmt(warm['frame'])}", flush=True)
        ours, base = [], []
        for i in range(args.runs):
            last = i == args.runs - 1
            r = launch_orven(tree, watch, hold_s=10.0 if last else 0, idle_s=args.idle if last else 0)
            ours.append(r)
            base.append(launch_baseline(baseline, watch, hold_s=10.0 if last else 0, idle_s=args.idle if last else 0))
            print(f"run {i + 1}: ORVEN mapped {fmt(r['mapped'])} health {fmt(r['health'])} frame {fmt(r['frame'])}"
                  f" ({r.get('screen')} at {r.get('path')}); baseline mapped {fmt(base[-1]['mapped'])} painted {fmt(base[-1].get('first_paint'))}",
                  flush=True)
        backend = os.path.join(tree, "backend", "orven-backend")
        # The minimal app runs on the backend's own copy of the interpreter, as the
        # backend does: the system's python3 shares its pages with every other Python
        # program running on the machine, which would leave its share out of the
        # minimal app's PSS and count the backend's copy whole.
        python = os.path.join(tree, "backend", "_internal", "bin", "orven-backend")
        minimal_db = os.path.join(os.environ["ORVEN_TEST_HOME"], "minimal.duckdb")
        alone, minimal = [], []
        for i in range(args.runs):
            hold = args.backend_idle if i == args.runs - 1 else 0.0
            alone.append(launch_backend([backend], hold_s=hold))
            minimal.append(launch_backend([python, "-c", MINIMAL_APP, minimal_db], hold_s=hold))
    finally:
        watch.close()

    def med(rows, key):
        return b.median([row.get(key) for row in rows])

    for row in ours:
        row["gap"] = row["frame"] - row["health"] if row.get("frame") and row.get("health") else None
    print()
    print(f"Start-up, medians of {args.runs} launches each ({b.load_note()})")
    print(f"{'figure':34} {'ORVEN':>12} {'baseline':>12} {'ratio':>7}")
    lines = [("exec -> window mapped", "mapped"), ("exec -> first paint", "first_paint"),
             ("exec -> first /health answer", "health"), ("exec -> frame painted", "frame"),
             ("first /health answer -> frame", "gap")]
    for label, key in lines:
        o, bl = med(ours, key), med(base, key)
        ratio = f"{o / bl:.2f}" if o and bl else ""
        print(f"{label:34} {fmt(o):>12} {fmt(bl):>12} {ratio:>7}")
    o, m = med(alone, "health"), med(minimal, "health")
    print(f"{'spawn -> backend /health answers':34} {fmt(o):>12} {fmt(m):>12} {o / m if o and m else 0:7.2f}"
          "   (baseline: minimal FastAPI app opening DuckDB)")
    o, m = alone[-1].get("pss"), minimal[-1].get("pss")
    print(f"{f'backend PSS {args.backend_idle:.0f} s after spawn':34} {fmt(o, 'MiB'):>12} {fmt(m, 'MiB'):>12}"
          f" {o / m if o and m else 0:7.2f}")
    print()
    print("Where the frame's time goes (medians, seconds after exec)")
    labels = {}
    for row in ours:
        seen = {"window mapped": row.get("mapped"), "first paint": row.get("first_paint"),
                "backend answers /health (this script's probe)": row.get("probe_health"),
                "frame painted": row.get("frame")}
        for label, v in {**seen, **(row.get("stages") or {})}.items():
            if v is None:
                continue
            labels.setdefault(label, []).append(v)
    for label, values in sorted(labels.items(), key=lambda kv: b.median(kv[1]) or 0):
        print(f"  {label:46} {fmt(b.median(values)):>9}")
    o_pss, b_pss = ours[-1].get("pss", {}), base[-1].get("pss", {})
    print()
    print("PSS 10 s after exec (last launch)")
    for name, mib in sorted(o_pss.items(), key=lambda kv: -kv[1]):
        print(f"  ORVEN    {name:34} {mib:8.1f} MiB")
    for name, mib in sorted(b_pss.items(), key=lambda kv: -kv[1]):
        print(f"  baseline {name:34} {mib:8.1f} MiB")
    to, tb = sum(o_pss.values()), sum(b_pss.values())
    print(f"  total: ORVEN {to:.1f} MiB, baseline {tb:.1f} MiB, ratio {to / tb:.2f}" if tb else "")
    print(f"CPU seconds over {args.idle:.0f} s idle: ORVEN {ours[-1].get('idle_cpu', 0):.2f}, "
          f"baseline {base[-1].get('idle_cpu', 0):.2f}")
    for name, secs in sorted(ours[-1].get("idle_cpu_by", {}).items(), key=lambda kv: -kv[1]):
        print(f"  ORVEN    {name:<36} {secs:6.2f} s")


if __name__ == "__main__":
    main()
