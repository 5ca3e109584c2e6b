"""The real web application in the real shell window, watched through the page
probe: what the user sees while the backend boots, crashes, is crowded out of
its port, holds work at quit time, and when it is the real backend.

Usage (inside run-in-display.sh and a private network namespace, so that the
page's fixed backend port 127.0.0.1:8000 belongs to this run alone):
    page_scenarios.py SCENARIO PROBE_SHELL STANDIN BUILD_DIR SHOTS_DIR

Each scenario starts the shell from a private install tree in the test home:
at exit the shell sweeps its own folder, which must hold nothing but what
this run started. Screenshots go to SHOTS_DIR/page-<scenario>-<step>.png.
Exit status 0 passes, 77 skips, anything else fails.
"""

import glob
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request

SKIP = 77
RUNS = []
# Each wait that ended: what it waited for, how long it took and its limit.
WAITS = []
TOKEN = "e2e-session-token"
HEALTH_OK = json.dumps({"success": True, "data": {"status": "ok", "db_integrity": True}})


class Failure(Exception):
    pass


class Run:
    """One shell from a private install tree, and what its page reports."""

    def __init__(self, name, shell, backend, script=None, backend_tree=None):
        RUNS.append(self)
        self.name = name
        self.home = os.environ["ORVEN_TEST_HOME"]
        self.install = os.path.join(self.home, "install")
        self.report_path = os.path.join(self.home, "report.json")
        self.actions_path = os.path.join(self.home, "actions.txt")
        self.journal = os.path.join(self.home, "journal.jsonl")
        self.shots = []
        os.makedirs(os.path.join(self.install, "backend"), exist_ok=True)
        shutil.copy(shell, os.path.join(self.install, "orven"))
        if backend_tree:
            # The real backend: its launcher, with its environment linked in.
            # The environment's programs resolve outside this tree, so the
            # sweep at exit never reaches another test's backend.
            shutil.copy(os.path.join(backend_tree, "orven-backend"), os.path.join(self.install, "backend", "orven-backend"))
            os.symlink(os.path.join(backend_tree, "_internal"), os.path.join(self.install, "backend", "_internal"))
        else:
            shutil.copy(backend, os.path.join(self.install, "backend", "orven-backend"))
        open(self.actions_path, "w").close()
        env = dict(os.environ, ORVEN_TEST_REPORT=self.report_path, ORVEN_TEST_ACTIONS=self.actions_path)
        if script is not None:
            script = dict(script, journal=self.journal)
            path = os.path.join(self.home, "standin.json")
            with open(path, "w") as f:
                json.dump(script, f)
            env["ORVEN_STANDIN_SCRIPT"] = path
        self.out = open(os.path.join(self.home, "shell.out"), "w")
        self.proc = subprocess.Popen([os.path.join(self.install, "orven")], env=env, stdout=self.out, stderr=subprocess.STDOUT)

    # -- what the page reports ------------------------------------------------

    def report(self):
        try:
            with open(self.report_path) as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def views(self):
        r = self.report()
        return r["views"] if r else []

    def wait_for(self, what, test, limit=60.0):
        """Polls the page's report until test(report) gives a true value."""
        started = time.monotonic()
        deadline = started + limit
        while time.monotonic() < deadline:
            r = self.report()
            if r:
                found = test(r)
                if found:
                    WAITS.append((what, time.monotonic() - started, limit))
                    return found
            if self.proc.poll() is not None:
                raise Failure(f"{what}: the shell exited with {self.proc.returncode} first")
            time.sleep(0.1)
        raise Failure(f"{what}: not seen within {limit:.0f} s")

    def act(self, line):
        """Has the page's probe do one thing; returns its outcome."""
        done = len(self.report()["actions"])
        with open(self.actions_path, "a") as f:
            f.write(line + "\n")
        # The probe takes the line on its next look, which waits for its last report to
        # reach the shell: on a crowded machine, where one click went unseen for 9 s,
        # a few round trips through a busy window.
        outcome = self.wait_for(f"the page doing '{line}'", lambda r: r["actions"][done] if len(r["actions"]) > done else None, 40)
        if not outcome["ok"]:
            raise Failure(f"'{line}' failed in the page: {outcome.get('error')}")
        return outcome

    def shot(self, step, settled=True):
        """Saves the screen once the page is painted and stopped changing
        (or after 10 s); once it is painted when not `settled`, for a view
        that never stops changing, such as the splash counting seconds.

        The window paints a moment after the document changes, a few seconds
        late while the web view starts up, and shows its plain background
        until then. The picture is for people to look at and decides
        nothing, so it may simply wait for the paint."""
        path = os.path.join(SHOTS, f"page-{self.name}-{step}.png")
        previous = None
        deadline = time.monotonic() + 10
        while True:
            time.sleep(0.7)
            subprocess.run([os.path.join(SUPPORT, "screenshot.sh"), path], check=False)
            try:
                with open(path, "rb") as f:
                    current = f.read()
                colours = subprocess.run(["identify", "-format", "%k", path], capture_output=True, text=True).stdout
                painted = int(colours or 0) > 16
            except (OSError, ValueError):
                current, painted = None, False
            if (painted and (current == previous or not settled)) or time.monotonic() > deadline:
                break
            previous = current
        self.shots.append(path)

    # -- the stand-in's journal -------------------------------------------------

    def journal_events(self, event=None):
        try:
            with open(self.journal) as f:
                entries = [json.loads(line) for line in f if line.strip()]
        except OSError:
            return []
        return [e for e in entries if event is None or e.get("event") == event]

    def wait_journal(self, what, test, limit=30.0):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            found = test(self.journal_events())
            if found:
                return found
            time.sleep(0.1)
        raise Failure(f"{what}: not in the stand-in's journal within {limit:.0f} s")

    # -- the end ----------------------------------------------------------------

    def wait_exit(self, limit=40.0):
        try:
            return self.proc.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            raise Failure(f"the shell did not exit within {limit:.0f} s")

    def finish(self):
        """Ends the shell if it still runs, then checks its tree is empty."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=40)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.out.close()
        left = []
        for pid in os.listdir("/proc"):
            if pid.isdigit():
                try:
                    if os.readlink(f"/proc/{pid}/exe").startswith(self.install + "/"):
                        left.append(pid)
                except OSError:
                    pass
        return left

    def dump(self):
        with open(os.path.join(self.home, "shell.out"), errors="replace") as f:
            print("---- shell output (last 40 lines)")
            print("".join(f.readlines()[-40:]))
        r = self.report()
        print("---- page views")
        for v in (r or {}).get("views", []):
            print(json.dumps(v))
        print("---- page actions", json.dumps((r or {}).get("actions")))
        print("---- page console", json.dumps((r or {}).get("console")))
        print("---- page text", json.dumps((r or {}).get("body")))
        # The backend's own log, which the shell keeps in its data folder.
        for log in glob.glob(os.path.join(os.environ.get("XDG_DATA_HOME", ""), "*", "orven_data", "backend.log")):
            with open(log, errors="replace") as f:
                print(f"---- backend log {log} (last 40 lines)")
                print("".join(f.readlines()[-40:]))


# -- views ---------------------------------------------------------------------

def frame_shown(v):
    """The application behind the splash: its main area, no splash over it."""
    return v["splash"] is None and v["main"]


def first_index(views, test, start=0):
    for i in range(start, len(views)):
        if test(views[i]):
            return i
    return None


def find_view(test, start=0):
    """A report test that finds a view from index `start` on."""
    def check(r):
        i = first_index(r["views"], test, start)
        return (i, r["views"][i]) if i is not None else None
    return check


# How long a page load may take before the page shows the projects list: a web
# process of its own starts, reads the bundle and asks the backend its first
# questions. A reload after the web process died does all of that again.
PAGE_LOAD_S = 60.0
# The projects list on the real backend just after its start: the Projects page
# itself waits up to a minute for its list while the backend is still busy
# starting (LIST_PATIENCE_MS), and the run waits for that wait.
LIST_S = 75.0
# A new user's next screen in the real backend's first minutes: it waits for
# replies of route families the backend builds when they are first asked for (on
# a crowded machine the usage-data question came 18 s after the Terms' Continue).
SCREEN_S = 60.0
# A project opened for the first time since the backend started: its frame waits
# for the project's first reads, whose routes the backend builds on first use.
FRAME_S = 60.0
# A data set's first rows in the grid: the page reads the rows and, beside that,
# loads the grid engine, megabytes of script and WebAssembly it compiles the
# first time; on a crowded machine that alone took most of a minute.
GRID_S = 120.0


# A user who agreed to the current Terms and answered the usage-data question.
TERMS_ACCEPTED = {"accepted": True, "accepted_version": "2026-01", "current_version": "2026-01",
                  "needs_reacceptance": False, "existing_install": False}
CONSENT_ANSWERED = {"enabled": False, "consent_at": "2026-01-02T09:00:00Z", "consent_stale": False}


def healthy_script(**extra):
    script = {"token": TOKEN, "cors": True, "routes": {
        "GET /health": {"body": HEALTH_OK},
        "GET /legal/status": {"body": json.dumps({"success": True, "data": TERMS_ACCEPTED, **TERMS_ACCEPTED})},
        "GET /settings/telemetry": {"body": json.dumps({"success": True, "data": CONSENT_ANSWERED})},
    }}
    script.update(extra)
    return script


# -- scenarios -------------------------------------------------------------------

BOOT_STEPS = ["Opening the project store", "Loading DuckDB extensions"]


def gate(name):
    """A file the stand-in waits for before its next boot line or its bind."""
    return os.path.join(os.environ["ORVEN_TEST_HOME"], f"gate-{name}")


def release(path):
    open(path, "w").close()


def step_named(step, start=0):
    """A report test for the slow-start splash naming `step`, from view `start` on."""
    return find_view(lambda v: v["splash"] and f"Last step: {step}." in (v["splash"]["status"] or ""), start)


def scenario_boot(run_args):
    """The splash follows the backend's "[boot]" steps, then the frame opens."""
    # The page calls a start slow 8 s after the last new step and only then
    # names the step. The stand-in writes each step, and binds, only when let:
    # the first once the splash is up, each next once the page named the one
    # before, so a page that loads late on a busy machine still has each
    # step for its 8 s instead of seeing the next one first.
    gates = [gate(step) for step in range(len(BOOT_STEPS))]
    script = healthy_script(boot_lines=[{"line": f"[boot] {s}", "after_file": g} for s, g in zip(BOOT_STEPS, gates)],
                            bind_after_file=gate("bind"))
    run = Run("boot", *run_args, script=script)
    try:
        i, _ = run.wait_for("the splash", find_view(lambda v: v["splash"] is not None), 60)
        for n, step in enumerate(BOOT_STEPS):
            release(gates[n])
            i, v = run.wait_for(f"the splash naming {step!r}", step_named(step, i), 40)
            splash = v["splash"]
            if splash["progress"] != "reported" or splash["error"] is not None:
                raise Failure(f"the splash should show reported progress and no error: {splash}")
            if not splash["status"].startswith("Still starting ("):
                raise Failure(f"unexpected splash text: {splash['status']}")
            if n == 0:
                run.shot("splash", settled=False)
        release(gate("bind"))
        j, _ = run.wait_for("the frame after backend-ready", find_view(frame_shown, i), 60)
        run.shot("frame")
        views = run.views()
        steps = []
        for w in views[:j]:
            status = (w["splash"] or {}).get("status") or ""
            if "Last step: " in status:
                step = status.split("Last step: ", 1)[1].rstrip(".")
                if not steps or steps[-1] != step:
                    steps.append(step)
        if steps != BOOT_STEPS:
            raise Failure(f"the splash should follow each step as it comes, named {steps}")
        if any(w["splash"] and w["splash"]["error"] for w in views[:j]):
            raise Failure("the splash showed an error during a healthy boot")
        if first_index(views, lambda w: w["splash"] is not None, j) is not None:
            raise Failure("the splash came back after the frame opened")
        print(f"boot: splash named {steps}, then the frame opened")
    finally:
        finish(run)


def scenario_boot_reload(run_args):
    """A page loaded again while the backend boots hears the step it was told
    before, though the backend's log says nothing new after it."""
    # The backend writes its step once the splash is up and binds once the
    # reloaded page named it. It says nothing between, and the shell gives up
    # on a backend whose log stays quiet for 60 s: neither page load counts
    # towards that, only the page's two 8 s waits and the reload.
    script = healthy_script(boot_lines=[{"line": f"[boot] {BOOT_STEPS[0]}", "after_file": gate("step")}],
                            bind_after_file=gate("bind"))
    run = Run("boot_reload", *run_args, script=script)
    named = step_named(BOOT_STEPS[0])
    try:
        run.wait_for("the splash", find_view(lambda v: v["splash"] is not None), 60)
        release(gate("step"))
        run.wait_for("the boot step on the splash", named, 40)
        ended = kill_web_process(run)
        run.wait_for("the page loaded again", lambda r: r["page"] != ended, 30)
        run.wait_for("the boot step on the reloaded page's splash", lambda r: r["page"] != ended and named(r), 20)
        run.shot("splash-again", settled=False)
        release(gate("bind"))
        j, _ = run.wait_for("the frame once the backend answers", find_view(frame_shown), 60)
        if any(w["splash"] and w["splash"]["error"] for w in run.views()[:j]):
            raise Failure("the splash showed an error during a healthy boot")
        print("boot_reload: the reloaded page named the step it missed, then the frame opened")
    finally:
        finish(run)


def scenario_crash(run_args):
    """A crash while ready: the page says the engine is restarting and comes
    back once the shell restarts it. A kill, which is no crash, is not
    restarted: the page offers the restart and recovers when it is pressed."""
    project = {"id": "p-1", "name": "Field survey", "dataset_count": 0}
    # The open project's lists, empty, in the shape the backend gives them.
    empty = {"body": json.dumps({"success": True, "data": []})}
    routes = {"GET /projects": {"body": json.dumps({"success": True, "data": [project]})},
              **{f"GET /projects/p-1/{part}": empty for part in ("datasets", "files", "merge-intermediates")}}
    run = Run("crash", *run_args, script=healthy_script(routes=dict(healthy_script()["routes"], **routes)))
    try:
        run.wait_for("the projects list", lambda r: "Field survey" in (r["body"] or ""), 60)
        # The backend panel lives in the sidebar of an open project.
        run.act("click Field survey")
        i, _ = run.wait_for("the project's frame", find_view(lambda v: frame_shown(v) and v["sidebar"]), 30)
        pid = run.journal_events("start")[0]["pid"]
        os.kill(pid, signal.SIGSEGV)
        i, v = run.wait_for("the restarting panel", find_view(lambda v: v["panel"] and v["panel"]["label"] == "Engine restarting", i), 30)
        run.shot("restarting")
        if "restarting automatically" not in (v["panel"]["text"] or ""):
            raise Failure(f"the restarting panel should say so: {v['panel']}")
        run.wait_journal("a second start of the backend", lambda j: len([e for e in j if e["event"] == "listening"]) >= 2)
        i, _ = run.wait_for("recovery after the automatic restart", find_view(lambda v: frame_shown(v) and v["panel"] is None, i), 40)
        run.shot("recovered")

        pid = run.journal_events("start")[-1]["pid"]
        os.kill(pid, signal.SIGKILL)
        i, v = run.wait_for("the offline panel after a kill", find_view(lambda v: v["panel"] and v["panel"]["label"] == "Backend offline", i), 30)
        run.shot("killed")
        run.act("click Restart backend")
        run.wait_journal("a third start of the backend", lambda j: len([e for e in j if e["event"] == "listening"]) >= 3)
        run.wait_for("recovery after the restart", find_view(lambda v: frame_shown(v) and v["panel"] is None, i), 60)
        print(f"crash: restarting panel then recovery; kill: offline panel '{v['panel']['text']}', restart, recovery")
    finally:
        finish(run)


def scenario_foreign(run_args):
    """Another program holds the backend port: the page names it."""
    holder = socket.socket()
    holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    holder.bind(("127.0.0.1", 8000))
    holder.listen(16)
    # It accepts and never answers, like a tunnel with nothing behind it.
    run = Run("foreign", *run_args, script=healthy_script())
    try:
        _, v = run.wait_for("the foreign-owner splash", find_view(lambda v: v["splash"] and v["splash"]["error"] == "foreign-backend-owner"), 60)
        run.shot("foreign")
        text = v["splash"]["status"] or ""
        want = [f"another program (", f", pid {os.getpid()}) is already using port 8000", "Close it (or disconnect the VPN/tunnel), then reopen ORVEN."]
        if not all(w in text for w in want):
            raise Failure(f"the splash should name the program holding the port, said {text!r}")
        print(f"foreign: {text}")
    finally:
        finish(run)
        holder.close()


def scenario_quit(run_args):
    """A quit with work in flight: the page lists it; confirming ends the run."""
    items = [{"label": "Model training", "count": 1}, {"label": "Import", "count": 2}, {"label": "Report export", "count": 3}]
    run = Run("quit", *run_args, script=healthy_script(in_flight=items, shutdown="exit"))
    try:
        run.wait_for("the frame", find_view(frame_shown), 60)
        run.act("invoke request_quit")
        _, v = run.wait_for("the quit prompt", find_view(lambda v: v["dialog"] and "Quit ORVEN?" in v["dialog"]), 30)
        run.shot("prompt")
        want = "ORVEN is still finishing Model training (1), Import (2) and Report export (3): quitting now stops that part-way."
        if want not in v["dialog"]:
            raise Failure(f"the prompt should say {want!r}, said {v['dialog']!r}")
        run.act("click Quit ORVEN")
        code = run.wait_exit()
        if code != 0:
            raise Failure(f"a confirmed quit should end the shell with 0, got {code}")
        stops = [e for e in run.journal_events("request") if (e["method"], e["path"]) == ("POST", "/system/shutdown")]
        if len(stops) != 1:
            raise Failure(f"the backend should be asked to stop once, was asked {len(stops)} times")
        print("quit: prompt listed the work; confirming stopped the backend and the shell")
    finally:
        finish(run)


def web_processes(root):
    """WebKit's web processes under the shell: its descendants of that name."""
    found, todo = [], [root]
    while todo:
        parent = todo.pop()
        try:
            with open(f"/proc/{parent}/task/{parent}/children") as f:
                children = [int(c) for c in f.read().split()]
        except OSError:
            continue
        for child in children:
            try:
                with open(f"/proc/{child}/comm") as f:
                    if f.read().strip().startswith("WebKitWebProces"):
                        found.append(child)
            except OSError:
                pass
            todo.append(child)
    return found


def kill_web_process(run):
    """Kills the page's web process; answers the page load it ended."""
    page = run.report()["page"]
    pids = []
    deadline = time.monotonic() + 20
    while not pids and time.monotonic() < deadline:
        pids = web_processes(run.proc.pid)
        time.sleep(0.1)
    if not pids:
        raise Failure("no web process under the shell to kill")
    for pid in pids:
        os.kill(pid, signal.SIGKILL)
    return page


def scenario_webprocess(run_args):
    """WebKit's web process dies under the page: the shell loads the page again
    and says so. When it keeps dying the shell stops reloading, and a second
    launch brings the page back in the first instance's window."""
    project = {"id": "p-1", "name": "Field survey", "dataset_count": 0}
    routes = {"GET /projects": {"body": json.dumps({"success": True, "data": [project]})}}
    run = Run("webprocess", *run_args, script=healthy_script(routes=dict(healthy_script()["routes"], **routes)))
    try:
        run.wait_for("the projects list", lambda r: "Field survey" in (r["body"] or ""), PAGE_LOAD_S)
        ended = kill_web_process(run)
        run.wait_for("the page loaded again", lambda r: r["page"] != ended and "Field survey" in (r["body"] or ""), PAGE_LOAD_S)
        run.shot("reloaded")
        log = open(os.path.join(run.home, "shell.out"), errors="replace").read()
        if "ended (it crashed); loading the page again" not in log:
            raise Failure("the shell did not log the reload after the web process ended")

        # Three more ends within the minute: the fourth is one too many. The four
        # ends must fall within the shell's minute, so each reload between them is
        # taken as the new page's first report (the probe reports as soon as it runs
        # in the new web process) rather than as the whole start of the application,
        # which the reload above showed and which on a crowded machine takes a good
        # part of that minute each time.
        for _ in range(2):
            ended = kill_web_process(run)
            run.wait_for("the page loaded again", lambda r: r["page"] != ended, PAGE_LOAD_S)
        with open(os.path.join(run.home, "shell.out"), errors="replace") as f:
            reloads = f.read().count("ended (it crashed); loading the page again")
        if reloads != 3:
            raise Failure(f"the shell should have loaded the page again after each of three ends, logged {reloads} reloads")
        ended = kill_web_process(run)
        deadline = time.monotonic() + 10
        while "the page waits until the window is asked for" not in open(os.path.join(run.home, "shell.out"), errors="replace").read():
            if time.monotonic() > deadline:
                raise Failure("the shell kept reloading a page whose web process kept ending")
            time.sleep(0.2)
        run.shot("given-up")
        if run.report()["page"] != ended:
            raise Failure("the page came back although the shell gave up on it")

        second = subprocess.run([os.path.join(run.install, "orven")], env=dict(os.environ), capture_output=True, timeout=30)
        if second.returncode != 0:
            raise Failure(f"the second launch should hand over and end with 0, got {second.returncode}")
        run.wait_for("the page back after a second launch", lambda r: r["page"] != ended and "Field survey" in (r["body"] or ""), PAGE_LOAD_S)
        run.shot("second-launch")
        if run.proc.poll() is not None:
            raise Failure("the first instance ended")
        print("webprocess: reloaded after each end, gave up after the fourth in a minute, back on a second launch")
    finally:
        finish(run)


def scenario_real(run_args):
    """The real backend behind the real page: a new user's first screen, then,
    past it, an open project in the full frame."""
    shell, _, build = run_args
    run = Run("real", shell, None, backend_tree=real_backend(build))
    try:
        # A new install asks for the Terms, then the usage-data question, then
        # offers the set-up, which the user skips.
        run.wait_for("the Terms of Use", lambda r: "Before you start" in (r["body"] or ""), 120)
        run.shot("terms")
        run.act("tick I am an adult")
        run.act("click Continue")
        run.wait_for("the usage-data question", lambda r: "Help improve ORVEN" in (r["body"] or ""), SCREEN_S)
        run.act("click Continue")
        run.wait_for("the first-run screen", find_view(lambda v: v["splash"] is None and v["path"] == "/first-run"), SCREEN_S)
        run.shot("first-run")
        token = backend_call("GET", "/system/token")["data"]["token"]
        made = backend_call("POST", "/projects", {"name": "Field survey"}, token)["data"]
        run.act("click Skip setup")
        run.act("click Yes, skip")
        run.wait_for("the welcome screen", lambda r: "Go to Projects" in (r["body"] or ""), SCREEN_S)
        run.act("click Go to Projects")
        run.wait_for("the project in the list", lambda r: "Field survey" in (r["body"] or ""), LIST_S)
        run.act("click Field survey")
        _, v = run.wait_for("the project's frame", find_view(lambda v: frame_shown(v) and v["sidebar"]), FRAME_S)
        run.shot("frame")
        if any(w["splash"] and w["splash"]["error"] for w in run.views()):
            raise Failure("the splash showed an error on the way to the frame")
        if run.views()[-1]["panel"] is not None:
            raise Failure(f"the sidebar reports a backend problem: {run.views()[-1]['panel']}")
        first_run = backend_call("GET", "/system/first-run", token=token)["data"]
        if first_run.get("first_run") is not False:
            raise Failure(f"skipping the set-up should end the first run, the backend says {first_run}")
        print(f"real: project {made['id']} open at {v['path']}")
    finally:
        finish(run)


def seed_data_home(build, plan):
    """Prepares the data folder the shell's backend will use, as a returning
    user's: the backend's own test kit makes the project and its data sets."""
    python = os.path.abspath(os.path.join(build, "backend", "_internal", "bin", "python"))
    kit = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "backend", "tests")
    done = subprocess.run([python, "-m", "kit.seed", os.environ["XDG_DATA_HOME"], json.dumps(plan)], cwd=kit,
                          capture_output=True, text=True, timeout=180)
    if done.returncode != 0:
        raise Failure(f"seeding the data folder failed: {(done.stderr + done.stdout)[-2000:]}")
    return json.loads(done.stdout.strip().splitlines()[-1])


def real_backend(build):
    tree = os.path.join(build, "backend")
    if not os.access(os.path.join(tree, "orven-backend"), os.X_OK) or not os.path.isdir(os.path.join(tree, "_internal")):
        print(f"no backend in {tree} (scripts/setup-backend.sh lays it out); skipped")
        sys.exit(SKIP)
    return tree


def scenario_preview(run_args):
    """A returning user opens a data set's preview: the grid shows its rows."""
    shell, _, build = run_args
    tree = real_backend(build)
    seed_data_home(build, {"project": "Field survey", "datasets": ["iris"]})
    run = Run("preview", shell, None, backend_tree=tree)
    try:
        run.wait_for("the project in the list", lambda r: "Field survey" in (r["body"] or ""), 120)
        run.act("click Field survey")
        run.wait_for("the project's frame", find_view(lambda v: frame_shown(v) and v["sidebar"]), FRAME_S)
        run.act("go /preview")
        _, v = run.wait_for("rows in the preview grid", find_view(lambda v: v["grid"] and v["grid"]["cells"] > 20), GRID_S)
        run.shot("grid")
        # iris' first row, as the grid formats it.
        if v["grid"]["first"][:5] != ["5.10", "3.50", "1.40", "0.20", "setosa"]:
            raise Failure(f"the grid should start with iris' first row, shows {v['grid']['first']}")
        print(f"preview: {v['grid']}")
    finally:
        finish(run)


def start_desktop_bus(journal, *flags):
    """The stand-in desktop services on this run's session bus; returns the process
    once it owns its names."""
    standins = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "standins")
    bus = subprocess.Popen(["/usr/bin/python3", os.path.join(standins, "desktop_bus.py"), journal, *flags],
                           stdout=subprocess.PIPE, text=True)
    if bus.stdout.readline().strip() != "ready":
        bus.kill()
        bus.wait()
        raise Failure("the stand-in desktop services did not start")
    return bus


def stop_desktop_bus(bus):
    bus.terminate()
    bus.wait(timeout=10)


def bus_notes(journal, summary):
    try:
        with open(journal) as f:
            entries = [json.loads(line) for line in f if line.strip()]
    except OSError:
        return []
    return [e for e in entries if e.get("kind") == "notify" and e.get("summary") == summary]


TEST_NOTE = "This is what a watched-metric alert looks like."


def scenario_notify(run_args):
    """Background work's "Send a test notification" reaches the desktop's
    notification service through the shell's notify command, and the page says so;
    when the service refuses it, the page says the notification could not be shown."""
    shell, _, build = run_args
    tree = real_backend(build)
    seed_data_home(build, {"project": "Field survey", "datasets": []})
    journal = os.path.join(os.environ["ORVEN_TEST_HOME"], "bus.jsonl")
    bus = start_desktop_bus(journal)
    run = Run("notify", shell, None, backend_tree=tree)
    try:
        run.wait_for("the project in the list", lambda r: "Field survey" in (r["body"] or ""), 120)
        run.act("click Field survey")
        run.wait_for("the project's frame", find_view(lambda v: frame_shown(v) and v["sidebar"]), FRAME_S)
        run.act("go /settings")
        run.wait_for("the settings tabs", lambda r: "Background work" in (r["body"] or ""), 30)
        run.act("click Background work")
        run.wait_for("the test button", lambda r: "Send a test notification" in (r["body"] or ""), 30)
        run.act("click Send a test notification")
        run.wait_for("the page's sent line", lambda r: "Test notification requested." in (r["body"] or ""), 30)
        notes = bus_notes(journal, "ORVEN")
        if [n["body"] for n in notes] != [TEST_NOTE]:
            raise Failure(f"the notification service should have been shown the test once, saw {notes}")
        run.shot("sent")

        # The same service, now refusing what it is shown.
        stop_desktop_bus(bus)
        bus = start_desktop_bus(journal, "--refuse-notifications")
        run.act("click Send a test notification")
        run.wait_for("the page's failure line", lambda r: "The test notification could not be shown." in (r["body"] or ""), 30)
        if len(bus_notes(journal, "ORVEN")) != 2:
            raise Failure("the second test did not reach the notification service")
        if "notification not shown" not in open(os.path.join(run.home, "shell.out"), errors="replace").read():
            raise Failure("the shell did not log the refused notification")
        run.shot("refused")
        print(f"notify: shown as {notes[0]['summary']!r}: {notes[0]['body']!r}; a refusal read as not shown")
    finally:
        try:
            finish(run)
        finally:
            stop_desktop_bus(bus)


def backend_call(method, path, body=None, token=None):
    request = urllib.request.Request("http://127.0.0.1:8000" + path, method=method,
                                     data=None if body is None else json.dumps(body).encode())
    request.add_header("Content-Type", "application/json")
    if token:
        request.add_header("X-ORVEN-Token", token)
    try:
        with urllib.request.urlopen(request, timeout=10) as reply:
            answer = json.load(reply)
    except urllib.error.HTTPError as e:
        raise Failure(f"{method} {path} answered {e.code}: {e.read()[:300]!r}")
    if not answer.get("success"):
        raise Failure(f"{method} {path} failed: {answer}")
    return answer


def finish(run):
    left = run.finish()
    if left:
        raise Failure(f"processes of the install tree left running: {left}")


SCENARIOS = {
    "boot": scenario_boot,
    "boot_reload": scenario_boot_reload,
    "crash": scenario_crash,
    "foreign": scenario_foreign,
    "quit": scenario_quit,
    "real": scenario_real,
    "preview": scenario_preview,
    "webprocess": scenario_webprocess,
    "notify": scenario_notify,
}


def main():
    global SHOTS, SUPPORT
    name, shell, standin, build, SHOTS = sys.argv[1:6]
    SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support")
    os.makedirs(SHOTS, exist_ok=True)
    try:
        SCENARIOS[name]((shell, standin, build) if name in ("real", "preview", "notify") else (shell, standin))
    except Failure as e:
        print(f"FAIL ({name}): {e}")
        print("waits before:", ", ".join(f"{what} {took:.1f}/{limit:.0f} s" for what, took, limit in WAITS))
        for run in RUNS:
            run.dump()
        sys.exit(1)
    for run in RUNS:
        print("screenshots:", " ".join(run.shots))
    print("waits:", ", ".join(f"{what} {took:.1f}/{limit:.0f} s" for what, took, limit in WAITS))
    print(f"{name}: passed")


if __name__ == "__main__":
    main()
