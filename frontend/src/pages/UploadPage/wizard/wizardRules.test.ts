import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend, json, ok } from "../../../test/fakeBackend";
import { groupAlerts, qualityNotice } from "../result/qualityReport";
import { withTypeOverride, defaultConfig } from "./config";
import { columnLetters, conflictLine, duplicateHeaders, fillUnnamed } from "./headers";
import { importPercent, importStageText, searchEstimate } from "./importProgress";
import { groupTypeWarnings, isLargeFile, typeSummary } from "./preview";
import { normalisedColumnName, rolesConfirmed, saveRoles } from "./roleSave";
import { rolesFromSuggestions } from "./roles";
import { selectAllSheets } from "./sheets";
import { importRemainingSheets } from "./remainingSheets";

describe("header names", () => {
  it.each([
    [0, "A"],
    [25, "Z"],
    [26, "AA"],
    [27, "AB"],
    [701, "ZZ"],
    [702, "AAA"],
  ])("column %i is %s", (i, letters) => expect(columnLetters(i)).toBe(letters));

  it("blocks a header with two columns named x, naming columns B and D", () => {
    const conflicts = duplicateHeaders(fillUnnamed(["id", "x", "y", "x"]));
    expect(conflicts.map(conflictLine)).toEqual(['Columns B, D → all named "x"']);
  });

  it("fills unnamed columns from the left, which can make a duplicate", () => {
    expect(fillUnnamed(["__UNNAMED__0", "Academic", "__UNNAMED__2", "Sport"])).toEqual(["__UNNAMED__0", "Academic", "Academic", "Sport"]);
    expect(duplicateHeaders(["Academic_GPA", "Academic_Rank", "Sport_Team"])).toEqual([]);
  });
});

describe("the preview's lines", () => {
  it.each([
    [30 * 1024 * 1024, 20_000, true],
    [2 * 1024 * 1024, 150_000, true],
    [26_214_400, 100_000, false],
  ])("a file of %i bytes and %i rows is large: %s", (bytes, rows, large) => expect(isLargeFile(bytes, rows)).toBe(large));

  it("counts types by their storage names", () => {
    expect(typeSummary([{ name: "a", dtype: "BIGINT" }, { name: "b", dtype: "DECIMAL(9,2)" }, { name: "c", dtype: "VARCHAR" }, { name: "d", dtype: "TIMESTAMP" }, { name: "e", dtype: "BOOLEAN" }])).toBe(
      "2 numeric · 1 text · 1 date · 1 boolean",
    );
  });

  it("groups type warnings under their headings in order", () => {
    const groups = groupTypeWarnings([
      { column: "d", level: "unchecked", message: "u" },
      { column: "a", level: "read_as", ambiguous: true, message: "assumed" },
      { column: "b", message: "stays text" },
      { column: "c", level: "read_as", chosen: true, message: "chosen" },
      { column: "e", level: "read_as", ambiguous: false, message: "clear" },
    ]);
    expect(groups.map((g) => [g.heading, g.messages])).toEqual([
      ["Some columns will stay as text.", ["stays text"]],
      ["Dates read in the order you chose.", ["chosen"]],
      ["How some dates were read.", ["clear"]],
      ["Some dates were read in an assumed order.", ["assumed"]],
      ["Some Date choices could not be checked here.", ["u"]],
    ]);
  });

  it("removes a column's entry when its type goes back to Auto", () => {
    const c = withTypeOverride(defaultConfig(), "a", { type: "float", decimal: "," });
    expect(c.type_overrides).toEqual({ a: { type: "float", decimal: "," } });
    expect(withTypeOverride(c, "a", "").type_overrides).toBeUndefined();
  });
});

describe("the import's progress", () => {
  it.each([
    [0, 20],
    [50, 55],
    [100, 90],
  ])("job at %i%% shows %i%%", (p, shown) => expect(importPercent(p)).toBe(shown));

  it("maps job messages to the wizard's words", () => {
    expect(importStageText("Ingesting rows")).toBe("Reading your data...");
    expect(importStageText("Scanning columns")).toBe("Scanning for quality issues...");
    expect(importStageText("Import complete")).toBe("Finalising...");
    expect(importStageText("Something else")).toBeNull();
  });

  it.each<[number | null, number | null, string]>([
    [200, null, "Preparing 200 rows for search: about 37 seconds"],
    [10_000, 500, "Preparing a 500-row sample for search: about 2 minutes"],
    [10_000, 2_000, "Preparing a 2,000-row sample for search: about 5 minutes"],
    [null, 500, "Indexing your data for search: this can take a minute for large files"],
  ])("%s rows with limit %s: %s", (rows, limit, text) => expect(searchEstimate(rows, limit)).toBe(text));
});

describe("saving roles", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("normalises names as the backend stores them", () => {
    expect(normalisedColumnName("Ｑ1. Age (years)")).toBe("q1_age_years");
  });

  it("accepts a stored name that is the normalised one with a de-duplication suffix", () => {
    expect(rolesConfirmed({ "Age (years)": "outcome" }, [{ column_name: "age_years_2", classification: "outcome" }])).toBe(true);
    expect(rolesConfirmed({ "Age (years)": "outcome" }, [{ column_name: "age_years", classification: "collected" }])).toBe(false);
  });

  it("reports no problem when the save errs but the re-read shows every role", async () => {
    const backend = installFakeBackend()
      .on("POST", "/janitor/columns/batch", json({ detail: "busy" }, { status: 500 }))
      .on("GET", "/janitor/columns", ok({ columns: [{ column_name: "id", classification: "identifier" }] }));
    expect(await saveRoles({ datasetName: "s", projectId: "p1" }, { id: "identifier" }, { verifyGapMs: 0 })).toBe(true);
    expect(backend.calls("GET", "/janitor/columns?dataset_name=s&project_id=p1")).toHaveLength(1);
  });

  it("fails after two re-reads that do not confirm", async () => {
    const backend = installFakeBackend()
      .on("POST", "/janitor/columns/batch", json({ detail: "busy" }, { status: 500 }))
      .on("GET", "/janitor/columns", ok({ columns: [] }));
    expect(await saveRoles({ datasetName: "s", projectId: null }, { id: "identifier" }, { verifyGapMs: 0 })).toBe(false);
    expect(backend.requests.filter((r) => r.path.startsWith("/janitor/columns?"))).toHaveLength(2);
  });

  it("pre-fills roles from suggestions, unknown ones as collected", () => {
    const roles = rolesFromSuggestions(["id", "y", "q1", "odd"], { id: "identifier", y: "outcome", q1: "collected", odd: "weird" });
    expect(roles.identifier).toEqual(["id"]);
    expect(roles.outcomes).toEqual(["y"]);
    expect(roles.collected).toEqual(["q1", "odd"]);
  });
});

describe("sheets and alerts", () => {
  it("select all leaves out notes pages and what cannot be imported", () => {
    expect(
      selectAllSheets([
        { name: "Data", status: "data", likely_data: true },
        { name: "Notes", status: "data", likely_data: false, hidden: true },
        { name: "Header", status: "header_only" },
        { name: "More", status: "data" },
      ]),
    ).toEqual(["Data", "More"]);
  });

  it("merges alerts of one check and orders errors first", () => {
    const alerts = [
      { check: "range", severity: "info" as const, message: "r" },
      ...["a", "b", "c", "d", "e", "f"].map((c) => ({ check: "nan_text", column: c, severity: "warning" as const, message: `${c} has text`, nan_text_cells: 2 })),
      { check: "dupe", severity: "error" as const, message: "dupes" },
    ];
    const grouped = groupAlerts(alerts);
    expect(grouped.map((a) => a.check)).toEqual(["dupe", "nan_text", "range"]);
    expect(grouped[1].message).toBe("a has text b has text c has text d has text (+2 more column(s) with the same issue)");
    expect(qualityNotice(alerts)).toBe("a has text");
  });
});

describe("importing the remaining sheets", () => {
  afterEach(() => vi.unstubAllGlobals());
  const started = (id: string) => () => new Response(JSON.stringify({ success: true, data: {}, job_id: id }), { headers: { "content-type": "application/json" } });

  it("imports each sheet with the settings but without roles, and lists a paused one", async () => {
    const backend = installFakeBackend()
      .on("POST", "/janitor/upload", (_r, i) => started(`s${i}`)())
      .on("GET", "/jobs/s0", ok({ kind: "upload", status: "complete", result: { dataset_name: "w - B" } }))
      .on("GET", "/jobs/s1", ok({ kind: "upload", status: "schema_mismatch", data: {} }));
    const file = new File(["x"], "w.xlsx");
    const out = await importRemainingSheets(["B", "C"], { file, wizardConfig: { headerRows: 2, classifications: { identifier: ["id"] } }, headerRows: 2 }, () => {});
    expect(out.imported.map((i) => i.sheet)).toEqual(["B"]);
    expect(out.failures).toEqual([{ sheet: "C", error: "This sheet’s columns differ from an existing dataset of the same name: import it on its own to review." }]);
    const sent = backend.calls("POST", "/janitor/upload").map((r) => {
      const f = r.body as FormData;
      return [f.get("sheet"), JSON.parse(String(f.get("wizard_config")))];
    });
    expect(sent).toEqual([
      ["B", { headerRows: 2, sheet: "B" }],
      ["C", { headerRows: 2, sheet: "C" }],
    ]);
  });

  it("cancels the sheet under way when the wizard closes", async () => {
    const backend = installFakeBackend()
      .on("POST", "/janitor/upload", started("s0"))
      .on("GET", "/jobs/s0", ok({ kind: "upload", status: "running", progress: 5 }))
      .on("POST", "/janitor/upload/cancel/s0", ok({}));
    const ctl = new AbortController();
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const run = importRemainingSheets(["B", "C"], { file: new File(["x"], "w.xlsx") }, () => {}, ctl.signal);
    await vi.waitFor(() => expect(backend.calls("GET", "/jobs/s0").length).toBeGreaterThan(0));
    ctl.abort();
    // The abort is seen when the pause before the next read ends: that pause passes at once.
    await vi.advanceTimersByTimeAsync(1_500);
    const out = await run;
    expect(out.imported).toEqual([]);
    await vi.waitFor(() => expect(backend.calls("POST", "/janitor/upload/cancel/s0")).toHaveLength(1));
    expect(backend.calls("POST", "/janitor/upload")).toHaveLength(1);
  });
});
