import { describe, expect, it } from "vitest";
import {
  activityDestination,
  activityTime,
  clampRetention,
  datasetNames,
  deleteDataText,
  diskAdvice,
  diskNote,
  erasePlanSentence,
  fileRecordsRemovedText,
  leftoverConfirmText,
  leftoverFoundText,
  leftoverLines,
  outcomeTone,
  purgeOutcomeText,
  recordSummary,
  remainingAfterPurge,
  sizeText,
  type LeftoverCheck,
} from "./privacyTexts";

describe("network activity rows", () => {
  it.each([
    [{ destination: "ORVEN_ENGINE_SOURCE" }, "Configured server"],
    [{ destination: "A1_B" }, "Configured server"],
    [{ destination: "ORVEN" }, "ORVEN"],
    [{ destination: "orven_engine_source" }, "orven_engine_source"],
    [{ destination: "ORVEN_" }, "ORVEN_"],
    [{ destination: "downloads.example.org" }, "downloads.example.org"],
    [{ destination: "ORVEN_ENGINE_SOURCE", destination_label: "Download of the engine" }, "Download of the engine"],
  ])("%o shows as %s", (e, shown) => expect(activityDestination(e)).toBe(shown));

  it("writes the local time with a two-digit 24-hour clock and keeps an unreadable time", () => {
    const at = new Date(2026, 2, 5, 7, 4);
    expect(activityTime(at.toISOString())).toBe("5 Mar, 07:04");
    expect(activityTime("yesterday-ish")).toBe("yesterday-ish");
  });

  it.each([
    ["ok", "success"],
    ["cancelled", "muted"],
    ["failed", "danger"],
    ["refused_offline", "danger"],
    [null, "danger"],
  ] as const)("outcome %s has the %s tone", (o, tone) => expect(outcomeTone(o)).toBe(tone));
});

describe("values and sizes", () => {
  it.each([
    [3, 7],
    [400, 365],
    [30, 30],
    ["45", 45],
    ["abc", 90],
    ["", 90],
    [12.6, 13],
  ])("retention %s becomes %s", (typed, kept) => expect(clampRetention(typed)).toBe(kept));

  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1048576, "1.0 MB"],
    [1073741824, "1.00 GB"],
    [1610612736, "1.50 GB"],
  ])("%s bytes read %s", (b, text) => expect(sizeText(b)).toBe(text));
});

describe("delete my collected data", () => {
  const noServer = "No telemetry server is configured; no event left this computer.";
  const reply = (removed: number, server_deletion = false) => ({
    local_removed: removed,
    queue_cleared: removed,
    transmitted_cleared: 0,
    server_deletion,
    server_reason: noServer,
  });
  it.each([
    [reply(1), `Done: 1 usage event removed from this computer. No server deletion was asked for: ${noServer}`],
    [reply(4), `Done: 4 usage events removed from this computer. No server deletion was asked for: ${noServer}`],
    [reply(0), `Done: no usage events were kept on this computer. No server deletion was asked for: ${noServer}`],
    [reply(2, true), "Done: 2 usage events removed from this computer. Our server was asked to delete its copy too."],
  ])("%o", (body, text) => expect(deleteDataText(body)).toBe(text));
});

describe("disk advice per system", () => {
  it.each([
    ["macos", "enable FileVault (macOS) so the files are unreadable if the machine is lost or stolen: System Settings → Privacy & Security → FileVault."],
    ["linux", "enable LUKS / full-disk encryption (Linux) so the files are unreadable if the machine is lost or stolen: your distribution’s disk-encryption settings."],
    ["other", "enable full-disk encryption (BitLocker / FileVault / LUKS) so the files are unreadable if the machine is lost or stolen: your operating system’s security settings."],
  ] as const)("%s", (os, tail) => expect(diskAdvice(os)).toBe(`For sensitive or regulated data, ${tail}`));
});

describe("record and erase sentences", () => {
  it("summarises the generated record with singular and plural destinations", () => {
    expect(recordSummary({ destinations: [1], telemetry_enabled: false, offline_mode_enabled: true })).toBe(
      "Generated. Lists 1 known destination (telemetry is off for this install). ORVEN is not airgapped: offline mode was ON when this was generated.",
    );
    expect(recordSummary({ destinations: [1, 2], telemetry_enabled: true, offline_mode_enabled: false })).toMatch(/^Generated\. Lists 2 known destinations \(telemetry is on/);
  });

  it.each([
    [{ table_counts: { projects: 2, datasets: 0, "chat turns": 5 }, total_bytes: 1572864 }, "This will delete 2 projects, 5 chat turns, about 1.5 MB."],
    [{ table_counts: { projects: 0 }, total_bytes: 0 }, "This will delete no research data, about 0.0 MB."],
  ])("plan %o", (plan, text) => expect(erasePlanSentence(plan)).toBe(text));
});

const check = (over: Partial<LeftoverCheck> = {}): LeftoverCheck => ({
  orphaned_rows: { watches: 2, insights: 1 },
  datasets: [
    { dataset_name: "Survey", dataset_id: "d1" },
    { dataset_name: null, dataset_id: "0123456789abcdef" },
    { dataset_name: "Clinic", dataset_id: "d3" },
  ],
  disk: {
    readable: true,
    blocked: null,
    total_count: 2,
    total_bytes: 2048,
    skipped_recent: 0,
    source_copies: { count: 1, bytes: 1024 },
    staged_uploads: { count: 1, bytes: 1024 },
  },
  ...over,
});

describe("leftover data", () => {
  it.each([
    [[{ dataset_name: "A", dataset_id: "1" }], "A"],
    [[{ dataset_name: "A", dataset_id: "1" }, { dataset_name: "B", dataset_id: "2" }], "A and B"],
    [[{ dataset_name: "", dataset_id: "abcdefghijk" }], "a dataset (id abcdefgh)"],
  ])("names %o as %s", (ds, text) => expect(datasetNames(ds)).toBe(text));

  it("lists rows and disk kinds, and asks with counts and sizes", () => {
    const c = check();
    expect(leftoverFoundText(c)).toBe("Found 3 rows of leftover data from Survey, a dataset (id 01234567), and Clinic.");
    expect(leftoverLines(c)).toEqual(["2 rows in watches", "1 row in insights", "1 uploaded copy (1.0 KB)", "1 leftover upload copy (1.0 KB)"]);
    expect(leftoverConfirmText(c)).toBe(
      "This permanently removes 3 rows of leftover analysis results and metadata from Survey, a dataset (id 01234567), and Clinic, plus 2 saved copies on disk (2.0 KB), which you already deleted. This cannot be undone.",
    );
  });

  it("does not count a blocked or unreadable disk part, and says why", () => {
    const blocked = check({ disk: { ...check().disk, blocked: "empty_registry" } });
    expect(leftoverLines(blocked)).toEqual(["2 rows in watches", "1 row in insights"]);
    expect(diskNote(blocked)).toBe(
      "Cleanup of saved copies is paused because ORVEN sees no datasets at all, which can happen after a recovery, so it cannot tell which saved copies are leftovers. Nothing was removed.",
    );
    expect(diskNote(check({ disk: { ...check().disk, blocked: "something_new" } }))).toBe(
      "Cleanup of saved copies is paused because ORVEN could not confirm it is safe. Nothing was removed.",
    );
    expect(diskNote(check({ disk: { readable: false } }))).toMatch(/^Could not check the files on disk/);
    expect(diskNote(check({ disk: { ...check().disk, skipped_recent: 1 } }))).toBe("1 item was too new to check, try again in a few minutes.");
    expect(diskNote(check({ disk: { ...check().disk, skipped_recent: 3 } }))).toBe("3 items were too new to check, try again in a few minutes.");
    expect(diskNote(check())).toBeNull();
  });

  it("calls a purge complete only when nothing is left", () => {
    const found = check();
    const clean = check({ orphaned_rows: {}, disk: { ...check().disk, total_count: 0 } });
    expect(remainingAfterPurge(found, { watches: 2, insights: 1 }, clean)).toEqual([]);
    expect(purgeOutcomeText([])).toBe("Removed. The leftover data found is gone.");
    const left = remainingAfterPurge(found, { watches: 2 }, check({ orphaned_rows: {} }));
    expect(left).toEqual(["insights", "files on disk"]);
    expect(purgeOutcomeText(left)).toBe(
      "Partially removed. insights, files on disk could not be cleaned up this time; ORVEN is not calling this complete. Try again, or contact support if it keeps happening.",
    );
  });

  it.each([
    [1, 0, "Removed 1 file record."],
    [3, 2, "Removed 3 file records, but 2 file records could not be cleaned up this time."],
  ])("file records %s removed, %s left", (p, l, text) => expect(fileRecordsRemovedText(p, l)).toBe(text));
});
