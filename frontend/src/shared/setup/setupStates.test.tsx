import { act, render, renderHook, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend, json, ok, type FakeBackend } from "../../test/fakeBackend";
import { beginModelPull, useActiveModelPulls } from "./activeModelPulls";
import { LibpackInstallBar, OllamaInstallBar } from "./InstallBars";
import { libpackGateCopy } from "./LibpackFeatureGate";
import { LIBPACK_SETUP_KEY, LibpackSetupProvider, unpackPhaseAt, useLibpackSetup, useUnpackPhase } from "./LibpackSetupContext";
import {
  chatLandingRoute,
  ENGINE_SETUP_KEY,
  ENGINE_UNREACHABLE_CHECK_TEXT,
  OllamaSetupProvider,
  useEngineSetup,
  type EngineSetupStatus,
} from "./OllamaSetupContext";

let backend: FakeBackend;
beforeEach(() => {
  vi.useFakeTimers();
  backend = installFakeBackend();
});
afterEach(() => {
  vi.useRealTimers();
});

const tick = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const engineWrapper = ({ children }: { children: ReactNode }) => <OllamaSetupProvider>{children}</OllamaSetupProvider>;
const packWrapper = ({ children }: { children: ReactNode }) => <LibpackSetupProvider>{children}</LibpackSetupProvider>;

function statusReads(): number {
  return backend.calls("GET", "/ollama/setup/status").length;
}

describe("engine set-up state", () => {
  it("reads once and does not poll an idle install", async () => {
    backend.on("GET", "/ollama/setup/status", ok({ stage: "idle", percent: 0 }));
    const { result } = renderHook(() => useEngineSetup(), { wrapper: engineWrapper });
    await tick(10_000);
    expect(statusReads()).toBe(1);
    expect(result.current).toMatchObject({ stage: "idle", ready: false, installing: false });
  });

  it("stops after three idle replies in a row and forgets that an install was running", async () => {
    localStorage.setItem(ENGINE_SETUP_KEY, "installing");
    backend.on("GET", "/ollama/setup/status", ok({ stage: "idle", percent: 0 }));
    renderHook(() => useEngineSetup(), { wrapper: engineWrapper });
    await tick(0);
    await tick(2_000 * 3 + 100);
    expect(statusReads()).toBe(4);
    expect(localStorage.getItem(ENGINE_SETUP_KEY)).toBeNull();
    await tick(10_000);
    expect(statusReads()).toBe(4);
  });

  it("follows an install to ready, stamping when it got there", async () => {
    const replies: EngineSetupStatus[] = [
      { stage: "ollama", percent: 40 },
      { stage: "model", percent: 70, current_model: "llama3.2", chat_model_ready: false },
      { stage: "ready", percent: 100, current_model: "llama3.2", chat_model_ready: true, model_role: "chat" },
    ];
    backend.on("GET", "/ollama/setup/status", (_r, i) => ok(replies[Math.min(i, replies.length - 1)]));
    const { result } = renderHook(() => useEngineSetup(), { wrapper: engineWrapper });
    await tick(0);
    expect(result.current).toMatchObject({ stage: "ollama", installing: true, uploadGated: true, chatUsable: false });
    expect(chatLandingRoute(result.current)).toBe("/factors");
    await tick(2_000);
    expect(result.current).toMatchObject({ stage: "model", uploadGated: false });
    expect(localStorage.getItem(ENGINE_SETUP_KEY)).toBe("installing");
    await tick(2_000);
    expect(result.current).toMatchObject({ stage: "ready", ready: true, chatUsable: true });
    expect(result.current.readyAt).toEqual(expect.any(Number));
    expect(chatLandingRoute(result.current)).toBe("/chat");
    expect(localStorage.getItem(ENGINE_SETUP_KEY)).toBeNull();
    await tick(10_000);
    expect(statusReads()).toBe(3);
  });

  it("gives up with a plain error after 150 failed reads in a row", async () => {
    localStorage.setItem(ENGINE_SETUP_KEY, "installing");
    backend.on("GET", "/ollama/setup/status", () => Promise.reject(new TypeError("Failed to fetch")));
    const { result } = renderHook(() => useEngineSetup(), { wrapper: engineWrapper });
    await tick(0);
    await tick(2_000 * 149 + 100);
    expect(result.current.stage).not.toBe("error");
    await tick(2_000);
    expect(result.current).toMatchObject({ stage: "error", error: ENGINE_UNREACHABLE_CHECK_TEXT });
    const reads = statusReads();
    await tick(10_000);
    expect(statusReads()).toBe(reads);
  });

  it.each([
    ["a stopped engine download resumes its percent", { stage: "idle", percent: 35, cancelled: true }, 35],
    ["a stopped model download starts the bar over", { stage: "idle", percent: 35, cancelled: true, current_model: "llama3.2" }, 0],
    ["a failed install starts over", { stage: "error", percent: 60, error: "Download cut short" }, 0],
  ] as const)("kickoff: %s", async (_what, before, percent) => {
    backend.on("GET", "/ollama/setup/status", ok(before));
    backend.on("POST", "/ollama/setup", json({ detail: "busy" }, { status: 409 }));
    const { result } = renderHook(() => useEngineSetup(), { wrapper: engineWrapper });
    await tick(0);
    act(() => result.current.kickoff());
    expect(result.current).toMatchObject({ stage: "ollama", percent, error: null });
    expect(localStorage.getItem(ENGINE_SETUP_KEY)).toBe("installing");
    await tick(0);
    expect(backend.calls("POST", "/ollama/setup")).toHaveLength(1);
  });

  it("reads as ready outside a provider", () => {
    const { result } = renderHook(() => useEngineSetup());
    expect(result.current).toMatchObject({ ready: true, percent: 100, installing: false });
  });
});

describe("analysis components state", () => {
  it("resumes an install the user asked for and notes when unpacking began", async () => {
    const setup = [
      { stage: "idle", percent: 0 },
      { stage: "download", percent: 60 },
      { stage: "download", percent: 100 },
      { stage: "download", percent: 100 },
      { stage: "ready", percent: 100 },
    ];
    backend.on("GET", "/libpack/setup/status", (_r, i) => ok(setup[Math.min(i, setup.length - 1)]));
    backend.on("GET", "/libpack/status", ok({ present: false, enabled: true, reason: "incomplete" }));
    backend.on("POST", "/libpack/setup", ok({ started: true }));
    const { result } = renderHook(() => useLibpackSetup(), { wrapper: packWrapper });
    await tick(0);
    expect(backend.calls("POST", "/libpack/setup")).toHaveLength(1);
    expect(result.current).toMatchObject({ stage: "download", installing: true });
    expect(localStorage.getItem(LIBPACK_SETUP_KEY)).toBe("installing");
    await tick(2_000);
    expect(result.current.unpackingSince).toBeNull();
    await tick(2_000);
    const since = result.current.unpackingSince;
    expect(since).toEqual(expect.any(Number));
    await tick(2_000);
    expect(result.current.unpackingSince).toBe(since);
    await tick(2_000);
    expect(result.current).toMatchObject({ stage: "ready", present: true, unpackingSince: null });
    expect(localStorage.getItem(LIBPACK_SETUP_KEY)).toBeNull();
  });

  it("kickoff on a pack that is already there answers started without installing", async () => {
    backend.on("GET", "/libpack/setup/status", ok({ stage: "idle", percent: 0 }));
    backend.on("GET", "/libpack/status", ok({ present: true, enabled: true }));
    const { result } = renderHook(() => useLibpackSetup(), { wrapper: packWrapper });
    await tick(0);
    let started = false;
    await act(async () => {
      started = await result.current.kickoff();
    });
    expect(started).toBe(true);
    expect(result.current.present).toBe(true);
    expect(backend.calls("POST", "/libpack/setup")).toHaveLength(0);
  });

  it("a refused start is reported as the failure it is, and nothing is followed", async () => {
    backend.on("GET", "/libpack/setup/status", ok({ stage: "idle", percent: 0 }));
    backend.on("GET", "/libpack/status", ok({ present: false, enabled: false }));
    backend.on("POST", "/libpack/setup", json({ detail: "Agree to the Terms of Use first." }, { status: 402 }));
    const { result } = renderHook(() => useLibpackSetup(), { wrapper: packWrapper });
    await tick(0);
    let started = true;
    await act(async () => {
      started = await result.current.kickoff();
    });
    expect(started).toBe(false);
    expect(result.current).toMatchObject({ stage: "error", error: "Agree to the Terms of Use first.", installing: false });
    expect(localStorage.getItem(LIBPACK_SETUP_KEY)).toBeNull();
    const reads = backend.calls("GET", "/libpack/setup/status").length;
    await tick(10_000);
    expect(backend.calls("GET", "/libpack/setup/status")).toHaveLength(reads);
  });

  it("stops following an install after ten failed reads in a row", async () => {
    backend.on("GET", "/libpack/setup/status", (_r, i) => (i === 0 ? ok({ stage: "download", percent: 10 }) : json({}, { status: 502 })));
    const { result } = renderHook(() => useLibpackSetup(), { wrapper: packWrapper });
    await tick(0);
    await tick(2_000 * 9 + 100);
    expect(result.current.stage).toBe("download");
    await tick(2_000);
    expect(result.current).toMatchObject({ stage: "error", retryable: true });
    expect(result.current.error).toMatch(/isn't responding/);
  });

  it("an unpacking that lasts twelve minutes becomes overdue", async () => {
    backend.on("GET", "/libpack/setup/status", ok({ stage: "download", percent: 100 }));
    const { result } = renderHook(() => ({ phase: useUnpackPhase(), pack: useLibpackSetup() }), { wrapper: packWrapper });
    await tick(0);
    expect(result.current.phase).toEqual({ unpackingNow: true, unpacking: true, overdue: false });
    await tick(719_000);
    expect(result.current.phase.overdue).toBe(false);
    await tick(2_000);
    expect(result.current.phase.overdue).toBe(true);
  });

  it.each([
    [{ stage: "download", percent: 99, present: false, unpackingSince: null }, false],
    [{ stage: "download", percent: 100, present: true, unpackingSince: 0 }, false],
    [{ stage: "ready", percent: 100, present: false, unpackingSince: 0 }, false],
    [{ stage: "download", percent: 100, present: false, unpackingSince: 0 }, true],
  ] as const)("unpacking now for %j: %s", (s, now) => {
    expect(unpackPhaseAt(s, 1_000).unpackingNow).toBe(now);
  });
});

describe("install bars", () => {
  it.each([
    [{ stage: "error", error: "No network", retryable: false }, "Not available on this computer yet", "No network"],
    [{ stage: "error", error: "No network", retryable: true }, "Setup ran into a problem", "No network"],
    [{ stage: "download", unpacking: true, overdue: true, canStop: true }, "Installing analysis components", "You can stop it and try again."],
    [{ stage: "download", unpacking: true, overdue: true, canStop: false }, "Installing analysis components", "This is taking longer than expected."],
    [{ stage: "download", unpacking: true }, "Installing analysis components", "Unpacking what was downloaded. This can take a few minutes."],
    [{ stage: "download" }, "Setting up analysis components…", "Downloading in the background: the rest of ORVEN stays fully usable while this finishes."],
    [{ stage: "idle" }, "Setting up analysis components…", "This unlocks automatically once the download finishes."],
  ] as const)("pack bar %j", (props, heading, text) => {
    render(<LibpackInstallBar percent={40} {...props} />);
    expect(screen.getByText(heading)).toBeInTheDocument();
    expect(screen.getByText(text, { exact: text.endsWith(".") && !text.startsWith("You") })).toBeInTheDocument();
    expect(screen.queryByText("Installing...") !== null).toBe("unpacking" in props && props.unpacking === true);
  });

  it.each([
    [{ stage: "error", error: "Download cut short" }, "Setup ran into a problem", "Download cut short"],
    [{ stage: "model", background: true }, "Finishing background downloads…", "Chat is ready. These extras download in the background."],
    [{ stage: "model" }, "Downloading your AI model…", "You can add your own data or explore the demo while this finishes. AI Chat turns on when it is done."],
    [{ stage: "ollama", starting: true }, "Setting up the AI engine…", "Starting the AI engine. The first start on this computer can take up to a minute and a half."],
    [{ stage: "ollama" }, "Setting up the AI engine…", "You can explore the demo project while this finishes."],
  ] as const)("engine bar %j", (props, heading, text) => {
    render(<OllamaInstallBar percent={40} {...props} />);
    expect(screen.getByText(heading)).toBeInTheDocument();
    expect(screen.getByText(text)).toBeInTheDocument();
  });
});

describe("pack gate wording", () => {
  it.each([
    [{ reason: "missing" }, "Setting up analysis components…", "Set up analysis components", null, /one-time download \(~1\.5 GB\)/],
    [{ reason: "incomplete", missing_members: ["prophet"] }, "Repairing analysis components…", "Repair analysis components", "Missing components: prophet", /\(1 piece affected\.\)$/],
    [{ reason: "version_mismatch", missing_members: ["a", "b"] }, "Repairing analysis components…", "Repair analysis components", "Missing components: a, b", /\(2 pieces affected\.\)$/],
    [{ reason: "incomplete", missing_members: [] }, "Repairing analysis components…", "Repair analysis components", null, /usable right now\.$/],
  ])("%j", (pack, title, button, tooltip, body) => {
    const copy = libpackGateCopy("Predict", pack);
    expect(copy).toMatchObject({ title, button, tooltip });
    expect(copy.body).toMatch(body);
    expect(copy.body.startsWith("Predict needs")).toBe(true);
  });
});

describe("model downloads in flight", () => {
  it("reports the furthest running download and when the last one landed", () => {
    const { result } = renderHook(() => useActiveModelPulls());
    expect(result.current.active).toBe(false);
    let a!: ReturnType<typeof beginModelPull>;
    let b!: ReturnType<typeof beginModelPull>;
    act(() => {
      a = beginModelPull("llama3.2");
      b = beginModelPull("llama3.2");
      a.progress(30);
      b.progress(70);
    });
    expect(result.current).toMatchObject({ active: true, percent: 70, landedAt: null });
    act(() => {
      b.landed();
      b.end();
    });
    expect(result.current).toMatchObject({ active: true, percent: 30, landedAt: expect.any(Number) });
    act(() => a.end());
    expect(result.current).toMatchObject({ active: false, percent: 0 });
  });
});
