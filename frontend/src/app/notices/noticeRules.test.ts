import { describe, expect, it } from "vitest";
import type { HealthData } from "../../shared/backend/healthData";
import type { QueueJob } from "../../shared/enrichment/EnrichmentContext";
import { queueJob } from "../../test/queueJob";
import {
  countAndTime,
  deepChipText,
  degradedKey,
  driftNotice,
  dropOutcome,
  needsReviewCount,
  offersRunNow,
  runsToAnnounce,
  supervisorToast,
  systemBanners,
  timeLeftText,
  usableDegraded,
  workState,
  type DeepRun,
  type DriftReport,
} from "./noticeRules";
import { EMPTY_PROGRESS } from "../../shared/enrichment/EnrichmentContext";
import { isInterrupted } from "../../shared/deepRuns/deepRunFeed";
import { HEALTHY } from "../../test/fakeApp";

const NONE = { degraded: null, walSetAside: null };
const keys = (h: Partial<HealthData>) => systemBanners({ ...HEALTHY, ...h }, [], NONE).map((b) => b.key);

describe("system banners", () => {
  it.each([
    ["a healthy database", {}, []],
    ["a small stall", { wal_stalled: { wal_bytes: 900, consecutive_failures: 2 } }, []],
    ["a stall of unknown size", { wal_stalled: { consecutive_failures: 1 } }, ["save-stall"]],
    ["a failed migration", { migration_ok: false }, ["migration"]],
    ["a lock that did not arm", { external_access_lockdown: { enabled: true, armed: false, error: "x", checked_at: null } }, ["lockdown"]],
    ["a lock that did not arm on a database that failed its check", { db_integrity: false, external_access_lockdown: { enabled: true, armed: false, error: null, checked_at: null } }, []],
    ["missing tables while the schema is busy", { schema: { busy: true, missing_core_tables: ["jobs"] } }, []],
    ["several at once, in order", { wal_constant_collision: { refused: 3, sampled: 5 }, migration_ok: false, wal_stalled: { wal_bytes: 5000, consecutive_failures: 1 } }, ["save-stall", "migration", "save-refusals"]],
  ])("%s", (_what, h, expected) => {
    expect(keys(h as Partial<HealthData>)).toEqual(expected);
  });

  it("names the pending size and the attempts of a stall", () => {
    const [big] = systemBanners({ ...HEALTHY, wal_stalled: { wal_bytes: 2_500_000, consecutive_failures: 3 } }, [], NONE);
    expect(big.body).toContain("ORVEN has tried 3 times to save 2.4 MB of pending changes");
    const [small] = systemBanners({ ...HEALTHY, wal_stalled: { wal_bytes: 20_480, consecutive_failures: 1 } }, [], NONE);
    expect(small.body).toContain("tried 1 time to save 20 KB of pending");
    const [unknown] = systemBanners({ ...HEALTHY, wal_stalled: { consecutive_failures: 1 } }, [], NONE);
    expect(unknown.body).toContain("to save pending changes");
  });

  it("words missing tables by their count and a failed migration with its step", () => {
    const [one] = systemBanners({ ...HEALTHY, schema: { missing_core_tables: ["jobs"] } }, [], NONE);
    expect(one.body).toContain("1 database table that is not there right now. Features that use it may");
    const [two] = systemBanners({ ...HEALTHY, schema: { missing_core_tables: ["jobs", "files"] } }, [], NONE);
    expect(two.body).toContain("2 database tables that are not there right now. Features that use them may");
    const [m] = systemBanners({ ...HEALTHY, migration_ok: false, migration_failed_step: "v6", migration_error: "disk" }, [], NONE);
    expect(m.body.endsWith("\nStep that failed: v6. Detail: disk")).toBe(true);
  });

  it("keeps a reduced-mode dismissal only for the same capability list", () => {
    const list = (...caps: string[]) => caps.map((c) => ({ capability: c, message: `${c} is off` }));
    expect(degradedKey(list("b", "a"))).toBe("a,b");
    const shown = (caps: string[]) => systemBanners(null, list(...caps), { degraded: "a,b", walSetAside: null }).length;
    expect(shown(["b", "a"])).toBe(0);
    expect(shown(["a", "b", "c"])).toBe(1);
    const [one] = systemBanners(null, list("a"), NONE);
    expect(one.title).toBe("One feature is running in a reduced mode.");
    expect(usableDegraded([{ capability: "a" }, { message: "m" }, { capability: "a", message: "m" }])).toHaveLength(1);
  });

  it("keeps a set-aside log dismissal only for the same size", () => {
    const h = { ...HEALTHY, wal_set_aside: { size_bytes: 4096 } };
    expect(systemBanners(h, [], { degraded: null, walSetAside: "4096" })).toHaveLength(0);
    expect(systemBanners(h, [], { degraded: null, walSetAside: "2048" })[0].body).toContain("(4.0 KB)");
  });
});

describe("drift verdicts", () => {
  const fmt = () => "1 May";
  const report = (r: Partial<DriftReport>): DriftReport => ({ checked_at: "t1", verdict: "moderate", summary: "Age moved.", ...r });
  it.each([
    ["no report", null, null, null],
    ["stable without unchecked outcomes", report({ verdict: "stable" }), null, null],
    ["stable with unchecked outcomes", report({ verdict: "stable", outcomes_unchecked: ["income", "age"] }), null, "warning:Drift monitoring could not cover every outcome: income, age. Checked 1 May."],
    ["moderate", report({}), null, "warning:Data drifted since your baseline. Age moved. Checked 1 May."],
    ["significant", report({ verdict: "significant" }), null, "danger:Data drifted since your baseline. Age moved. Checked 1 May."],
    ["dismissed for this check", report({}), "t1", null],
    ["dismissed for an earlier check", report({}), "t0", "warning:Data drifted since your baseline. Age moved. Checked 1 May."],
  ])("%s", (_what, r, dismissed, expected) => {
    const n = driftNotice(r, dismissed, fmt);
    expect(n ? `${n.tone}:${n.text}` : null).toBe(expected);
  });

  it("lists the columns that moved with the weight note", () => {
    const r = report({
      weight_column: "w",
      columns: [
        { column: "a", severity: "stable" },
        { column: "b", severity: "significant", psi: 0.3, weighted: true },
      ],
    });
    const n = driftNotice(r, null, fmt)!;
    expect(n.columns.map((c) => c.column)).toEqual(["b"]);
    expect(n.weightNote).toMatch(/^Weighted by w\./);
    const unweighted = driftNotice({ ...r, columns: [{ column: "b", severity: "moderate" }] }, null, fmt)!;
    expect(unweighted.weightNote).toBe("Declared weight variable w did not change any distribution shown below. Figures below are unweighted.");
  });
});

describe("background work", () => {
  it.each([
    [null, null],
    [0, "less than a minute left"],
    [59, "less than a minute left"],
    [60, "about 1 minute left"],
    [150, "about 3 minutes left"],
    [3599, "about 60 minutes left"],
    [3600, "about 1 hour left"],
    [7260, "about 2 hours 1 minute left"],
    [5400, "about 1 hour 30 minutes left"],
  ])("%s seconds read %s", (seconds, text) => {
    expect(timeLeftText(seconds)).toBe(text);
  });

  it("adds the count and time to the tooltip when known", () => {
    expect(countAndTime(EMPTY_PROGRESS)).toBe("");
    expect(countAndTime({ ...EMPTY_PROGRESS, total: 7, done: 3, eta_seconds: 130 })).toBe(" (3 of 7, about 2 minutes left)");
  });

  const job = (j: Partial<QueueJob>): QueueJob => queueJob({ job_id: Math.random().toString(), ...j });
  it.each([
    ["nothing", [], "none", false],
    ["another project's failure", [job({ status: "error", project_id: "p2" })], "none", false],
    ["a running job", [job({ status: "running" }), job({ status: "error" })], "running", true],
    ["pack-blocked jobs needing a model", [job({ pack_blocked: true, model_wait_no_download: true })], "pack:model", false],
    ["pack-blocked jobs, one with a download under way", [job({ pack_blocked: true, model_wait_no_download: true }), job({ pack_blocked: true })], "pack", false],
    ["pending without a reason", [job({}), job({ pack_blocked: true })], "pending", true],
    ["pending on the engine", [job({ pending_reason: "engine_unreachable" })], "pending", true],
    ["pending on a turned-off file", [job({ pending_reason: "dataset_disabled" })], "pending", false],
    ["a failure of no project", [job({ status: "error", project_id: "", error: "boom" })], "failed:boom", false],
    ["all done", [job({ status: "complete" })], "complete", false],
  ])("%s", (_what, jobs, expected, runNow) => {
    const s = workState(jobs, "p1");
    const text = s.kind === "pack" ? (s.needsModel ? "pack:model" : "pack") : s.kind === "failed" ? `failed:${s.firstError}` : s.kind;
    expect(text).toBe(expected);
    expect(offersRunNow(jobs, "p1")).toBe(runNow);
  });
});

describe("Deep Analysis announcements", () => {
  const run = (id: string, status: string, project: string | null = "p1"): DeepRun => ({ run_id: id, status, project_id: project });
  it.each([
    ["the first list, with a finished run", null, [run("a", "complete")], []],
    ["a run that finished", [run("a", "running")], [run("a", "complete")], ["p1::a"]],
    ["a paused run that failed", [run("a", "paused")], [run("a", "error")], ["p1::a"]],
    ["a run finished before and still finished", [run("a", "complete")], [run("a", "complete")], []],
    ["a run first seen finished", [run("a", "running")], [run("a", "running"), run("b", "complete")], []],
    ["the same run id in another project", [run("a", "running", "p2")], [run("a", "complete", "p1")], []],
    ["a run without a project", [run("a", "running", null)], [run("a", "complete", null)], ["__unscoped__::a"]],
  ])("%s", (_what, before, after, expected) => {
    expect(runsToAnnounce(before, after).map((r) => `${r.project_id ?? "__unscoped__"}::${r.run_id}`)).toEqual(expected);
  });
});

describe("engine supervisor reports", () => {
  it.each([
    ["the same id as last announced", { id: 7, action: "restarted" }, "7", null],
    ["a restart seen at first observation", { id: 8, action: "restarted", first_observation: true }, "7", "silent"],
    ["a restart", { id: 8, action: "restarted" }, "7", "success:Ollama stopped and ORVEN restarted it automatically."],
    ["a foreign engine", { id: 9, action: "foreign" }, null, "error:Another Ollama is using the AI engine’s port."],
    ["a crash loop with its own words", { id: 9, action: "crash_loop", message: "Stopped." }, null, "error:Stopped."],
    ["no id", { action: "foreign" }, null, null],
  ])("%s", (_what, report, lastId, expected) => {
    const r = supervisorToast(report, lastId);
    const text = r === null ? null : r.toast === null ? "silent" : `${r.toast.variant}:${r.toast.message}`;
    expect(text).toBe(expected);
  });
});

describe("window drops", () => {
  const file = (name: string) => new File(["x"], name);
  const supported = (n: string) => /\.(csv|xlsx)$/.test(n);
  const unsupported = (names: string[]) => `cannot read ${names.join("+")}`;
  it.each([
    ["without a project", [file("a.csv")], false, "blocked:Open or create a project first: every dataset is filed inside one."],
    ["a PDF only", [file("report.pdf")], true, "noop:cannot read report.pdf"],
    ["a PDF and a CSV", [file("report.pdf"), file("a.csv")], true, "ok:a.csv"],
    ["two spreadsheets", [file("a.csv"), file("b.xlsx")], true, "ok:a.csv,b.xlsx"],
  ])("%s", (_what, files, hasProject, expected) => {
    const o = dropOutcome(files, hasProject, supported, unsupported);
    expect(o.result === "ok" ? `ok:${o.files.map((f) => f.name).join(",")}` : `${o.result}:${o.message}`).toBe(expected);
  });
});

describe("category mappings that need review", () => {
  it("counts ordinal or many-valued mappings, never binary ones or two-valued lists", () => {
    expect(
      needsReviewCount([
        { needs_review: true, encoding_type: "ordinal" },
        { needs_review: true, encoding_type: "binary" },
        { needs_review: true, mapping: [{ encoded_value: 1 }, { encoded_value: 2 }] },
        { needs_review: true, mapping: [{ encoded_value: 1 }, { encoded_value: 2 }, { encoded_value: 3 }] },
        { needs_review: false, encoding_type: "ordinal" },
      ]),
    ).toBe(2);
  });
});

describe("the Deep Analysis chip", () => {
  it.each<[string, number | null, string | null, string]>([
    ["running", 42, "Tuning models", "Tuning models · 42%"],
    ["running", null, null, "Deep Analysis running…"],
    ["paused", 3, null, "Paused at 3%"],
    ["interrupted", 3, "Tuning models", "Interrupted at 3%"],
    ["interrupted", null, null, "Interrupted"],
  ])("%s at %s (%s) reads %s", (status, percent, stage, text) => {
    expect(deepChipText(status, percent, stage)).toBe(text);
  });

  it.each<[string, boolean | undefined, boolean]>([
    ["running", false, true],
    ["running", true, false],
    ["running", undefined, false],
    ["paused", false, false],
  ])("a %s run with worker_alive %s is interrupted: %s", (status, alive, interrupted) => {
    expect(isInterrupted({ status, worker_alive: alive })).toBe(interrupted);
  });
});
