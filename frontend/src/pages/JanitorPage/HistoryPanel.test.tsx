import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { HistoryPanel } from "./HistoryPanel";
import { scopeNote } from "./usePageNotes";

const entry = (id: number, operation: string, column: string) => ({ id: String(id), operation, params: { column_name: column }, applied_at: "2026-01-02T09:05:00" });

describe("the history panel", () => {
  it("reset asks first, and the undo tooltip names the last step and its column", () => {
    const onReset = vi.fn();
    render(
      <HistoryPanel history={[entry(1, "fill_empty", "age"), entry(2, "cast_column", "visits")]} canRedo={false} label={(c) => c.toUpperCase()} onUndo={() => {}} onRedo={() => {}} onReset={onReset} />,
    );
    expect(screen.getByRole("button", { name: /Cleaning History \(2\)/ })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Undo last" }).getAttribute("title")).toBe("Undo last: Convert a Column (VISITS)");
    expect((screen.getByRole("button", { name: "Redo" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Reset to original" }));
    expect(onReset).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "No" }));
    fireEvent.click(screen.getByRole("button", { name: "Reset to original" }));
    fireEvent.click(screen.getByRole("button", { name: "Yes" }));
    expect(onReset).toHaveBeenCalledTimes(1);
  });

  it("with no history: the empty text, and nothing to undo or reset", () => {
    render(<HistoryPanel history={[]} canRedo label={(c) => c} onUndo={() => {}} onRedo={() => {}} onReset={() => {}} />);
    expect(screen.getByText("No operations applied yet.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Reset to original" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Redo" }) as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("the row filter note", () => {
  it("shows only for an active scope", () => {
    expect(scopeNote({ active: false })).toBeNull();
    expect(scopeNote({ active: true, description: "age is over 30", n: 12, total_n: 25 })).toBe(
      "A row filter is set on this dataset (age is over 30; 12 of 25 rows). Clean actions here always apply to the whole dataset, not just this scope.",
    );
  });
});

describe("a preview cell", () => {
  it.each([
    [null, undefined, { text: "empty" }],
    ["", undefined, { text: "empty" }],
    [2, { "2": "Agree" }, { text: "Agree", title: "Agree (code 2)" }],
    [2.0, { "2": "Agree" }, { text: "Agree", title: "Agree (code 2)" }],
    [7, { "2": "Agree" }, { text: "7" }],
  ] as const)("%s", async (v, labels, want) => {
    const { cellDisplay } = await import("./PreviewGrid");
    expect(cellDisplay(v, null, labels as Record<string, string> | undefined)).toEqual(want);
  });
});
