import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, json } from "../../test/fakeBackend";
import { elapse, fakeClock } from "../../test/fakeTime";
import { renderWithProviders } from "../../test/renderWithProviders";
import { AddRowsDialog } from "./AddRowsDialog";
import { UNDO_TEXTS } from "./entryRules";

let backend: FakeBackend;

const form = {
  dataset: { id: "d1", name: "visits", n_rows: 4 },
  fields: [
    { column: "patient_id", kind: "text", classification: "identifier", nullable: false, known_categories: [], categories_truncated: false },
    { column: "age", kind: "integer", classification: "collected", nullable: true, known_categories: [], categories_truncated: false },
  ],
};

beforeEach(() => {
  backend = installFakeBackend();
  backend.on("GET", "/entries/visits/form", form).on("POST", "/entries/visits/validate", (req) => {
    const row = (JSON.parse(String(req.body)) as { row: Record<string, string> }).row;
    return json({ success: true, data: { errors: /^\d+$/.test(row.age ?? "1") ? {} : { age: "Enter a whole number." } } });
  });
});

describe("adding rows", () => {
  it("keeps Add disabled while a queued row needs fixing, and adds once it is removed", async () => {
    backend.on("POST", "/entries/visits", { inserted: 1, n_rows_after: 5, snapshot_id: "op1", errors: {} });
    const added = vi.fn();
    renderWithProviders(<AddRowsDialog datasetName="visits" onClose={() => {}} onAdded={added} />);
    await userEvent.click(await screen.findByRole("button", { name: "Paste rows" }));
    await userEvent.type(screen.getByLabelText("Pasted rows"), "Patient ID,AGE{enter}a1,old{enter}a2,40");
    await userEvent.click(screen.getByRole("button", { name: "Queue these rows" }));
    await screen.findByText("Queued rows (2)");
    expect(screen.getByText(/Needs fixing: Enter a whole number\./)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Add 2 rows" })).toBeDisabled();
    await userEvent.click(screen.getByRole("button", { name: "Remove queued row 1" }));
    await userEvent.click(screen.getByRole("button", { name: "Add row" }));
    await waitFor(() => expect(added).toHaveBeenCalled());
    expect(JSON.parse(String(backend.calls("POST", "/entries/visits")[0].body))).toEqual({ rows: [{ patient_id: "a2", age: "40" }] });
  });

  it("says an addition can no longer be undone when other changes followed", async () => {
    backend
      .on("POST", "/entries/visits", { inserted: 1, n_rows_after: 5, snapshot_id: "op1", errors: {} })
      .on("POST", "/advisor/undo", json({ success: false, error: "later changes", error_code: "not_latest_operation" }, { status: 422 }));
    fakeClock();
    renderWithProviders(<AddRowsDialog datasetName="visits" onClose={() => {}} onAdded={() => {}} />);
    await userEvent.type(await screen.findByLabelText(/patient_id/), "a9");
    // The row is checked a moment after the last key: that moment passes at once.
    await elapse(400);
    await waitFor(() => expect(backend.calls("POST", "/entries/visits/validate").length).toBeGreaterThan(0));
    await userEvent.click(screen.getByRole("button", { name: "Add row" }));
    await userEvent.click(await screen.findByRole("button", { name: "Undo" }));
    await screen.findByText(UNDO_TEXTS.tooLate);
  });
});
