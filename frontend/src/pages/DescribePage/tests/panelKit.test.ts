import { describe, expect, it } from "vitest";
import type { PanelColumn } from "../../../shared/testChooser/ChooserCard";
import { defaultOutcome } from "./panelRules";

const col = (name: string, extra: Partial<PanelColumn> = {}): PanelColumn => ({ name, display: name, kind: "numeric", unique: 16, count: 16, ...extra });

describe("the outcome a model starts with", () => {
  it.each<[string, PanelColumn[], string]>([
    ["the declared outcome, wherever it stands", [col("Obs", { idLike: true }), col("GNP"), col("TOTEMP", { role: "outcome" })], "TOTEMP"],
    ["not a record number", [col("Obs", { idLike: true }), col("GNPDEFL"), col("GNP")], "GNPDEFL"],
    ["not an identifier by role or name", [col("row_id"), col("case", { role: "identifier" }), col("score")], "score"],
    ["not a time", [col("YEAR"), col("UNEMP")], "UNEMP"],
    ["the first column when nothing else is left", [col("Obs", { idLike: true })], "Obs"],
    ["nothing without columns", [], ""],
  ])("%s", (_name, cols, outcome) => {
    expect(defaultOutcome(cols)).toBe(outcome);
  });
});
