// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HealthMonitor, type MonitorDeps } from "./healthMonitor";

type Answer = "ok" | "down" | "false" | "hang";

function makeDeps(answers: Answer[], sentBefore: [string, unknown][] = []) {
  let i = 0;
  const events = new Map<string, (p: unknown) => void>();
  const calls: number[] = [];
  const deps: MonitorDeps = {
    fetchHealth: (signal) => {
      calls.push(Date.now());
      const a = answers[Math.min(i++, answers.length - 1)];
      if (a === "down") return Promise.reject(new TypeError("Failed to fetch"));
      if (a === "hang") {
        return new Promise((_, reject) => signal.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))));
      }
      return Promise.resolve(new Response(JSON.stringify({ success: a === "ok", data: { version: "1" } })));
    },
    probeReachable: async () => false,
    listen: (event, cb) => {
      events.set(event, cb);
      return () => events.delete(event);
    },
    // The shell sends again what it sent before the page listened.
    askForMissedEvents: () => {
      for (const [e, p] of sentBefore) events.get(e)?.(p);
    },
    windowActive: () => true,
    engineInstalling: () => false,
  };
  return { deps, calls, fire: (e: string, p?: unknown) => events.get(e)?.(p) };
}

async function advance(ms: number) {
  await vi.advanceTimersByTimeAsync(ms);
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
});
afterEach(() => vi.useRealTimers());

describe("health monitor", () => {
  it.each([
    ["a backend that keeps refusing this origin's requests is taken for a refused origin", ["down", "down"] as Answer[], true, false],
    ["a backend that came up between the failed request and the probe is not", ["down", "ok"] as Answer[], false, true],
  ])("with the probe answered, %s", async (_what, answers, refused, ready) => {
    const { deps } = makeDeps(answers);
    deps.probeReachable = async () => true;
    vi.spyOn(console, "error").mockImplementation(() => {});
    const m = new HealthMonitor(deps);
    m.start();
    await advance(0);
    expect(m.snapshot).toMatchObject({ corsBlocked: refused, ready });
    m.stop();
  });

  it("checks every second until the backend answers, then every 30 s", async () => {
    const { deps, calls } = makeDeps(["down", "down", "ok"]);
    const m = new HealthMonitor(deps);
    const start = Date.now();
    m.start();
    await advance(0);
    expect(m.snapshot.status).toBe("error");
    await advance(2_000);
    expect(m.snapshot).toMatchObject({ status: "ok", ready: true });
    await advance(30_000);
    expect(calls.map((t) => t - start)).toEqual([0, 1000, 2000, 32000]);
    m.stop();
  });

  it("starts from an answer read before it was made: ready at once, asking again on the usual beat", async () => {
    const { deps, calls } = makeDeps(["ok"]);
    const m = new HealthMonitor({ ...deps, firstAnswer: () => ({ success: true, data: { version: "1" } }) });
    expect(m.snapshot).toMatchObject({ status: "ok", ready: true, failures: 0 });
    expect(m.snapshot.health).not.toBeNull();
    const start = Date.now();
    m.start();
    await advance(30_000);
    expect(calls.map((t) => t - start)).toEqual([30000]);
    m.stop();
  });

  it("calls a running backend offline only after two failures, checking faster meanwhile", async () => {
    const { deps, calls } = makeDeps(["ok", "down", "down", "down"]);
    const m = new HealthMonitor(deps);
    const start = Date.now();
    m.start();
    await advance(30_000);
    expect(m.snapshot).toMatchObject({ status: "ok", failures: 1 });
    await advance(3_000);
    expect(m.snapshot).toMatchObject({ status: "error", failures: 2 });
    await advance(5_000);
    expect(calls.map((t) => t - start)).toEqual([0, 30000, 33000, 38000]);
    m.stop();
  });

  it("treats an answer with success false as a failure", async () => {
    const { deps } = makeDeps(["false"]);
    const m = new HealthMonitor(deps);
    m.start();
    await advance(0);
    expect(m.snapshot.status).toBe("error");
    m.stop();
  });

  it("gives up waiting on a check after 15 s", async () => {
    const { deps } = makeDeps(["hang", "ok"]);
    const m = new HealthMonitor(deps);
    m.start();
    await advance(14_999);
    expect(m.snapshot.status).toBe("unknown");
    await advance(1);
    expect(m.snapshot.status).toBe("error");
    m.stop();
  });

  it("records a crash with automatic restart and gives up on it after 60 s", async () => {
    const { deps, fire } = makeDeps(["ok", "down"]);
    const m = new HealthMonitor(deps);
    m.start();
    await advance(0);
    fire("backend-exited", { code: 1, duringBoot: false, signal: null, signalName: null, autoRestart: true });
    expect(m.snapshot).toMatchObject({ status: "error", exited: true, exitRecord: { autoRestart: true } });
    await advance(60_000);
    expect(m.snapshot.exitRecord).toMatchObject({ autoRestart: false, restartTimedOut: true });
    m.stop();
  });

  it("marks a give-up on backend-error and keeps the foreign owner's name", async () => {
    const { deps, fire } = makeDeps(["down"]);
    const m = new HealthMonitor(deps);
    m.start();
    fire("backend-error", "the tail of the log");
    fire("backend-foreign-owner", "Another program (nginx) is using ORVEN's port.");
    expect(m.snapshot.exitRecord).toEqual({ code: null, duringBoot: true, giveUp: true });
    expect(m.snapshot.foreignOwner).toBe("Another program (nginx) is using ORVEN's port.");
    m.stop();
  });

  it("hears what the shell said before the page listened once it asks", async () => {
    const owner = "Another program (nginx) is using ORVEN's port.";
    const step = { seq: 2, elapsed_s: 1, step: "Loading DuckDB extensions" };
    const cases: { name: string; sent: [string, unknown][]; want: Record<string, unknown> }[] = [
      { name: "a foreign owner", sent: [["backend-error", "tail"], ["backend-foreign-owner", owner]], want: { foreignOwner: owner, exited: true } },
      { name: "a boot step", sent: [["backend-boot-progress", step]], want: { bootProgress: step, booting: true } },
    ];
    for (const c of cases) {
      const { deps } = makeDeps(["down"], c.sent);
      const m = new HealthMonitor(deps);
      m.start();
      expect(m.snapshot, c.name).toMatchObject(c.want);
      m.stop();
    }
    const { deps, calls } = makeDeps(["down", "ok"], [["backend-ready", true]]);
    const m = new HealthMonitor(deps);
    m.start();
    await advance(0);
    // Readiness told again brings a check at once instead of a second later.
    expect(m.snapshot).toMatchObject({ status: "ok", ready: true });
    expect(calls).toHaveLength(2);
    m.stop();
  });
});

describe("the health answer asked before the application renders", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("is taken by the first check only, and given up when that check aborts", async () => {
    const { askHealthEarly, defaultDeps } = await import("./healthMonitor");
    const cases = [
      { name: "answered", abortFirst: false, want: "early" },
      { name: "aborted before it answers", abortFirst: true, want: "AbortError" },
    ];
    for (const c of cases) {
      let answer: (r: Response) => void = () => {};
      const fetch = vi.fn(() => new Promise<Response>((resolve) => (answer = resolve)));
      vi.stubGlobal("fetch", fetch);
      askHealthEarly();
      askHealthEarly();
      expect(fetch, c.name).toHaveBeenCalledTimes(1);
      const controller = new AbortController();
      const first = defaultDeps.fetchHealth(controller.signal).then(
        (r) => r.text(),
        (e: DOMException) => e.name,
      );
      expect(fetch, c.name).toHaveBeenCalledTimes(1);
      if (c.abortFirst) controller.abort();
      answer(new Response("early"));
      expect(await first, c.name).toBe(c.want);
      void defaultDeps.fetchHealth(new AbortController().signal);
      expect(fetch, `${c.name}: the next check asks again`).toHaveBeenCalledTimes(2);
    }
  });
});
