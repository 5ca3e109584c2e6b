import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend, json, ok } from "../../test/fakeBackend";
import { ChangeReport, numericChangeText, type RunDiff } from "./ChangeReport";

const DIFF: RunDiff = {
  dataset_a: "wave1",
  dataset_b: "wave2",
  counts: { changed: 2, unchanged: 1, added: 0, removed: 1 },
  baseline_label: "Compared against the first run of this analysis.",
  summary: "2 answers changed.",
  rows: [
    { question: "Mean age?", status: "changed", numeric: { delta: 1.5, pct: 3.75 }, answer_a: "40", answer_b: "41.5", n_a: 100, n_b: 120, n_note: "(more rows)" },
    { question: "Does smoking matter?", status: "changed", conclusion_changed: true, notes: ["p crossed 0.05"] },
    { question: "Top region?", status: "not_comparable", refusal: "The column region is gone." },
  ],
};

describe("the change report of two runs", () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    [{ delta: 2, pct: 5 }, "+2 (+5%)", "up"],
    [{ delta: -0.25, pct: -12.345 }, "-0.25 (-12.3%)", "down"],
    [{ delta: 0, pct: 0 }, "0 (0%)", null],
    [{ delta: 3, pct: null }, "+3", "up"],
    [{ moved: 3, total: 10 }, "3 of 10 numbers moved", null],
  ])("a numeric change %j reads %s", (numeric, text, direction) => {
    expect(numericChangeText(numeric)).toEqual({ text, direction });
  });

  it("shows the counts, each row and the highlighted conclusion", () => {
    render(<ChangeReport diff={DIFF} runA="a" runB="b" />);
    expect(screen.getByText("Change report: wave1 → wave2")).toBeInTheDocument();
    for (const t of ["2 changed", "1 unchanged", "0 added", "1 removed", "+1.5 (+3.8%)", "Before: 40", "Now: 41.5", "Conclusion changed", "p crossed 0.05", "Not comparable"]) {
      expect(screen.getByText(t, { exact: false })).toBeInTheDocument();
    }
    expect(screen.getByText(/n = 100 before, 120 now \(more rows\)/)).toBeInTheDocument();
    expect(screen.getByText("Conclusion changed").closest("li")).toHaveClass("conclusion-changed");
  });

  it("when nothing changed shows only the summary with a check mark", () => {
    render(<ChangeReport diff={{ counts: { changed: 0, unchanged: 3 }, summary: "Nothing changed.", rows: [] }} runA="a" runB="b" />);
    expect(screen.getByText("Nothing changed.")).toBeInTheDocument();
    expect(screen.queryByText(/unchanged/)).toBeNull();
  });

  it("downloads the export, and says why when it fails", async () => {
    const backend = installFakeBackend().on("POST", "/templates/diff/export", ok({ filename: "report.html", html: "<p>x</p>" }));
    const click = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(() => {});
    URL.createObjectURL = vi.fn(() => "blob:x");
    URL.revokeObjectURL = vi.fn();
    render(<ChangeReport diff={DIFF} runA="a" runB="b" />);
    fireEvent.click(screen.getByRole("button", { name: "Download" }));
    await waitFor(() => expect(click).toHaveBeenCalled());
    expect(JSON.parse(String(backend.calls("POST", "/templates/diff/export")[0].body))).toEqual({ run_a: "a", run_b: "b", baseline_label: DIFF.baseline_label });

    backend.on("POST", "/templates/diff/export", json({ success: false, error: "run gone", error_code: "not_found" }, { status: 404 }));
    fireEvent.click(screen.getByRole("button", { name: "Download" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Export failed: run gone");
  });
});
