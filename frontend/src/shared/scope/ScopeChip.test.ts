import { describe, expect, it } from "vitest";
import { type Scope, scopeChipLabel } from "./ScopeChip";

const scope = (fields: Partial<Scope>): Scope => ({ active: true, conditions: [], description: "age < 40", n: 7, total_n: 12, ...fields });

describe("scope chip label", () => {
  it.each<[Scope | null, string]>([
    [null, "Filter rows…"],
    [scope({ active: false }), "Filter rows"],
    [scope({}), "Filter: age < 40 (7 of 12 rows)"],
    [scope({ n: 1200, total_n: 15000 }), "Filter: age < 40 (1,200 of 15,000 rows)"],
    [scope({ total_n_withheld: true }), "Filter: age < 40 (7 rows)"],
    [scope({ n_withheld: true }), "Filter: age < 40 (row count withheld)"],
  ])("%o", (s, label) => {
    expect(scopeChipLabel(s)).toBe(label);
  });
});
