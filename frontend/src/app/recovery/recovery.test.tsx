import { screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ENGINE_UNREACHABLE_TEXT } from "../../shared/api";
import { installFakeBackend, json, ok, type FakeBackend } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import RecoveryGate from "./RecoveryGate";
import { recheckOutcome, recheckText, restoreOutcome, STATUS_FAILED_TEXT, type RestoreReply } from "./recoveryTexts";
import { windowReload } from "../windowReload";

describe("Check again says, by reason, whether the data is back", () => {
  it.each([
    ["registry_locked", "Your data is free again. Reopening ORVEN now.", "Still open in another program. Close it, then try again."],
    [
      "wal_merge_stuck",
      "ORVEN could finish that save. Reopening now.",
      "Still paused. Restart ORVEN's engine (closing the window does not), or email support.",
    ],
    [
      "wal_merge_stuck_repair_kept",
      "ORVEN could finish that save. Reopening now.",
      "Still paused. Keep every file, restart ORVEN's engine, and send diagnostics or email support.",
    ],
    ["encryption_key_missing", "Your key is back. Reopening ORVEN with it now.", "Still missing. Put the key back, then try again."],
    ["encryption_key_wrong", "Your key is back. Reopening ORVEN with it now.", "Still missing. Put the key back, then try again."],
    ["database_damaged", "Your key is back. Reopening ORVEN with it now.", "Still missing. Put the key back, then try again."],
  ])("%s", (reason, resumed, still) => {
    expect([recheckText(reason, true), recheckText(reason, false)]).toEqual([resumed, still]);
  });

  it.each([
    [{ resumed: true }, "resumed"],
    [{ resumed: false, reason: "already_resumed" }, "resumed"],
    [{ resumed: false, safe_mode: false }, "resumed"],
    [{ resumed: false, safe_mode: true, integrity: { reason: "database_damaged" } }, "changed"],
    [{ resumed: false, safe_mode: true, integrity: { reason: "registry_locked" } }, "still"],
    [{ resumed: false, safe_mode: true }, "still"],
  ])("%j is %s", (reply, kind) => {
    expect(recheckOutcome(reply, "registry_locked").kind).toBe(kind);
  });
});

describe("every restore outcome has its text", () => {
  it.each<[RestoreReply, RegExp, string | null, boolean, number | null]>([
    [{ applied: true, recovered: true, resumed: true }, /^Your data is back\./, null, false, 1_200],
    [{ applied: true, recovered: false, integrity: { error: "checksum" } }, /still fails its check/, "checksum", false, null],
    [{ applied: true, recovered: true, resumed: false, integrity: { result: "slow" } }, /could not finish starting up/, "slow", true, null],
    [{ applied: false, restart_required: true }, /is queued/, null, true, null],
    [{ applied: false, reason: "snapshot unreadable" }, /^The restore did not happen\. Nothing was changed\.$/, "snapshot unreadable", false, null],
  ])("%j", (reply, text, detail, restart, reload) => {
    const o = restoreOutcome(reply);
    expect(o.text).toMatch(text);
    expect([o.detail, o.offerRestart, o.reloadAfterMs]).toEqual([detail, restart, reload]);
  });
});

describe("the recovery screen", () => {
  let backend: FakeBackend;
  const status = (over: Record<string, unknown>) =>
    ok({ safe_mode_reason: "registry_locked", newest_backup: null, lock_holder: null, keychain: null, kept_copies: [], ...over });
  beforeEach(() => {
    backend = installFakeBackend();
  });

  it("names the program holding the file and checks again", async () => {
    backend
      .on("GET", "/system/recovery-status", status({ lock_holder: { program: "duckdb", pid: 4242 } }))
      .on("POST", "/system/recovery/recheck", ok({ resumed: false, safe_mode: true, reason: "registry_locked", integrity: { reason: "registry_locked" } }));
    renderWithProviders(<RecoveryGate />);
    expect(await screen.findByText("Another program has your data open")).toBeInTheDocument();
    expect(screen.getByText("The program holding the file is duckdb (process 4242).")).toBeInTheDocument();
    expect(screen.getByText(/^Close that program\./)).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Check again" }));
    expect(await screen.findByText("Still open in another program. Close it, then try again.")).toBeInTheDocument();
  });

  it("restores the newest snapshot of a damaged file and reloads", async () => {
    const reload = vi.spyOn(windowReload, "now").mockImplementation(() => {});
    backend
      .on(
        "GET",
        "/system/recovery-status",
        status({
          safe_mode_reason: "database_damaged",
          newest_backup: { name: "orven-20261214T120000Z.duckdb", created_at: "2026-12-14T12:00:00+00:00", size_bytes: 2_097_152 },
        }),
      )
      .on("POST", "/system/recovery/restore", ok({ applied: true, recovered: true, resumed: true }));
    renderWithProviders(<RecoveryGate />);
    expect(await screen.findByText("ORVEN can’t safely open your data")).toBeInTheDocument();
    expect(await screen.findByText(/Anything added or changed after 2026-12-14 12:00:00\+00:00 will be lost\./)).toBeInTheDocument();
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      await userEvent.click(screen.getByRole("button", { name: "Restore snapshot from 2026-12-14 12:00:00+00:00" }));
      expect(await screen.findByText(/^Your data is back\./)).toBeInTheDocument();
      expect(JSON.parse(String(backend.calls("POST", "/system/recovery/restore")[0].body))).toEqual({
        name: "orven-20261214T120000Z.duckdb",
      });
      await vi.advanceTimersByTimeAsync(1_300);
      expect(reload).toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
      vi.unstubAllGlobals();
    }
  });

  it.each([
    ["a failed reply", () => json({ success: false }, { status: 500 }), STATUS_FAILED_TEXT],
    ["no answer", () => Promise.reject(new TypeError("Failed to fetch")), ENGINE_UNREACHABLE_TEXT],
  ])("says so when the status cannot be read: %s", async (_, reply, text) => {
    backend.on("GET", "/system/recovery-status", reply);
    renderWithProviders(<RecoveryGate />);
    expect(await screen.findByText(text)).toBeInTheDocument();
  });
});
