import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, json, ok } from "../../test/fakeBackend";
import { renderWithProviders, routerLocation } from "../../test/renderWithProviders";
import ColumnsPage from "./ColumnsPage";
import { MappingsView } from "./encodings/MappingsView";
import { ProfileView } from "./profile/ProfileView";

// These screens draw no chart (test/noCharts.ts).
vi.mock("recharts", () => import("../../test/noCharts"));

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
  backend.on("GET", "/pii/survey/status", { scanned: false, columns_scanned: 0, columns_flagged: 0 });
  backend.on("GET", "/pii/survey", []);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const columnsOf = (n: number) => Array.from({ length: n }, (_, i) => ({ column_name: `c${i}`, dtype: "BIGINT", classification: "collected", description: "" }));
const bodies = (method: string, path: string) => backend.calls(method, path).map((r) => JSON.parse(String(r.body)));

function page(columns: unknown[], route = "/schema") {
  backend.on("GET", "/janitor/columns", { dataset_id: "d1", columns });
  return renderWithProviders(<ColumnsPage activeDataset="survey" activeProject={null} datasetId="d1" />, { route });
}

describe("the Columns view", () => {
  it("draws 120 of 300 columns until asked, and select-all takes all 300", async () => {
    page(columnsOf(300));
    // A role query works out every row's visibility: it is asked once the page has drawn, not on every change while it draws.
    await screen.findByText(/^Showing 120 of 300 columns/);
    expect(screen.getByRole("button", { name: "Showing 120 of 300 columns: show all (or search/sort to narrow)" })).toBeInTheDocument();
    expect(screen.getAllByRole("checkbox", { name: /^Select column / })).toHaveLength(120);
    // With rows left out, nothing can be dragged.
    expect(screen.queryByTitle("Drag to reorder")).toBeNull();
    fireEvent.click(screen.getByRole("checkbox", { name: "Select all columns" }));
    expect(screen.getByText("300 selected")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: /show all/ }));
    expect(screen.getAllByRole("checkbox", { name: /^Select column / })).toHaveLength(300);
    // Drawing 300 rows twice is slow on a busy machine: the suite's own limit applies.
    expect(screen.getAllByTitle("Drag to reorder")).toHaveLength(300);
  });

  it("reads Column 3 as no description", async () => {
    page([{ column_name: "c3", dtype: "BIGINT", description: "Column 3" }, { column_name: "age", dtype: "BIGINT", description: "Age at intake", description_stale: true }]);
    expect(await screen.findByText("No description yet.")).toBeInTheDocument();
    expect(screen.getByText("Written before cleaning. Age at intake")).toBeInTheDocument();
  });

  it("renames in place, and a refused rename says so and changes nothing", async () => {
    backend.on("POST", "/janitor/rename-column", (_r, n) => (n === 0 ? ok({ encoding_notice: "The coded twin was renamed too." }) : json({ detail: "taken" }, { status: 409 })));
    page([{ column_name: "q1", dtype: "VARCHAR" }]);
    fireEvent.click(await screen.findByRole("button", { name: "Rename column" }));
    const input = screen.getByRole("textbox", { name: "New name for q1" });
    fireEvent.change(input, { target: { value: " mood " } });
    fireEvent.keyDown(input, { key: "Enter" });
    await screen.findByText("The coded twin was renamed too.");
    expect(bodies("POST", "/janitor/rename-column")).toEqual([{ dataset_name: "survey", dataset_id: "d1", old_name: "q1", new_name: "mood" }]);

    fireEvent.click(screen.getByRole("button", { name: "Rename column" }));
    const again = screen.getByRole("textbox", { name: "New name for q1" });
    fireEvent.change(again, { target: { value: "age" } });
    fireEvent.blur(again);
    await screen.findByText('Could not rename "q1". Please try again.');

    // Escape and an unchanged name send nothing.
    fireEvent.click(screen.getByRole("button", { name: "Rename column" }));
    const third = screen.getByRole("textbox", { name: "New name for q1" });
    fireEvent.change(third, { target: { value: "zzz" } });
    fireEvent.keyDown(third, { key: "Escape" });
    expect(backend.calls("POST", "/janitor/rename-column")).toHaveLength(2);
  });

  it("renames by pattern only the labels that change, and Undo sends the old labels", async () => {
    backend.on("POST", "/janitor/columns/display-names", ok({ updated: 1, skipped: [] }));
    page([{ column_name: "q_1", dtype: "BIGINT" }, { column_name: "age", dtype: "BIGINT" }]);
    fireEvent.click(await screen.findByRole("checkbox", { name: "Select all columns" }));
    fireEvent.click(screen.getByRole("button", { name: "Rename by pattern…" }));
    const dialog = screen.getByTestId("rename-by-pattern");
    fireEvent.change(within(dialog).getByPlaceholderText("e.g. question___"), { target: { value: "q_" } });
    expect(within(dialog).getByText("1 of 2 would change")).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole("button", { name: "Rename 1" }));
    await screen.findByText("Renamed 1 column.");
    fireEvent.click(screen.getByRole("button", { name: "Undo" }));
    await waitFor(() => expect(backend.calls("POST", "/janitor/columns/display-names")).toHaveLength(2));
    expect(bodies("POST", "/janitor/columns/display-names").map((b) => b.display_names)).toEqual([{ q_1: "1" }, { q_1: "q_1" }]);
  });

  it("reports how many levels a bulk Not set cleared", async () => {
    backend.on("POST", "/schema/measurement-levels/bulk", ok({ count: 2 }));
    page(columnsOf(5));
    fireEvent.click(await screen.findByRole("checkbox", { name: "Select all columns" }));
    fireEvent.change(screen.getByRole("combobox", { name: "Measurement level for selected columns" }), { target: { value: "not_set" } });
    fireEvent.click(screen.getByRole("button", { name: "Set level" }));
    await screen.findByText("Cleared the level of 2 columns. The other 3 had no level you set.");
    expect(bodies("POST", "/schema/measurement-levels/bulk")[0]).toMatchObject({ level: "not_set", column_names: ["c0", "c1", "c2", "c3", "c4"] });
    expect(screen.queryByText(/selected$/)).toBeNull();
  });

  it("shows the scanned-and-now detail after a scan of fewer columns", async () => {
    backend.on("GET", "/pii/survey/status", { scanned: true, scanned_at: "2026-12-01T10:00:00Z", columns_scanned: 40, columns_flagged: 1 });
    backend.on("GET", "/pii/survey", [{ column_name: "c1", confidence: "high", pii_types: ["email_address"], reasons: ["Matches the email pattern in 90% of sampled values."] }]);
    page(columnsOf(42));
    expect(await screen.findByText("1 of 40 columns may contain personal information")).toBeInTheDocument();
    expect(screen.getByText(/^40 columns scanned, 42 now · last scanned /)).toBeInTheDocument();
    expect(screen.getByTitle("email address")).toHaveTextContent("PII");
  });
});

describe("editing in the table", () => {
  it("saves a changed description on Enter, and Escape restores without sending", async () => {
    backend.on("PATCH", "/janitor/columns", ok({ column_name: "age" }));
    page([{ column_name: "age", dtype: "BIGINT", description: "" }]);
    fireEvent.click(await screen.findByText("No description yet."));
    const box = screen.getByRole("textbox", { name: "Description of age" });
    fireEvent.change(box, { target: { value: "Age at intake" } });
    fireEvent.keyDown(box, { key: "Escape" });
    expect(backend.calls("PATCH", "/janitor/columns")).toHaveLength(0);
    fireEvent.click(screen.getByText("No description yet."));
    const again = screen.getByRole("textbox", { name: "Description of age" });
    fireEvent.change(again, { target: { value: "Age at intake" } });
    fireEvent.keyDown(again, { key: "Enter" });
    await waitFor(() => expect(bodies("PATCH", "/janitor/columns")).toEqual([{ dataset_name: "survey", column_name: "age", description: "Age at intake" }]));
  });

  it("sends the whole new order when a row is dropped on another", async () => {
    backend.on("PATCH", "/janitor/columns/order", ok({ changed: true, op_id: "op1" }));
    page(columnsOf(3));
    await screen.findAllByTitle("Drag to reorder");
    fireEvent.dragStart(screen.getAllByTitle("Drag to reorder")[2]);
    fireEvent.drop(screen.getByRole("checkbox", { name: "Select column c0" }).closest("tr")!);
    await waitFor(() => expect(bodies("PATCH", "/janitor/columns/order")).toEqual([{ dataset_name: "survey", project_id: null, order: ["c2", "c0", "c1"] }]));
    // A drop on itself sends nothing.
    fireEvent.dragStart(screen.getAllByTitle("Drag to reorder")[1]);
    fireEvent.drop(screen.getByRole("checkbox", { name: "Select column c1" }).closest("tr")!);
    expect(backend.calls("PATCH", "/janitor/columns/order")).toHaveLength(1);
  });

  it("copies a codebook from a related dataset and reports what it copied", async () => {
    backend.on("GET", "/schema-codebook/candidates?project_id=p1&dataset_id=d1", [{ dataset_id: "d2", display_name: "wave 1", is_derived_from: true }]);
    backend.on("POST", "/schema-codebook/preview", ok({ counts: { descriptions: 2, units: 1 }, skipped_no_source_column: 1, skipped_value_labels: [] }));
    backend.on("POST", "/schema-codebook/adopt", ok({ counts: { descriptions: 2, units: 1 }, skipped_no_source_column: 1, skipped_value_labels: [] }));
    backend.on("GET", "/janitor/columns", { dataset_id: "d1", columns: columnsOf(2) });
    renderWithProviders(<ColumnsPage activeDataset="survey" activeProject="p1" datasetId="d1" />, { route: "/schema" });
    await screen.findByRole("checkbox", { name: "Select column c0" });
    fireEvent.click(screen.getByRole("button", { name: /Copy codebook from another dataset/ }));
    const dialog = screen.getByTestId("codebook-copy");
    const select = await within(dialog).findByRole("combobox");
    await within(dialog).findByRole("option", { name: "wave 1 (related dataset)" });
    fireEvent.change(select, { target: { value: "d2" } });
    await within(dialog).findByText("Would copy 2 descriptions, 1 unit (1 column skipped: no matching name).");
    fireEvent.click(within(dialog).getByRole("button", { name: "Copy codebook" }));
    await within(dialog).findByText("Copied 2 descriptions, 1 unit from wave 1. 1 column had no matching name in that dataset and were skipped.");
    expect(within(dialog).getByRole("button", { name: "Close" })).toBeInTheDocument();
    expect(bodies("POST", "/schema-codebook/adopt")).toEqual([{ target_dataset_id: "d1", source_dataset_id: "d2" }]);
  });
});

describe("the frame", () => {
  it("opens the view named in the query and writes the chosen tab back", async () => {
    backend.on("GET", "/encodings/status", { has_encodings: true, total: 3, approved: 1 });
    backend.on("GET", "/column-batteries", { groups: [] });
    page(columnsOf(1), "/schema?view=blocks");
    expect(await screen.findByText("No question blocks found")).toBeInTheDocument();
    const mappings = await screen.findByRole("tab", { name: /Category mappings/ });
    expect(mappings).toHaveTextContent("2");
    fireEvent.click(screen.getByRole("tab", { name: "Columns" }));
    await waitFor(() => expect(routerLocation().search).toBe(""));
    fireEvent.click(screen.getByRole("tab", { name: /Profile/ }));
    await waitFor(() => expect(routerLocation().search).toBe("?view=profile"));
  });
});

describe("category mappings", () => {
  it("restores a binary mapping's order when the flip cannot be saved", async () => {
    backend.on("GET", "/encodings", [{ column_name: "smoker", encoding_type: "binary", mappings: [{ original_value: "no", encoded_value: 0 }, { original_value: "yes", encoded_value: 1 }] }]);
    backend.on("GET", "/encodings/status", { total: 1, approved: 0 });
    backend.on("POST", "/encodings/update", () => {
      throw new TypeError("Failed to fetch");
    });
    renderWithProviders(<MappingsView dataset="survey" />);
    await screen.findByText("0 / 1 approved");
    const firstValue = () => screen.getAllByRole("row")[1].textContent;
    expect(firstValue()).toContain("no");
    fireEvent.click(screen.getByRole("button", { name: "Flip 0 / 1" }));
    await screen.findByText("Could not save this change.");
    expect(firstValue()).toContain("no");
    expect(bodies("POST", "/encodings/update")[0]).toEqual({ dataset_name: "survey", column_name: "smoker", new_order: ["yes", "no"] });
  });
});

describe("the profile", () => {
  it("queues a profile, shows it waiting, and shows it once built, then stops asking", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const replies = [{ cached: false }, { job_running: true }, { cached: true }];
    backend.on("GET", "/profile/status", (_req, n) => ok(replies[Math.min(n, replies.length - 1)]));
    backend.on("POST", "/enrichment/enqueue", ok({ queued: 1 }));
    backend.on("GET", "/profile", ok({ overview: { row_count: 1234, col_count: 3 }, columns: {}, alerts: [] }));
    renderWithProviders(<ProfileView dataset="survey" projectId="p1" />);
    fireEvent.click(await screen.findByRole("button", { name: "Generate Profile" }));
    expect(await screen.findByText("Status: Running: auto-refreshing every 10 s")).toBeInTheDocument();
    expect(bodies("POST", "/enrichment/enqueue")).toEqual([{ dataset_name: "survey", project_id: "p1", job_types: ["deep_profile"] }]);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10_000);
    });
    expect(await screen.findByText((1234).toLocaleString())).toBeInTheDocument();
    const asked = backend.calls("GET", "/profile/status?dataset_name=survey").length;
    await act(async () => {
      await vi.advanceTimersByTimeAsync(30_000);
    });
    expect(backend.calls("GET", "/profile/status?dataset_name=survey")).toHaveLength(asked);
    expect(backend.calls("GET", "/profile?dataset_name=survey")).toHaveLength(1);
  });

  it("stops after ten failed status polls and starts again on Check again", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    backend.on("GET", "/profile/status", json({ detail: "down" }, { status: 503 }));
    renderWithProviders(<ProfileView dataset="survey" projectId={null} />);
    for (let i = 0; i < 10; i++) {
      await act(async () => {
        await vi.advanceTimersByTimeAsync(10_000);
      });
    }
    expect(await screen.findByText("Lost contact with ORVEN's backend while checking on this profile.")).toBeInTheDocument();
    const asked = backend.calls("GET", "/profile/status?dataset_name=survey").length;
    expect(asked).toBe(10);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(30_000);
    });
    expect(backend.calls("GET", "/profile/status?dataset_name=survey")).toHaveLength(10);
    backend.on("GET", "/profile/status", ok({ cached: false }));
    fireEvent.click(screen.getByRole("button", { name: "Check again" }));
    expect(await screen.findByText("No profile has been generated for this dataset yet.")).toBeInTheDocument();
  });
});
