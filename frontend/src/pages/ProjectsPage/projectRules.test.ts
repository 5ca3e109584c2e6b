import { describe, expect, it } from "vitest";
import { typedNameMatches } from "../../shared/overlay/cleanupReport";
import { greeting } from "../../shared/project/greeting";
import { projectNameFromFile } from "../../shared/project/projectNameFromFile";
import type { ProjectRecord } from "../../shared/project/projectKeys";
import { channelOutcome, parseCommand } from "./commands";
import { digestLine, sameDigest, withheldText, type Digest } from "./digest";
import { duplicateDoneText, menuPlacement, relativeDay, sizeText, sortProjects } from "./projectRules";
import { countNewer } from "./sinceLastVisit";

const p = (id: string, name: string, updated: string, datasets = 0): ProjectRecord => ({
  id,
  name,
  updated_at: updated,
  dataset_count: datasets,
});

describe("ordering", () => {
  const list = [
    p("a", "Beta", "2026-01-01T10:00:00Z", 5),
    p("b", "alpha", "2026-03-01T10:00:00Z", 1),
    p("c", "Gamma", "2026-02-01T10:00:00+00:00", 9),
  ];
  it.each([
    ["recent", [], ["b", "c", "a"]],
    ["name", [], ["b", "a", "c"]],
    ["datasets", [], ["c", "a", "b"]],
    ["recent", ["a"], ["a", "b", "c"]],
    ["name", ["c"], ["c", "b", "a"]],
    ["datasets", ["b", "a"], ["a", "b", "c"]],
  ] as const)("by %s with pins %j", (order, pins, ids) => {
    expect(sortProjects(list, [...pins], order).map((x) => x.id)).toEqual(ids);
  });

  it("compares times as instants, whatever their offset", () => {
    const mixed = [p("utc", "x", "2026-01-01T10:00:00.500Z"), p("plus", "y", "2026-01-01T11:00:00.000001+01:30")];
    // 11:00+01:30 is 09:30 UTC: older than the first.
    expect(sortProjects(mixed, [], "recent").map((x) => x.id)).toEqual(["utc", "plus"]);
  });
});

describe("greeting", () => {
  // 14 Dec 2026 is a Monday; 18 Dec a Friday; 19 Dec a Saturday.
  it.each([
    ["2026-12-14T23:00", null, "Burning the midnight oil."],
    ["2026-12-14T22:00", null, "It's getting late."],
    ["2026-12-14T00:30", null, "Working late?"],
    ["2026-12-14T03:10", "Ada Lovelace", "Working late, Ada?"],
    ["2026-12-14T05:00", null, "Morning."],
    ["2026-12-14T06:00", null, "You're up early."],
    ["2026-12-14T07:59", "Sam", "Early start, Sam."],
    ["2026-12-14T09:00", null, "Good morning."],
    ["2026-12-18T09:00", "Kim", "Happy Friday, Kim."],
    ["2026-12-19T13:00", null, "Enjoy your weekend."],
    ["2026-12-18T13:00", null, "Good afternoon."],
    ["2026-12-14T18:00", "  ", "Good evening."],
    ["2026-12-18T21:59", null, "Happy Friday."],
    ["2026-12-20T20:00", null, "Enjoy your weekend."],
  ])("%s for %s", (local, name, text) => {
    expect(greeting(new Date(local), name)).toBe(text);
  });
});

describe("card facts", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1024 * 1024 - 1, "1023 KB"],
    [1024 * 1024, "1.0 MB"],
    [5.25 * 1024 * 1024, "5.3 MB"],
  ])("%i bytes read %s", (n, text) => {
    expect(sizeText(n)).toBe(text);
  });

  it.each([
    ["2026-12-14T00:01:00", "today"],
    ["2026-12-13T23:59:00", "yesterday"],
    ["2026-12-11T12:00:00", "3 days ago"],
    ["2026-11-30T12:00:00", "2 weeks ago"],
  ])("changed %s reads %s", (iso, text) => {
    expect(relativeDay(iso, new Date("2026-12-14T09:00:00"))).toBe(text);
  });
});

describe("project menu placement", () => {
  const button = { left: 300, right: 332, top: 100, bottom: 128 };
  it("opens under the button with right edges aligned", () => {
    expect(menuPlacement(button, 800)).toEqual({ left: 332 - 176, top: 134 });
  });
  it("keeps 8 px from the left window edge", () => {
    expect(menuPlacement({ ...button, left: 10, right: 40 }, 800).left).toBe(8);
  });
  it("opens above when a tall menu would reach the bottom", () => {
    // 128 + 6 + 240 = 374 > 380 - 8
    expect(menuPlacement(button, 380)).toEqual({ left: 156, bottom: 380 - 100 + 6 });
    expect(menuPlacement(button, 382)).toEqual({ left: 156, top: 134 });
  });
});

describe("typed delete confirmation", () => {
  it.each([
    ["data - 2024", "Data – 2024", true],
    ["  DATA  —  2024 ", "Data – 2024", true],
    ["data 2024", "Data – 2024", false],
    ["", "", false],
  ])("%j against %j: %s", (typed, name, ok) => {
    expect(typedNameMatches(typed, name)).toBe(ok);
  });
});

describe("search box commands", () => {
  it.each([
    ["/ENABLE-TESTER-MODE ", { kind: "channel", channel: "test" }],
    ["  /disable-tester-mode", { kind: "channel", channel: "stable" }],
    ["/foo", { kind: "unknown", text: "/foo" }],
    ["/", null],
    ["survey income", null],
  ])("%j", (text, expected) => {
    const c = parseCommand(text);
    expect(c === null ? null : c.kind === "channel" ? { kind: c.kind, channel: c.channel } : c).toEqual(expected);
  });

  it("confirms only when the shell answers the wanted channel", () => {
    expect(channelOutcome("test", "test", "ON")).toEqual({ ok: true, text: "ON" });
    expect(channelOutcome("test", "stable", "ON")).toEqual({ ok: false, text: 'Update channel is "stable": expected "test".' });
  });
});

describe("activity digest", () => {
  const base: Digest = {
    has_baseline: true,
    ack_now: false,
    is_empty: false,
    generated_at: "2026-12-14T10:00:00+00:00",
    insights_withheld: 0,
    items: [{ kind: "insight", at: "2026-12-14T09:00:00+00:00", detail: "Age predicts income" }],
  };
  it("two digests that differ only in when they were made are the same", () => {
    expect(sameDigest(base, { ...base, generated_at: "2026-12-14T10:01:00+00:00" })).toBe(true);
    expect(sameDigest(base, { ...base, insights_withheld: 1 })).toBe(false);
    expect(sameDigest(base, { ...base, items: [] })).toBe(false);
  });

  it.each([
    [{ kind: "insight", dataset_name: "sales_2024" }, "New insight", "found in Sales 2024"],
    [{ kind: "job", detail: "data_health_precompute", dataset_display: "Sales", repeats: 3 }, "Analysis finished", "Checking data health on Sales (3 runs)"],
    [{ kind: "job", repeats: 1 }, "Analysis finished", "Background task on a dataset"],
    [{ kind: "accuracy", detail: "auc", from_score: 0.81234, to_score: 0.81239, within_noise: true, dataset_display: "S" }, "AUC moved 0.8123 → 0.8124 (within normal variation)", "S"],
    [{ kind: "watch", detail: "model_accuracy", from_score: 0.9, to_score: 0.7, dataset_display: "S", target_column: "churn_flag" }, "Accuracy dropped 0.9 → 0.7", "S predicting Churn Flag, you are watching this"],
    [{ kind: "watch", from_score: 91, to_score: 70.456, dataset_display: "S" }, "S's data health dropped 91 → 70.5", "you are watching this dataset"],
    [{ kind: "health", from_score: 80, to_score: 60, dataset_display: "S" }, "S's data health dropped 80 → 60", null],
    [{ kind: "journal", detail: "Renamed the dataset to Sales", dataset_display: "S" }, "Activity", "Renamed the dataset to Sales"],
    [{ kind: "journal", dataset_display: "S" }, "Activity", "S"],
    [{ kind: "dataset_edit", dataset_display: "S" }, "Activity", "S"],
  ])("%j", (item, lead, body) => {
    expect(digestLine({ at: "", ...item })).toEqual({ lead, body });
  });

  it("counts withheld insights in words", () => {
    expect(withheldText(1)).toBe("1 new insight is not shown because it rests on too few individuals for this data agreement.");
    expect(withheldText(2)).toBe("2 new insights are not shown because they rest on too few individuals for this data agreement.");
  });
});

describe("since the last visit", () => {
  it("compares the page's and the backend's time forms as instants", () => {
    // As texts, "…10:00:00.000001+00:00" sorts before "…10:00:00.500Z" though it is earlier only by the text.
    const since = "2026-12-14T10:00:00.500Z";
    const insights = [
      { verified_at: "2026-12-14T10:00:00.400000+00:00" },
      { verified_at: "2026-12-14T10:00:00.600000+00:00" },
      { verified_at: "2026-12-14T11:00:00+01:00" },
      { verified_at: null },
    ];
    expect(countNewer(insights, since)).toBe(1);
  });
});

describe("names from files", () => {
  it.each([
    ["2023_sales-report final.xlsx", "2023 sales report final"],
    ["C:\\Users\\me\\Data\\__clinic--visits__.csv", "clinic visits"],
    ["/home/me/notes.tar.gz", "notes.tar"],
    ["___.csv", "My data"],
    [`${"a".repeat(79)}_b.csv`, "a".repeat(79)],
    [`${"x".repeat(90)}.csv`, "x".repeat(80)],
  ])("%s becomes %j", (file, name) => {
    expect(projectNameFromFile(file)).toBe(name);
  });
});

describe("duplicate toast", () => {
  it.each([
    [[], 'Duplicated "Survey".', false],
    [["Wave 1"], 'Duplicated "Survey", but Wave 1\'s data could not be restored.', true],
    [["a", "b"], 'Duplicated "Survey", but 2 datasets\' data could not be restored.', true],
  ])("%j", (missing, text, warning) => {
    expect(duplicateDoneText("Survey", missing)).toEqual({ text, warning });
  });
});
