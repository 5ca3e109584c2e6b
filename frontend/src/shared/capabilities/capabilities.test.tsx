import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend, json, ok, type FakeBackend } from "../../test/fakeBackend";
import {
  CapabilitiesProvider,
  DEFAULT_CAPABILITIES,
  UNREACHABLE_WARNING,
  mergeCapabilities,
  useCapabilities,
  type Capabilities,
} from "./CapabilitiesContext";

const PARTIAL = { core: true, chat: true, predict: false, train: false, nlp: true, forecasting: false, advanced_stats: false };
const FULL = { ...PARTIAL, predict: true, train: true, forecasting: true, advanced_stats: true };

let backend: FakeBackend;
let seen: Capabilities[];

function Reader() {
  seen.push(useCapabilities());
  return null;
}

/** Seconds (from the first poll) at which the backend was asked. */
function pollSeconds(): number[] {
  const polls = backend.requests.filter((r) => r.path === "/system/capabilities");
  return polls.map((r) => (r as unknown as { at: number }).at);
}

async function run(ms: number, step = 500) {
  for (let t = 0; t < ms; t += step) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(step);
    });
  }
}

beforeEach(() => {
  vi.useFakeTimers();
  seen = [];
  backend = installFakeBackend();
  const start = Date.now();
  const fetch = backend.fetch;
  vi.stubGlobal("fetch", async (input: RequestInfo | URL, init?: RequestInit) => {
    const reply = fetch(input, init);
    const last = backend.requests[backend.requests.length - 1] as unknown as { at: number };
    last.at = Math.round((Date.now() - start) / 1000);
    return reply;
  });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("capabilities polling", () => {
  it.each([
    // Unchanged replies: 3 s doubling up to 30 s.
    ["an unchanged reply backs off by doubling", () => ok(PARTIAL), 80, [0, 3, 9, 21, 45, 75]],
    // A changing reply keeps the first interval.
    ["a changing reply keeps the interval", (_r: unknown, n: number) => ok({ ...PARTIAL, n }), 10, [0, 3, 6, 9]],
    // Every ending feature on: nothing more to wait for.
    ["polling stops once every feature is on", () => ok(FULL), 60, [0]],
    // Ten failures at the first interval, then 15 s apart.
    ["failures keep 3 s until the tenth, then 15 s", () => json({ detail: "down" }, { status: 500 }), 60, [0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 42, 57]],
  ])("%s", async (_what, handler, seconds, expected) => {
    backend.on("GET", "/system/capabilities", handler as never);
    render(
      <CapabilitiesProvider>
        <Reader />
      </CapabilitiesProvider>,
    );
    await run(seconds * 1000 + 100);
    expect(pollSeconds()).toEqual(expected);
  });

  it("ten failures in a row mark the value unreachable once and keep the last capabilities", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    backend.on("GET", "/system/capabilities", (_r, n) => (n === 0 ? ok({ ...PARTIAL, libpack: { present: false, reason: "missing" } }) : json({}, { status: 503 })));
    render(
      <CapabilitiesProvider>
        <Reader />
      </CapabilitiesProvider>,
    );
    await run(29_000);
    const before = seen[seen.length - 1];
    expect(before).toMatchObject({ loaded: true, unreachable: false, predict: false });
    await run(3_000); // the tenth failure
    const after = seen[seen.length - 1];
    expect(after).toMatchObject({ loaded: true, unreachable: true, predict: false, nlp: true, libpack: { present: false, reason: "missing" } });
    await run(60_000); // more failures: no second notice
    expect(warn.mock.calls.filter((c) => c[0] === UNREACHABLE_WARNING)).toHaveLength(1);
    expect(seen[seen.length - 1]).toBe(after);
  });

  it("a reply without data fails the poll", async () => {
    backend.on("GET", "/system/capabilities", () => ok(null));
    render(
      <CapabilitiesProvider>
        <Reader />
      </CapabilitiesProvider>,
    );
    await run(1_000);
    expect(seen[seen.length - 1].loaded).toBe(false);
  });

  it("outside the provider the defaults are read", () => {
    render(<Reader />);
    expect(seen[0]).toEqual(DEFAULT_CAPABILITIES);
  });
});

describe("merging a reply", () => {
  const loaded = mergeCapabilities(DEFAULT_CAPABILITIES, PARTIAL);
  it.each([
    ["an identical reply keeps the same value", PARTIAL, true],
    ["a pack status with the same content keeps it", { ...PARTIAL, libpack: { ...DEFAULT_CAPABILITIES.libpack } }, true],
    ["a changed flag replaces it", { ...PARTIAL, nlp: false }, false],
    ["a changed pack status replaces it", { ...PARTIAL, libpack: { ...DEFAULT_CAPABILITIES.libpack, present: false } }, false],
    ["a new key replaces it", { ...PARTIAL, extra: 1 }, false],
  ])("%s", (_what, reply, same) => {
    expect(mergeCapabilities(loaded, reply) === loaded).toBe(same);
  });

  it("a reply after being unreachable is news", () => {
    const stale = { ...loaded, unreachable: true };
    expect(mergeCapabilities(stale, PARTIAL)).toMatchObject({ unreachable: false, loaded: true });
  });
});
