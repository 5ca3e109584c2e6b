import { act, renderHook, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RefreshSummary } from "../../../shared/upload/RefreshSummary";
import { useFileRefresh } from "../../../shared/upload/useFileRefresh";
import { FakeBackend, installFakeBackend, json, ok } from "../../../test/fakeBackend";
import { renderWithProviders } from "../../../test/renderWithProviders";
import type { AppendResult } from "./appendRun";
import { AppendDialog } from "./AppendDialog";
import { ColumnLimitDialog } from "./ColumnLimitDialog";
import { ReplaceDialog } from "./ReplaceDialog";
import { mismatchTitle } from "./SchemaMismatchDialog";
import { appendTotalText, duplicateText, replaceRowsText, type Candidate } from "./similarity";

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
});

const candidate = (over: Partial<Candidate> = {}): Candidate => ({
  dataset_id: "d1",
  display_name: "sales",
  similarity: 0.934,
  row_count: 100,
  incoming_rows: 20,
  duplicate_rows: 0,
  ...over,
});

/** A finished append's result as the backend declares it. */
const appendResult = (over: Partial<AppendResult>): AppendResult => ({
  dataset_id: "d1",
  display_name: "sales",
  dataset_name: "sales",
  rows_appended: 0,
  rows_before: 100,
  new_total_rows: 100,
  missing_codes_notice: null,
  left_blank_columns: [],
  skipped_columns: [],
  cast_failures: {},
  alerts: [],
  champion_refits: [],
  ...over,
});

describe("the append dialog", () => {
  it("starts with the sibling box unticked and warns when every row is already there", () => {
    renderWithProviders(<AppendDialog fileName="s.csv" candidates={[candidate({ duplicate_rows: 20 })]} parkedJobId="park" onCreateNew={() => {}} onAppended={() => {}} onClose={() => {}} />);
    expect(screen.getByText("93% column match: what would you like to do?")).toBeInTheDocument();
    expect(screen.getByRole("checkbox", { name: /Record that this is new data for "sales"/ })).not.toBeChecked();
    expect(screen.getByText("All 20 rows in this file are already in this dataset. Appending would duplicate them.")).toBeInTheDocument();
  });

  it("keeps Append disabled until the scale box is ticked, then sends the confirmation and the mapping", async () => {
    backend
      .on("POST", "/janitor/append", () => new Response(JSON.stringify({ success: true, data: {}, job_id: "a1" }), { headers: { "content-type": "application/json" } }))
      .on("GET", "/jobs/a1", ok({ kind: "append", status: "complete", result: appendResult({ rows_appended: 20, new_total_rows: 120, left_blank_columns: ["region"] }) }));
    const appended = vi.fn();
    renderWithProviders(
      <AppendDialog
        fileName="s.csv"
        candidates={[candidate({ scale_warnings: [{ column: "price", message: "price looks 100 times larger" }], fuzzy_matches: [["price", "Price (USD)"]] })]}
        parkedJobId="park"
        onCreateNew={() => {}}
        onAppended={appended}
        onClose={() => {}}
      />,
    );
    const button = screen.getByRole("button", { name: "Append →" });
    expect(button).toBeDisabled();
    await userEvent.click(screen.getByRole("checkbox", { name: /Append anyway/ }));
    await userEvent.click(button);
    expect(await screen.findByText("Added 20 rows")).toBeInTheDocument();
    expect(screen.getByText(/1 column\(s\) of the dataset has no value for the 20 new rows: region\. It was not in your file/)).toBeInTheDocument();
    expect(JSON.parse(String(backend.calls("POST", "/janitor/append")[0].body))).toEqual({
      dataset_id: "d1",
      job_id_of_upload: "park",
      column_mapping: { "Price (USD)": "price" },
      confirm_scale: true,
    });
    expect(appended).toHaveBeenCalledWith("sales");
  });

  it.each<[Partial<Candidate>, string | null]>([
    [{ duplicate_check: "skipped_too_large" }, "ORVEN did not check whether these rows are already in the dataset, because the file or the dataset is too large to compare. Appending could add rows twice."],
    [{ duplicate_rows: 5, full_row_compare: false, shared_columns: ["a", "b"] }, "5 of 20 rows in this file have the same values as a row in this dataset on the 2 column(s) compared. The file does not hold all of the dataset's columns, so these may not be the same rows."],
    [{ duplicate_rows: 5, looks_like_reupload: true }, "5 of 20 rows in this file are already in this dataset. Appending would duplicate them. This looks like a re-upload of data the dataset already holds, so appending is not recommended."],
    [{}, null],
  ])("duplicates line for %j", (over, text) => expect(duplicateText(candidate(over))).toBe(text));

  it.each<[Partial<Candidate>, string]>([
    [{}, "100 → 120 total rows"],
    [{ incoming_rows: null }, "100 rows now, plus every row of this file"],
  ])("rows line for %j", (over, text) => expect(appendTotalText(candidate(over))).toBe(text));

  it("offers the append of a file too large to count before it is read", () => {
    renderWithProviders(
      <AppendDialog
        fileName="big.json"
        candidates={[candidate({ incoming_rows: null, duplicate_rows: null, duplicate_check: "skipped_too_large", only_in_existing: ["region"] })]}
        parkedJobId="park"
        onCreateNew={() => {}}
        onAppended={() => {}}
        onClose={() => {}}
      />,
    );
    expect(screen.getByText("100 rows now, plus every row of this file")).toBeInTheDocument();
    expect(screen.getByText(/1 column\(s\) not in this file \(left empty for its new rows\): region/)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Append →" })).toBeEnabled();
  });
});

describe("the replace dialog", () => {
  const sameName = { replaceable: true, display_name: "sales", file_id: "f1", row_count: 100, rows_after_cleaning: 98, column_diff: { added: [], removed: [] } };

  it("offers no Append instead without candidates", () => {
    renderWithProviders(
      <ReplaceDialog file={new File(["a"], "sales.csv")} sameName={sameName} preview={{ row_count: 100, row_count_exact: true }} hasCandidates={false} onAppendInstead={() => {}} onKeepBoth={() => {}} onReplaced={() => {}} onClose={() => {}} />,
    );
    expect(screen.getByText("Rows: 100 rows to 98 rows.")).toBeInTheDocument();
    expect(screen.getByText("sales.csv has 100 rows; 2 blank or totals row(s) are removed when the data is loaded.")).toBeInTheDocument();
    expect(screen.getByText("The columns are the same.")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Append instead" })).toBeNull();
  });

  it.each([
    [{ rows_after_cleaning: undefined }, { row_count: 40, row_count_exact: false }, "Rows: 100 rows now, at least 40 rows after the replace."],
    [{ rows_after_cleaning: null }, { row_count: 40, row_count_exact: true }, "Rows: 100 rows now, up to 40 rows after the replace."],
    [{ rows_after_cleaning: null }, { row_count: null, row_count_exact: false }, "Rows: 100 rows now; the file's rows are counted as it is loaded."],
  ])("words the rows of %j", (over, preview, text) => expect(replaceRowsText({ ...sameName, ...over }, preview)).toBe(text));
});

describe("dialogs of a paused or too-wide import", () => {
  it("names 2000 columns when the backend gives no limit", () => {
    renderWithProviders(<ColumnLimitDialog verdict={{ status: "reject_hard", column_count: 2500 }} onClose={() => {}} onReject={() => {}} />);
    expect(screen.getByText(/ORVEN can load up to 2000 columns per file/)).toBeInTheDocument();
  });

  it.each([
    [{ added: ["b"], row_count_dropped: true }, "Schema and data have changed"],
    [{ row_count_dropped: true }, "Row count has dropped sharply"],
    [{ removed: ["a"] }, "Schema has changed"],
  ])("titles the mismatch %j", (data, title) => expect(mismatchTitle(data)).toBe(title));
});

describe("switching to a model that can chat about more columns", () => {
  const verdict = { status: "warn" as const, column_count: 180, active_model: "small:1b", active_limit: 120, upgrade_model: "big:8b", upgrade_model_display: "Big 8B", upgrade_limit: 400 };

  it("downloads the model, sets it and names a role that fell back", async () => {
    backend
      .on("POST", "/ollama/pull", ok({ status: "pulling" }))
      .on("GET", "/ollama/pull/status", ok({ status: "done", progress: 100, done: true }))
      .on("POST", "/settings/model", ok({ model: "big:8b", roles: { chat: { fell_back: false }, vision: { fell_back: true } } }));
    renderWithProviders(<ColumnLimitDialog verdict={verdict} onClose={() => {}} onReject={() => {}} />);
    expect(screen.getByText("Your file has 180 columns. Your current model (small:1b) can chat about up to 120 columns.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Switch to Big 8B" }));
    expect(await screen.findByText("Switched to Big 8B for chat.")).toBeInTheDocument();
    expect(JSON.parse(String(backend.calls("POST", "/settings/model")[0].body))).toEqual({ model: "big:8b", source: "auto_recommended" });
    expect(backend.calls("GET", "/ollama/pull/status?model=big%3A8b")).toHaveLength(1);
  });

  it("says why a download failed", async () => {
    backend.on("POST", "/ollama/pull", ok({})).on("GET", "/ollama/pull/status", ok({ status: "error", error: "disk full" }));
    renderWithProviders(<ColumnLimitDialog verdict={verdict} onClose={() => {}} onReject={() => {}} />);
    await userEvent.click(screen.getByRole("button", { name: "Switch to Big 8B" }));
    expect(await screen.findByText("Download failed: disk full")).toBeInTheDocument();
  });
});

describe("the refresh summary", () => {
  const sheet = { dataset_id: "d1", dataset_name: "sales", rows_before: 10, rows_after: 12, row_delta: 2 };

  it("offers re-runs and re-applying only for what the backend reports", () => {
    const { rerender } = renderWithProviders(<RefreshSummary summary={{ refreshed: [{ ...sheet, templates: [], recipe_steps: 0 }] }} />);
    expect(screen.queryByText(/Re-run your saved analysis/)).toBeNull();
    expect(screen.queryByRole("button", { name: "Apply" })).toBeNull();
    rerender(<RefreshSummary summary={{ refreshed: [{ ...sheet, templates: [{ id: "t1", name: "Weekly", question_count: 4 }], recipe_steps: 2, recipe_omitted: ["Split a column"] }] }} />);
    expect(screen.getByText("Re-run your saved analysis (analyses) on this new data and show what changed:")).toBeInTheDocument();
    expect(screen.getByText("You had 3 steps on this sheet; 2 can be re-applied.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Apply" })).toBeInTheDocument();
  });
});

describe("the refresh operation", () => {
  afterEach(() => vi.useRealTimers());

  it("keeps polling past a result that is not its own", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    backend
      .on("POST", "/files/f1/refresh", () => new Response(JSON.stringify({ success: true, job_id: "r1" }), { headers: { "content-type": "application/json" } }))
      .on("GET", "/jobs/r1", (_r, i) =>
        i === 0 ? ok({ kind: "refresh", status: "complete", result: { dataset_name: "other" } }) : ok({ kind: "refresh", status: "complete", result: { refreshed: [{ rows_before: 1, rows_after: 2 }], file_name: "s.csv" } }),
      );
    const done = vi.fn();
    const { result } = renderHook(() => useFileRefresh("f1", done));
    act(() => result.current.refresh());
    await act(async () => {
      await vi.advanceTimersByTimeAsync(2_000);
    });
    await waitFor(() => expect(done).toHaveBeenCalledTimes(1));
    expect(result.current.summary?.file_name).toBe("s.csv");
    expect(backend.calls("GET", "/jobs/r1")).toHaveLength(2);
  });

  it("words a file ORVEN cannot reach", async () => {
    backend.on("POST", "/files/f1/refresh", json({ success: false, error: "gone", error_code: "source_unavailable", detail: { code: "source_unavailable" } }, { status: 409 }));
    const { result } = renderHook(() => useFileRefresh("f1"));
    act(() => result.current.refresh());
    await waitFor(() => expect(result.current.error).toBe("ORVEN can't reach this file, so it can't re-read it. Point it at the file again."));
  });
});
