import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { json, ok, type FakeBackend } from "../../test/fakeBackend";
import { installHealthyBackend } from "../../test/fakeApp";
import { renderWithProviders } from "../../test/renderWithProviders";
import { isUsageEnabled, setUsageEnabled } from "../../shared/usage";
import { App } from "../App";
import { consentNoticeVersion } from "./ConsentStep";
import { consentAnswerOf } from "./useUsageConsent";

let backend: FakeBackend;
beforeEach(() => {
  backend = installHealthyBackend();
});

describe("whether the usage-data question is asked", () => {
  it.each([
    [{ consent_at: "2026-01-02T09:00:00Z", consent_stale: false }, { answered: true, reask: false }],
    [{ consent_at: "2026-01-02T09:00:00Z" }, { answered: true, reask: false }],
    [{ consent_at: "2026-01-02T09:00:00Z", consent_stale: true }, { answered: false, reask: true }],
    [{ consent_at: null }, { answered: false, reask: false }],
    [null, { answered: false, reask: false }],
  ])("%j gives %j", (reply, answer) => {
    expect(consentAnswerOf(reply)).toEqual(answer);
  });

  it.each([
    ["2026-01", "2026-01+copy3"],
    [undefined, "copy3"],
  ])("the answer to Terms %s is stored as %s", (terms, version) => {
    expect(consentNoticeVersion(terms)).toBe(version);
  });
});

describe("the usage-data consent step", () => {
  it("asks a new install, stores an unticked box as no and goes on to the application", async () => {
    backend.on("GET", "/settings/telemetry", ok({ enabled: false, consent_at: null, consent_stale: false }));
    backend.on("POST", "/settings/telemetry", ok({ enabled: false, consent_at: "2026-01-02T09:00:00Z" }));
    renderWithProviders(<App />);
    await screen.findByRole("dialog", { name: "Help improve ORVEN" });
    expect(screen.getByRole("checkbox", { name: /Share usage data/ })).not.toBeChecked();
    expect(screen.queryByText(/We changed the wording/)).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Continue" }));
    await screen.findByRole("heading", { name: "Projects" });
    const sent = backend.calls("POST", "/settings/telemetry");
    expect(sent).toHaveLength(1);
    expect(JSON.parse(String(sent[0].body))).toEqual({ enabled: false, notice_version: "2026-01+copy3" });
  });

  it("waits for the Terms: nothing is asked, and no answer read, before they are agreed", async () => {
    const status = { accepted: false, accepted_version: null, current_version: "2026-01", needs_reacceptance: false, existing_install: true };
    backend.on("GET", "/legal/status", json({ success: true, data: status, ...status }));
    renderWithProviders(<App />);
    await userEvent.click(await screen.findByRole("button", { name: "Not now, open my data read-only" }));
    await screen.findByTestId("terms-read-only-banner");
    expect(screen.queryByRole("dialog", { name: "Help improve ORVEN" })).toBeNull();
    expect(backend.calls("GET", "/settings/telemetry")).toHaveLength(0);
  });

  it("asks again, saying why, when the wording changed since the last answer", async () => {
    backend.on("GET", "/settings/telemetry", ok({ enabled: false, consent_at: "2025-01-02T09:00:00Z", consent_stale: true }));
    renderWithProviders(<App />);
    await screen.findByText(/We changed the wording below so it matches our Privacy Policy/);
  });

  it("offers to go on without sharing when the answer cannot be saved, and then sends nothing", async () => {
    setUsageEnabled(true);
    backend.on("GET", "/settings/telemetry", () => Promise.reject(new TypeError("Failed to fetch")));
    backend.on("POST", "/settings/telemetry", json({ detail: "The settings store is read-only." }, { status: 500 }));
    renderWithProviders(<App />);
    await userEvent.click(await screen.findByRole("checkbox", { name: /Share usage data/ }));
    await userEvent.click(screen.getByRole("button", { name: "Continue" }));
    expect(await screen.findByText("The settings store is read-only.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Continue without sharing" }));
    await screen.findByRole("heading", { name: "Projects" });
    expect(isUsageEnabled()).toBe(false);
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Help improve ORVEN" })).toBeNull());
  });
});
