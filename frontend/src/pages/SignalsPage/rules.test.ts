import { describe, expect, it } from "vitest";
import type { SignalFinding } from "../../shared/signals";
import { SNOOZE_MS, effectiveDepth, showChipStrip, visibleFindings } from "./groupsModel";
import { boxWidth, cutLabel, defaultThreshold, focusReason, hitTest, mapReason, mapView, statusLine, type NetEdge, type NetNode } from "./mapRules";
import { pairNumbers, pairTitle } from "./pairText";

const edge = (a: string, b: string, effect: number, over: Partial<NetEdge> = {}): NetEdge => ({ col_a: a, col_b: b, effect, measure: "r", significant: true, ...over });
const nodes = (k: number): NetNode[] => Array.from({ length: k }, (_, i) => ({ column: `c${i}` }));

describe("depth", () => {
  it.each([
    [null, 4, 25_000, 10, 3],
    [4, null, 25_000, 10, 3],
    [4, null, 20_000, 40, 4],
    [4, null, 20_000, 41, 3],
    [null, 2, 100, 5, 2],
    [null, null, 100, 5, 3],
  ])("picked %s, result %s, %s rows and %s columns give depth %s", (picked, result, rows, cols, depth) => {
    expect(effectiveDepth(picked, result, rows, cols)).toBe(depth);
  });
});

describe("visible findings", () => {
  const f = (id: string, target: string, severity: number, group_size: number) =>
    ({ id, target, severity, group_size, conditions: [], population_size: 1000 }) as unknown as SignalFinding;
  const all = [f("a", "y", 0.2, 300), f("b", "y", 0.9, 50), f("c", "z", 0.5, 100)];

  it("hides dismissed ones and snoozed ones until the snooze ends", () => {
    const now = 1_000_000;
    const snoozed = { b: now + SNOOZE_MS };
    expect(visibleFindings(all, { dismissed: ["c"], snoozed, outcome: "", sort: "severity", now }).map((x) => x.id)).toEqual(["a"]);
    expect(visibleFindings(all, { dismissed: ["c"], snoozed, outcome: "", sort: "severity", now: now + SNOOZE_MS + 1 }).map((x) => x.id)).toEqual(["b", "a"]);
  });

  it("filters by outcome and sorts by size", () => {
    expect(visibleFindings(all, { dismissed: [], snoozed: {}, outcome: "y", sort: "size" }).map((x) => x.id)).toEqual(["a", "b"]);
  });

  it("shows the chip strip unless one target has fewer than 6 groups", () => {
    expect(showChipStrip([all[0], all[1]], 2)).toBe(false);
    expect(showChipStrip([all[0], all[1]], 6)).toBe(true);
    expect(showChipStrip(all, 2)).toBe(true);
    expect(showChipStrip(all, 1)).toBe(false);
  });
});

describe("the map's threshold and focus", () => {
  it("opens at Strong only when 31 links pass at moderate; 30 stay at moderate", () => {
    const many = Array.from({ length: 31 }, (_, i) => edge(`a${i}`, `b${i}`, 0.35));
    expect(defaultThreshold(many)).toEqual({ threshold: "strong", line: "Showing strong links only, to keep the map readable." });
    expect(defaultThreshold(many.slice(1)).threshold).toBe("moderate");
    const strong = Array.from({ length: 31 }, (_, i) => edge(`a${i}`, `b${i}`, 0.8));
    expect(defaultThreshold(strong).line).toBe("Showing strong links only, to keep the map readable. Use Focus on to see one column at a time.");
  });

  it("requires a focus with 41 columns and draws nothing until one is picked", () => {
    const net = nodes(41);
    const links = [edge("c0", "c1", 0.6), edge("c1", "c2", 0.4), edge("c2", "c3", 0.05, { significant: false })];
    const view = mapView(net, links, "moderate", null);
    expect(view.required).toBe(true);
    expect(view.drawn).toEqual([]);
    expect(statusLine(view, null)).toBe("2 links at this strength, none drawn until you pick a column · 1 link is not significant and never drawn · 38 columns have no link at this strength");
    expect(mapReason({ nodes: 41, noRole: 0, rowsUsed: 500, edges: links, view, focus: null })).toBe("pick_focus");
    const focused = mapView(net, links, "strong", "c1");
    expect(focused.drawn).toHaveLength(1);
    expect(focused.columns).toEqual(["c0", "c1"]);
    expect(statusLine(focused, "C1")).toBe("C1: 1 link shown · 1 weaker link hidden · 39 columns have no link at this strength");
  });

  it.each([
    [40, 80, "strong", "none"],
    [41, 0, "strong", "columns"],
    [41, 81, "moderate", "columns"],
    [10, 81, "moderate", "links"],
    [10, 81, "strong", "none"],
  ] as const)("%s columns with %s moderate links at %s need a focus for %s", (columns, count, threshold, why) => {
    const links = Array.from({ length: count }, (_, i) => edge(`a${i}`, `b${i}`, 0.35));
    expect(focusReason(nodes(columns), links, threshold)).toBe(why);
  });

  it.each([
    [{ nodes: 1, noRole: 3 }, "no_roles"],
    [{ nodes: 1, noRole: 0 }, "too_few_columns"],
    [{ nodes: 3, noRole: 0, rowsUsed: 20 }, "too_few_rows"],
    [{ nodes: 3, noRole: 0, edges: [edge("c0", "c1", 0.9, { significant: false })] }, "no_links"],
    [{ nodes: 3, noRole: 0, edges: [edge("c0", "c1", 0.15)] }, "none_at_strength"],
    [{ nodes: 3, noRole: 0, edges: [edge("c0", "c1", 0.15)], focus: "c2" }, "focus_no_links"],
    [{ nodes: 3, noRole: 0, edges: [edge("c0", "c1", 0.6)] }, null],
  ])("%j gives the reason %s", (o, reason) => {
    const links = (o as { edges?: NetEdge[] }).edges ?? [edge("c0", "c1", 0.6)];
    const focus = (o as { focus?: string }).focus ?? null;
    const view = mapView(nodes(o.nodes), links, "moderate", focus);
    expect(mapReason({ nodes: o.nodes, noRole: o.noRole, rowsUsed: (o as { rowsUsed?: number }).rowsUsed ?? 500, edges: links, view, focus })).toBe(reason);
  });
});

describe("drawing", () => {
  it("sizes boxes by the longest label within 96 and 196 and cuts long labels", () => {
    expect(boxWidth(["ab"]).w).toBe(96);
    expect(boxWidth(["x".repeat(20)]).w).toBe(174);
    const wide = boxWidth(["x".repeat(40)]);
    expect(wide).toEqual({ w: 196, maxChars: 23 });
    expect(cutLabel("x".repeat(40), wide.maxChars)).toBe(`${"x".repeat(22)}…`);
  });

  it("hits the nearest link whose shortened segment is under the pointer", () => {
    const a = { id: "a", x1: 0, y1: 0, x2: 100, y2: 0 };
    const b = { id: "b", x1: 0, y1: 6, x2: 100, y2: 6 };
    expect(hitTest([a, b], 50, 2)?.id).toBe("a");
    expect(hitTest([a, b], 50, 5)?.id).toBe("b");
    // The first and last 20 % of a link belong to its columns' boxes.
    expect(hitTest([a], 10, 0)).toBeNull();
    expect(hitTest([a], 50, 30)).toBeNull();
  });
});

describe("pairs", () => {
  it.each([
    [{ insight_type: "pearson", col_a: "a", col_b: "b", statistic: -0.62, effect: -0.62 }, "Strong negative correlation between a and b"],
    [{ insight_type: "chi2", col_a: "a", col_b: "b", statistic: 12, effect: 0.31, effect_measure: "cramers_v" }, "Moderate association between a and b"],
    [{ insight_type: "anova", col_a: "a", col_b: "g", statistic: 5, effect: 0.25, effect_measure: "eta" }, "Moderate group difference for a across groups of g"],
    [{ insight_type: "anova", col_a: "a", col_b: "g", statistic: 5 }, "Significant group difference for a across groups of g"],
  ])("%j is titled %s", (pair, title) => expect(pairTitle(pair)).toBe(title));

  it("joins the numbers", () => {
    expect(pairNumbers({ insight_type: "anova", col_a: "a", col_b: "g", statistic: 5.04, effect: 0.25, effect_measure: "eta", p_adjusted: 0.0004, n: 1234, groups_dropped: 1 })).toBe(
      "eta = 0.25 · F = 5.0 · adjusted p < .001 · n = 1,234 (1 group with under 3 rows left out)",
    );
    expect(pairNumbers({ insight_type: "pearson", col_a: "a", col_b: "b", statistic: 0.3, p_value: 0.02, n: 40, weighted: true })).toBe("r = 0.30 (weighted) · p = .020 · n = 40");
  });
});
