import { describe, expect, it } from "vitest";
import { automaticSummary, cutRanked, cutReason, firstRanking, leftOutLine, partialReorder, type Ranked, calculatedNote, dateNote, mappingRunsEnded, outcomesNotShownNote, preparationOf, preparingNote, textNote } from "./inputChoice";

const r = (...imps: number[]): Ranked[] => imps.map((importance, i) => ({ name: `c${i}`, importance }));
const names = (x: Ranked[]) => x.map((e) => e.name);

describe("the cut", () => {
  it.each([
    ["the big drop below one half", [0.9, 0.85, 0.2, 0.18], ["c0", "c1"]],
    ["no drop below one half keeps all", [0.9, 0.6, 0.4], ["c0", "c1", "c2"]],
    ["stops below a tenth of the strongest", [0.9, 0.8, 0.7, 0.6, 0.08], ["c0", "c1", "c2", "c3"]],
    ["keeps at least the strongest", [0.9, 0.05], ["c0"]],
    ["one column", [0.3], ["c0"]],
    ["no importance at all keeps every column", [0, 0, 0], ["c0", "c1", "c2"]],
  ])("%s", (_what, imps, kept) => {
    expect(names(cutRanked(r(...imps)))).toEqual(kept);
  });
});

describe("why the cut stopped", () => {
  it.each<[string, number[], string | null]>([
    ["the largest drop", [0.37, 0.13, 0.12, 0.1], "c1 is less than half as strong as c0 (0.13 against 0.37), the largest drop in the ranking, so ORVEN stopped there. Choose inputs yourself to add the others."],
    ["the largest drop before the last", [0.9, 0.85, 0.2], "c2 is less than half as strong as c1 (0.20 against 0.85), the largest drop in the ranking, so ORVEN stopped there. Choose inputs yourself to add it."],
    ["a tenth of the strongest, with more after", [0.9, 0.8, 0.7, 0.6, 0.08, 0.07], "c4 and the 1 after it are under a tenth as strong as c0 (0.08 against 0.90), so they were left out. Choose inputs yourself to add them."],
    ["a tenth of the strongest, the last", [0.9, 0.05], "c1 is under a tenth as strong as c0 (0.05 against 0.90), so it was left out. Choose inputs yourself to add it."],
    ["nothing cut", [0.9, 0.6, 0.4], null],
  ])("%s", (_what, imps, text) => {
    const ranked = r(...imps);
    expect(cutReason(ranked, cutRanked(ranked).length)).toBe(text);
  });

  it("names the reason of a column that decides the outcome", () => {
    expect(leftOutLine({ name: "affairs", reason: "settles_outcome", outcome: "had_affair" }, false)).toBe(
      "affairs: it decides the outcome on its own: each of the outcome's values goes with a range of it that no other value reaches",
    );
  });
});

describe("ranking", () => {
  it("orders by rank, uses |r| then |MI|, and sets mostly blank columns aside", () => {
    const got = firstRanking(
      [
        { name: "b", rank: 2, pearson_corr: null, mutual_info: -0.3 },
        { name: "a", rank: 1, pearson_corr: -0.8 },
        { name: "gone", rank: 3, pearson_corr: 0.5, mostly_blank: true },
        { name: "not_a_candidate", rank: 0, pearson_corr: 0.99 },
      ],
      ["a", "b", "gone"],
    );
    expect(got.ranked).toEqual([
      { name: "a", importance: 0.8 },
      { name: "b", importance: 0.3 },
    ]);
    expect(got.blank).toEqual(["gone"]);
  });

  it("re-orders by partial r behind the strongest, keeping measured entries and order on ties", () => {
    const first = r(0.9, 0.6, 0.5, 0.4);
    const got = partialReorder(
      first,
      [
        { name: "c1", partial_corr: 0.1 },
        { name: "c2", partial_corr: -0.5 },
        { name: "c3", measure: "eta", partial_corr: 0.9 },
      ],
      [],
    );
    expect(names(got)).toEqual(["c0", "c2", "c3", "c1"]);
    expect(names(partialReorder(first, [], ["c2"]))).toEqual(["c0", "c1", "c3"]);
  });
});

describe("texts", () => {
  it.each([
    [{ name: "score_encoded", reason: "twin_of_outcome", outcome: "score" }, true, "score (as numbers): it is the outcome written as numbers (for the score model)"],
    [{ name: "total", reason: "source_of_outcome" }, false, "total: the outcome was calculated from it"],
    [{ name: "rate", reason: "whatever" }, false, "rate: it was calculated from the outcome"],
  ])("left-out line %#", (item, several, text) => {
    expect(leftOutLine(item, several)).toBe(text);
  });

  it.each([
    [2, 5, "ORVEN selected the 2 strongest of 5 input columns below (ranked by predictive importance) and picked the settings for you."],
    [1, 1, "ORVEN uses the 1 input column below and picks the settings for you."],
    [4, 4, "ORVEN uses all 4 input columns below and picks the settings for you."],
    [0, 0, "ORVEN picks the settings for you."],
  ])("summary %s of %s", (kept, total, text) => {
    expect(automaticSummary(kept, total)).toBe(text);
  });
});

describe("notes on columns not offered or not chosen", () => {
  it.each([
    [preparingNote(["grade"]), '"grade" is being prepared for prediction.'],
    [preparingNote(["a", "b"]), "2 outcome columns are being prepared for prediction."],
    [preparingNote([]), null],
    [outcomesNotShownNote(1), "1 column isn't shown here: it's what you might be predicting, not an input for this model."],
    [outcomesNotShownNote(3), "3 columns aren't shown here: they're outcomes you might be predicting, not inputs for this model."],
    [calculatedNote(["rate"], false), '"rate" isn\'t included automatically: it looks calculated (a rate, total, or similar), which is often computed from an outcome.'],
    [calculatedNote(["a", "b"], true), "2 columns aren't included automatically: they look calculated (rates, totals, or similar), which is often computed from an outcome. Add them manually below if you want them."],
    [textNote(0), null],
    [dateNote(0), null],
    [
      dateNote(1),
      "1 column isn't included automatically: it's a date/time column. ORVEN can use the month and day of week from it as inputs. Add it manually below if you want it.",
    ],
    [
      dateNote(3),
      "3 columns aren't included automatically: they're date/time columns. ORVEN can use the month and day of week from them as inputs. Add them manually below if you want them.",
    ],
  ])("%s", (text, expected) => {
    expect(text).toBe(expected);
  });

  it("text columns say they need encoding first, in the singular and plural", () => {
    expect(textNote(1)).toMatch(/^1 column isn't shown here: it's still text, and ORVEN turns text into numbers/);
    expect(textNote(2)).toMatch(/^2 columns aren't shown here: they're still text/);
  });
});

describe("outcomes being prepared: the note follows the background job", () => {
  const job = (over: Record<string, unknown>) => ({ job_type: "smart_encode", status: "pending", dataset_name: "visits", project_id: "p1", pending_reason: null, ...over });
  const HELD = " Waiting for Clean: preparation is paused while a Clean session is open, possibly in another window, and resumes by itself when it closes.";
  const DOWN = " The AI engine is not running, so outcome preparation is waiting for it. Start the AI engine and preparation will continue by itself.";
  it.each([
    ["working", [job({ status: "running", step: { current: 2, total: 3 } })], '"grade" is being prepared for prediction. Working on column 2 of 3.'],
    ["running, not counting yet", [job({ status: "running", step: null })], '"grade" is being prepared for prediction.'],
    ["held by Clean", [job({ pending_reason: "editing" })], '"grade" is being prepared for prediction.' + HELD],
    ["no engine", [job({ pending_reason: "engine_unreachable" })], '"grade" is being prepared for prediction.' + DOWN],
    ["waiting to start", [job({})], '"grade" is being prepared for prediction.'],
    ["another dataset's job", [job({ dataset_name: "other", pending_reason: "editing" })], '"grade" is being prepared for prediction.'],
    ["another project's job", [job({ project_id: "p2", status: "running", step: { current: 1, total: 2 } })], '"grade" is being prepared for prediction.'],
    ["another kind", [job({ job_type: "column_descriptions", pending_reason: "engine_unreachable" })], '"grade" is being prepared for prediction.'],
    ["finished and a new one waiting", [job({ status: "complete" }), job({ pending_reason: "editing" })], '"grade" is being prepared for prediction.' + HELD],
  ])("%s", (_name, queue, text) => {
    expect(preparingNote(["grade"], preparationOf(queue, "visits", "p1"))).toBe(text);
  });

  it("counts several outcomes and says nothing without any", () => {
    const working = preparationOf([job({ status: "running", step: { current: 1, total: 4 } })], "visits", "p1");
    expect(preparingNote(["a", "b"], working)).toBe("2 outcome columns are being prepared for prediction. Working on column 1 of 4.");
    expect(preparingNote([], working)).toBeNull();
  });
});

describe("the prepared outcomes are read again when a mapping run ends", () => {
  const item = (job_id: string, status: string, over: Record<string, unknown> = {}) => ({
    job_id, job_type: "smart_encode", status, dataset_name: "visits", completed_at: status === "complete" || status === "error" ? `t-${job_id}` : null, ...over });
  const ended = (queue: ReturnType<typeof item>[]) => mappingRunsEnded(queue, "visits");

  it("changes when a run ends, even with another one waiting behind it", () => {
    const running = ended([item("a", "running")]);
    expect(ended([item("a", "complete"), item("b", "pending")])).not.toBe(running);
    expect(ended([item("a", "error")])).not.toBe(running);
    // the next run's end, after the queue kept only the newest finished item
    expect(ended([item("b", "complete")])).not.toBe(ended([item("a", "complete"), item("b", "running")]));
  });

  it.each([
    ["a run starting", [item("a", "complete")], [item("a", "complete"), item("b", "running")]],
    ["a run queued", [item("a", "complete")], [item("b", "pending"), item("a", "complete")]],
    ["a cancelled run", [item("a", "complete")], [item("a", "complete"), item("b", "cancelled")]],
    ["another dataset's run ending", [item("a", "complete")], [item("a", "complete"), item("c", "complete", { dataset_name: "other" })]],
    ["another kind ending", [item("a", "complete")], [item("a", "complete"), item("d", "complete", { job_type: "data_health_precompute" })]],
  ])("stays the same for %s", (_name, before, after) => {
    expect(ended(after)).toBe(ended(before));
  });
});
