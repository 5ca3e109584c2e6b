import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { FakeBackend, installFakeBackend, json, ok } from "../../../test/fakeBackend";
import { renderWithProviders } from "../../../test/renderWithProviders";
import { HistoryTab } from "./HistoryTab";

let backend: FakeBackend;

const entry = (op_id: string, sentence: string, extra: Record<string, unknown> = {}) => ({
  op_id,
  op: "edit_cells",
  params: {},
  sentence,
  actor: "user",
  applied_at: "2026-01-01T10:00:00Z",
  undone: false,
  is_base: false,
  rows_before: 3,
  rows_after: 3,
  cols_before: 2,
  cols_after: 2,
  ...extra,
});

const ENTRIES = [
  entry("base", "Imported: the starting point for this dataset. This copy is kept permanently.", { op: "import", is_base: true }),
  entry("a", "Step A."),
  entry("b", "Step B."),
  entry("c", "Step C."),
  entry("d", "Step D."),
  entry("e", "Step E."),
];

function serve(versions: unknown[]) {
  backend
    .on("GET", "/datasets/ds1/history/timeline", { entries: ENTRIES, ambiguous_undo: 2 })
    .on("GET", "/datasets/ds1/history/verify", { verified: "unverifiable", reason: "a model filled a column", warnings: [] })
    .on("GET", "/datasets/ds1/versions", { versions })
    .on("GET", "/datasets/ds1/history/diff", {
      changed: false,
      message: "No changes since when this data was first read in.",
      from: { op_id: "base" },
      now: { rows: 3, cols: 2 },
      row_delta: 0,
      col_delta: 0,
      schema: { added: [], removed: [], renamed: [], partial: false },
      detail_available: true,
      columns: null,
    })
    .on("GET", "/janitor/columns", { columns: [] });
}

const version = (id: string, label: string, op_id: string) => ({ id, label, op_id, created_at: "2026-01-01T10:00:00Z", rows: 3, cols: 2 });

beforeEach(() => {
  backend = installFakeBackend();
});

describe("the history timeline", () => {
  it("shows newest first with its badge, notices and the current point's Restore disabled", async () => {
    serve([]);
    renderWithProviders(<HistoryTab datasetId="ds1" view={null} op="c" />);
    const items = await screen.findAllByRole("listitem");
    expect(items[0]).toHaveTextContent("Step E.");
    expect(items[items.length - 1]).toHaveTextContent("kept permanently");
    expect(screen.getByText("Not fully verifiable")).toBeInTheDocument();
    expect(screen.getByText("2 reversals could not be matched to a single step, so none was marked undone on a guess.")).toBeInTheDocument();
    expect(within(items[0]).getByRole("button", { name: "Restore" })).toBeDisabled();
    expect(items.find((li) => li.getAttribute("data-op-id") === "c")).toHaveClass("highlighted");
  });

  it("offers the nearer named version when a point can't be rebuilt, and restores it", async () => {
    serve([version("v1", "Early", "a"), version("v2", "Late", "e")]);
    backend
      .on("POST", "/datasets/ds1/history/restore", json({ success: false, error: "cannot replay", error_code: "replay_unavailable", detail: "cannot replay" }, { status: 409 }))
      .on("POST", "/datasets/ds1/versions/v2/restore", ok({ rebuild_warnings: [], column_meta_warning: null }));
    renderWithProviders(<HistoryTab datasetId="ds1" view={null} op={null} />);
    const row = (await screen.findAllByRole("listitem")).find((li) => li.getAttribute("data-op-id") === "d")!;
    await userEvent.click(within(row).getByRole("button", { name: "Restore" }));
    expect(screen.getByText("Restore this point?")).toBeInTheDocument();
    await userEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Restore" }));
    expect(await screen.findByText("This point can't be rebuilt")).toBeInTheDocument();
    expect(screen.getByText(/The closest guaranteed point is the version named 'Late'/)).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Restore 'Late' instead" }));
    await waitFor(() => expect(backend.calls("POST", "/datasets/ds1/versions/v2/restore")).toHaveLength(1));
    expect(backend.calls("POST", "/datasets/ds1/versions/v1/restore")).toHaveLength(0);
  });

  it("suggests naming points when no version exists", async () => {
    serve([]);
    backend.on("POST", "/datasets/ds1/history/restore", json({ success: false, error: "x", error_code: "replay_unavailable", detail: "x" }, { status: 409 }));
    renderWithProviders(<HistoryTab datasetId="ds1" view={null} op={null} />);
    const row = (await screen.findAllByRole("listitem")).find((li) => li.getAttribute("data-op-id") === "b")!;
    await userEvent.click(within(row).getByRole("button", { name: "Restore" }));
    await userEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Restore" }));
    expect(await screen.findByText(/Naming a point in the timeline saves an exact copy of it/)).toBeInTheDocument();
    expect(screen.getByText("No named versions yet. Name a point in the timeline above to guarantee you can always come back to it.")).toBeInTheDocument();
  });

  it("names a point with the label typed", async () => {
    serve([]);
    backend.on("POST", "/datasets/ds1/versions", ok({ version: version("v9", "Cleaned baseline", "b") }));
    renderWithProviders(<HistoryTab datasetId="ds1" view={null} op={null} />);
    const row = (await screen.findAllByRole("listitem")).find((li) => li.getAttribute("data-op-id") === "b")!;
    await userEvent.click(within(row).getByRole("button", { name: "Name" }));
    await userEvent.type(screen.getByPlaceholderText("e.g. Cleaned baseline"), "Cleaned baseline");
    await userEvent.click(screen.getByRole("button", { name: "Save name" }));
    await waitFor(() => expect(backend.calls("POST", "/datasets/ds1/versions")).toHaveLength(1));
    expect(JSON.parse(String(backend.calls("POST", "/datasets/ds1/versions")[0].body))).toEqual({ label: "Cleaned baseline", op_id: "b" });
  });

  it("says there is nothing without a dataset", () => {
    renderWithProviders(<HistoryTab datasetId={null} />);
    expect(screen.getByText("Nothing imported from this file yet")).toBeInTheDocument();
  });
});
