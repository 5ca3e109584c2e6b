import { describe, expect, it } from "vitest";
import { buildMapGraph, pillLabel } from "./mapGraph";
import { containmentLevel, fanoutSentence, keySentence, matchRateSentence, overBudgetText, unlinkImpactText, waveSentence } from "./sentences";
import { prefillFromCandidates } from "./useMergeRelationCandidates";
import type { LinkRecord, MapDataset } from "./types";

const keys = (a: string[] | undefined, b: string[] | undefined) => ({ params: { key_cols_a: a, key_cols_b: b } });

describe("key sentence", () => {
  it.each([
    [["id"], ["pid"], "id matches pid"],
    [["site", "visit"], ["site", "visit"], "site + visit matches site + visit"],
    [["a", "b", "c"], ["a", "b", "c"], "Matched on 3 columns: a, b and c"],
    [["a", "b", "z"], ["x", "y", "w"], "Matched on 3 column pairs: a with x, b with y and z with w"],
    [["a", "b"], ["a"], null],
    [[], [], null],
    [undefined, ["a"], null],
  ])("%j / %j", (a, b, want) => {
    expect(keySentence(keys(a, b))).toBe(want);
  });
});

describe("fan-out sentence", () => {
  const fan = (linked: number, base: number, dup: number, extra: number) => ({ params: { fanout: { linked_rows: linked, base_rows: base, duplicate_key_count: dup, extra_rows: extra } } });
  it.each([
    [fan(120, 100, 0, 0), null],
    [fan(120, 100, 5, 20), "This link has 120 rows from a 100-row file: 5 key values on the other side repeat, adding 20 extra rows."],
    [fan(101, 100, 1, 1), "This link has 101 rows from a 100-row file: 1 key value on the other side repeats, adding 1 extra row."],
    [
      fan(90, 100, 3, 10),
      "This link has 90 rows: 3 key values on the other side repeat, adding 10 extra rows to the 80 rows that matched (some of the 100-row file's rows had no match and were dropped).",
    ],
  ])("%j", (link, want) => {
    expect(fanoutSentence(link)).toBe(want);
  });
});

describe("match rate and containment level", () => {
  const join = (containment: number | null, normalised = 0): LinkRecord => ({
    id: 1,
    kind: "join_1to1",
    status: "proposed",
    containment,
    params: { matched_only_after_normalising: normalised },
  });
  it.each([
    [join(0.873), "87% of the codes matched.", null],
    [join(0.5, 12), "50% of the codes matched (12 matched only after ignoring case and spaces).", "low"],
    [join(0), "0% of the codes matched.", "zero"],
    [join(0.6), "60% of the codes matched.", null],
    [join(null), null, null],
    [{ ...join(0.2), kind: "stack" }, null, null],
  ])("%j", (link, sentence, level) => {
    expect(matchRateSentence(link)).toBe(sentence);
    expect(containmentLevel(link)).toBe(level);
  });
});

describe("other texts", () => {
  it("says the over-budget size when known", () => {
    expect(overBudgetText(3 * 1024 ** 3)).toBe(
      "Linking this would need about 3.0 GB, more than this device allows for linked data. Overriding turns that limit off for this link.",
    );
    expect(overBudgetText(null)).toMatch(/^Linking this would need more space than this device allows/);
  });
  it("names the unlink impact, or says what could not be checked", () => {
    expect(unlinkImpactText({ chart_count: 1, board_count: 2 }, null)).toBe("Anything built on it will be removed too: 1 saved chart and 2 boards.");
    expect(unlinkImpactText(null, "timed out")).toBe(
      "Anything built on it (saved charts, boards) will be removed too. (Could not check what would be affected: timed out)",
    );
  });
  it("claims an order of waves only when the backend decided one", () => {
    const wave = { base_display_name: "A", other_display_name: "B" };
    expect(waveSentence({ ...wave, params: { order_decided: true, earlier_display_name: "A", later_display_name: "B" } })).toBe('"B" is treated as following "A".');
    expect(waveSentence({ ...wave, params: { order_decided: false, earlier_display_name: "A", later_display_name: "B" } })).toMatch(
      /^"A" and "B" are paired as before and after\. ORVEN could not tell/,
    );
  });
  it.each([
    [{ kind: "join_1to1", params: { key_cols_a: ["id"] } }, "Linked on id", "Linked"],
    [{ kind: "join_1toN", base_col: "pid", params: {} }, "Linked on pid", "Linked"],
    [{ kind: "join_1to1", params: { key_cols_a: ["participant_code", "visit"] } }, "Linked on 2 columns", "Linked"],
    [{ kind: "join_1to1", params: { key_cols_a: ["a_very_long_identifier"] } }, "Possible link", "Possible"],
    [{ kind: "stack" }, "Stacked", "Stacked"],
    [{ kind: "codebook" }, "Code list", "Code"],
    [{ kind: "mystery" }, "Link", "Link"],
  ])("pill of %j", (link, full, compact) => {
    expect(pillLabel({ id: 1, status: "proposed", ...link } as LinkRecord)).toEqual({ full, compact });
  });
});

describe("key prefill from relation candidates", () => {
  const cand = (containment: number, unique_a: boolean, unique_b: boolean, is_identifier_vocab = false) => ({ col_a: "pid", col_b: "person", containment, unique_a, unique_b, is_identifier_vocab });
  it.each([
    ["both unique, high containment", { candidates: [cand(0.95, true, true)] }, "pid", "person", "inner"],
    ["one side unique, high containment", { candidates: [cand(0.95, true, false)] }, "pid", "person", "left"],
    ["middling containment, few shared columns", { candidates: [cand(0.6, false, true)], column_overlap: 0.3 }, "pid", "person", "left"],
    ["middling containment, most columns shared", { candidates: [cand(0.6, false, true)], column_overlap: 0.9 }, "pid", "person", null],
    ["identifier vocabulary, unique on neither side", { candidates: [cand(0.3, false, false, true)] }, "pid", "person", null],
  ])("%s", (_, reply, colA, colB, joinType) => {
    expect(prefillFromCandidates(reply)).toMatchObject({ colA, colB, joinType });
  });

  it("falls back to the one shared column name that no candidate already named", () => {
    const weak = { candidates: [cand(0.9, false, false)] };
    expect(prefillFromCandidates(weak, { columnsA: ["pid", "site", "age"], columnsB: ["pid", "site", "score"] })).toMatchObject({ colA: "site", colB: "site" });
    expect(prefillFromCandidates({}, { columnsA: ["site", "age"], columnsB: ["site", "age"] })).toMatchObject({ colA: null, colB: null });
  });

  it("uses a composite key only for callers that take one", () => {
    const reply = { composite: { cols_a: ["site", "visit"], cols_b: ["site", "visit"], kind: "join_1to1" }, composite_hint: "hint", candidates: [] };
    expect(prefillFromCandidates(reply, { acceptComposite: true })).toMatchObject({ colsA: ["site", "visit"], joinType: "inner" });
    expect(prefillFromCandidates(reply)).toMatchObject({ colsA: null, colA: null, compositeHint: "hint" });
  });
});

describe("files map graph", () => {
  const d = (id: number, extra: Partial<MapDataset> = {}): MapDataset => ({ id, display_name: `f${id}`, row_count: 10, ...extra });
  const l = (id: number, kind: string, a: number, b: number, extra: Partial<LinkRecord> = {}): LinkRecord => ({ id, kind, status: "proposed", dataset_id: a, other_dataset_id: b, ...extra });

  it("draws one stack of three files as one node that stands for its members", () => {
    const g = buildMapGraph([d(1), d(2), d(3), d(4)], [l(1, "stack", 1, 2), l(2, "stack", 2, 3), l(3, "join_1to1", 3, 4), l(4, "join_1to1", 1, 4)]);
    const stacks = g.nodes.filter((n) => n.kind === "stack");
    expect(stacks).toHaveLength(1);
    expect(stacks[0]).toMatchObject({ name: "f1 stack (3)", rows: 30, label: "f1 stack (3): 3 files stacked, 30 rows total." });
    expect(g.nodes.map((n) => n.id)).toEqual(["stack:1", "d:4"]);
    // Two joins between the same pair of nodes make one edge.
    expect(g.edges).toHaveLength(1);
  });

  it("keeps the confirmed link of a pair over a proposal", () => {
    const g = buildMapGraph([d(1), d(2)], [l(1, "join_1to1", 1, 2), l(2, "codebook", 2, 1, { status: "confirmed" }), l(3, "wave", 1, 2)]);
    expect(g.edges.map((e) => e.link?.id)).toEqual([2]);
  });

  it("draws a confirmed join's dataset as built from its sources when the dataset list does not name them", () => {
    const g = buildMapGraph([d(1), d(2), d(3)], [l(1, "join_1to1", 1, 2, { status: "confirmed", result_dataset_id: 3, base_display_name: "f1", other_display_name: "f2" })]);
    expect(g.nodes.find((n) => n.id === "d:3")).toMatchObject({ kind: "built", builtFrom: ["f1", "f2"] });
    expect(g.edges.filter((e) => e.kind === "derived").map((e) => e.source)).toEqual(["d:1", "d:2"]);
  });

  it("hangs a hidden subset on its parent with no pill, and draws a built-from edge", () => {
    const g = buildMapGraph(
      [
        d(1),
        d(2, { enabled: false, hidden_note: { key: "subset_of", dataset_id: 1, display_name: "f1" } }),
        d(3, { linked_from: [{ id: 1, display_name: "f1" }, { id: 9, display_name: "gone" }] }),
      ],
      [l(1, "subset", 2, 1, { status: "confirmed" })],
    );
    const sat = g.nodes.find((n) => n.id === "d:2")!;
    expect(sat).toMatchObject({ kind: "satellite", parent: "d:1", w: 112, h: 28, label: "f2, hidden: a subset of f1." });
    expect(g.edges.map((e) => [e.kind, e.source, e.target, e.pillLabel])).toEqual([
      ["satellite", "d:1", "d:2", null],
      ["derived", "d:1", "d:3", null],
    ]);
    expect(g.nodes.find((n) => n.id === "d:3")).toMatchObject({ kind: "built", h: 62, label: "f3, 10 rows. Built from f1 and gone." });
  });
});
