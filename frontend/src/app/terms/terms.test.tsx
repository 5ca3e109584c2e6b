import { act, renderHook, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ENGINE_UNREACHABLE_TEXT, TERMS_REQUIRED_EVENT } from "../../shared/api";
import { installFakeBackend, json, ok, type FakeBackend } from "../../test/fakeBackend";
import { installHealthyBackend, PROJECT } from "../../test/fakeApp";
import { App } from "../App";
import { renderWithProviders } from "../../test/renderWithProviders";
import TermsGate from "./TermsGate";
import { deriveTerms, termsGate, useTermsState, type TermsFacts, type TermsPhase } from "./useTermsState";

const status = (over: Record<string, unknown> = {}) => ({
  success: true,
  accepted: false,
  accepted_version: null,
  current_version: "2026-01",
  needs_reacceptance: false,
  existing_install: false,
  ...over,
});

describe("termsGate", () => {
  const facts = { backendReady: true, dbIntegrityOk: true, foreignOwner: false };
  const terms = (phase: TermsPhase, passed = false, readOnly = false) => ({ phase, resolved: phase !== "checking", passed, readOnly });
  it.each([
    ["still checking", terms("checking"), facts, false, false],
    ["not agreed", terms("ready"), facts, true, false],
    ["agreed", terms("ready", true), facts, false, true],
    ["looking read-only", terms("ready", false, true), facts, false, true],
    ["check failed, database fine", terms("error"), facts, true, false],
    ["check failed, database broken: recovery goes on", terms("error"), { ...facts, dbIntegrityOk: false }, false, true],
    ["not agreed, database broken", terms("ready"), { ...facts, dbIntegrityOk: false }, true, false],
    ["another program owns the port", terms("ready"), { ...facts, foreignOwner: true }, false, false],
    ["backend not ready", terms("ready"), { ...facts, backendReady: false }, false, false],
  ])("%s", (_, t, f, blocking, checks) => {
    expect(termsGate(t, f)).toEqual({ termsBlocking: blocking, launchChecksEnabled: checks });
  });
});

describe("who may look read-only", () => {
  const facts = (phase: TermsPhase, over: Record<string, unknown>, deferred = true): TermsFacts => ({
    phase,
    status: { ...status(over) } as TermsFacts["status"],
    saving: false,
    saveError: null,
    deferred,
  });
  it.each([
    ["a first-time user", facts("ready", {}), false, false],
    ["an existing install", facts("ready", { existing_install: true }), true, true],
    ["new Terms to accept again", facts("ready", { needs_reacceptance: true }), true, true],
    ["an existing install that has not deferred", facts("ready", { existing_install: true }, false), true, false],
    ["accepted", facts("ready", { accepted: true, existing_install: true }), false, false],
    ["the check failed", facts("error", { existing_install: true }), false, false],
  ])("%s", (_, f, canDefer, readOnly) => {
    const d = deriveTerms(f);
    expect([d.canDefer, d.readOnly]).toEqual([canDefer, readOnly]);
  });
});

describe("useTermsState", () => {
  let backend: FakeBackend;
  beforeEach(() => {
    backend = installFakeBackend();
  });

  it("accepts the current version, and shows the reason when saving fails", async () => {
    backend.on("GET", "/legal/status", json(status()));
    backend.on("POST", "/legal/accept", (_req, n) =>
      n === 0 ? json({ success: false, error: "Disk full", detail: "Disk full" }, { status: 503 }) : json(status({ accepted: true })),
    );
    const { result } = renderHook(() => useTermsState(true));
    await waitFor(() => expect(result.current.phase).toBe("ready"));
    await act(() => result.current.accept());
    expect(result.current.saveError).toBe("Disk full");
    await act(() => result.current.accept());
    expect(result.current.passed).toBe(true);
    expect(result.current.saveError).toBeNull();
    expect(JSON.parse(String(backend.calls("POST", "/legal/accept")[1].body))).toEqual({ version: "2026-01", age_confirmed: true });
  });

  it("a request the backend turned away for the Terms reads the status again", async () => {
    backend.on("GET", "/legal/status", (_req, n) => json(status({ accepted: n === 0 })));
    const { result } = renderHook(() => useTermsState(true));
    await waitFor(() => expect(result.current.passed).toBe(true));
    act(() => void window.dispatchEvent(new Event(TERMS_REQUIRED_EVENT)));
    await waitFor(() => expect(result.current.passed).toBe(false));
  });

  it("a failed check is an error until retried; an unreachable save says so", async () => {
    backend.on("GET", "/legal/status", (_req, n) => (n === 0 ? json({ detail: "down" }, { status: 500 }) : json(status())));
    const { result } = renderHook(() => useTermsState(true));
    await waitFor(() => expect(result.current.phase).toBe("error"));
    act(() => result.current.retry());
    await waitFor(() => expect(result.current.phase).toBe("ready"));
    backend.on("POST", "/legal/accept", () => Promise.reject(new TypeError("Failed to fetch")));
    await act(() => result.current.accept());
    expect(result.current.saveError).toBe(ENGINE_UNREACHABLE_TEXT);
  });
});

describe("the Terms gate", () => {
  // jsdom draws nothing: the backdrop finds no drawing context and stays still.
  beforeEach(() => void vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null));

  it("Continue waits for the box; an existing user may defer", async () => {
    installFakeBackend().on("GET", "/legal/status", json(status({ existing_install: true })));
    function Harness() {
      const terms = useTermsState(true);
      return terms.readOnly ? <p>read-only now</p> : <TermsGate terms={terms} />;
    }
    renderWithProviders(<Harness />);
    const cont = await screen.findByRole("button", { name: "Continue" });
    expect(cont).toBeDisabled();
    await userEvent.click(screen.getByRole("checkbox"));
    expect(cont).toBeEnabled();
    await userEvent.click(screen.getByRole("button", { name: "Not now, open my data read-only" }));
    expect(screen.getByText("read-only now")).toBeInTheDocument();
  });
});

describe("the window", () => {
  beforeEach(() => void vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null));

  it("shows the gate without a reload when a refused request finds the Terms no longer agreed", async () => {
    const backend = installHealthyBackend();
    backend.on("GET", "/legal/status", (_req, n) => json(status({ accepted: n === 0, needs_reacceptance: n > 0 })));
    renderWithProviders(<App />);
    await screen.findByRole("button", { name: new RegExp(PROJECT.name) });
    act(() => void window.dispatchEvent(new Event(TERMS_REQUIRED_EVENT)));
    expect(await screen.findByTestId("terms-gate")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Not now, open my data read-only" }));
    const banner = await screen.findByTestId("terms-read-only-banner");
    await userEvent.click(within(banner).getByRole("button", { name: "Review and agree" }));
    expect(await screen.findByTestId("terms-gate")).toBeInTheDocument();
  });

  it("a broken database gets the recovery screen even though the Terms cannot be read", async () => {
    const backend = installHealthyBackend();
    backend
      .on("GET", "/health", ok({ version: "0.2.14", db_integrity: false }))
      .on("GET", "/legal/status", json({ success: false, error_code: "safe_mode" }, { status: 503 }))
      .on("GET", "/system/first-run", json({ success: false, error_code: "safe_mode" }, { status: 503 }))
      .on("GET", "/system/recovery-status", ok({ safe_mode_reason: "registry_locked", lock_holder: null, newest_backup: null, kept_copies: [] }));
    renderWithProviders(<App />);
    expect(await screen.findByText("Another program has your data open")).toBeInTheDocument();
    expect(screen.getByText(/^Close any other copy of ORVEN that is still running\./)).toBeInTheDocument();
    expect(screen.queryByTestId("terms-gate")).toBeNull();
  });
});
