import { act, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, json, ok } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import { invalidateApiCache } from "../api";
import { FlaggedValuePopover, LINKED_DATASET_TEXT } from "./FlaggedValuePopover";
import type { DatasetFlag, UndoReply } from "./flagTypes";
import { operationLabel } from "./operationLabels";
import { undoMessage, useDatasetFlags, type DatasetFlagsState } from "./useDatasetFlags";

const AGE: DatasetFlag = {
  row_key: 9,
  column: "age",
  rule_id: "extreme_value",
  reason: "300 is far above the rest of 'age'.",
  fix_op: { route: "/janitor/flags/fix", params: { dataset_id: "d1", column: "age", row_key: 9, rule_id: "extreme_value" }, requires: ["action"] },
};
const KEPT: DatasetFlag = { row_key: 4, column: "score", rule_id: "extreme_value", reason: "-40 is far below.", op_id: "op-1" };

let backend: FakeBackend;
let hook: DatasetFlagsState;

function Probe({ id }: { id: string }) {
  hook = useDatasetFlags(id, { datasetName: "visits" });
  return null;
}

function serveFlags(version = 3) {
  backend.on("GET", "/datasets/d1/flags", () => ok({ flags: [AGE], counts: { age: 1 }, stale_ingest_alerts: 2, data_version: version }));
  backend.on("GET", "/datasets/d1/flags?dismissed=true", () => ok({ flags: [KEPT], counts: { score: 1 }, stale_ingest_alerts: 2, data_version: version }));
}

const gets = () => backend.calls("GET", "/datasets/d1/flags").length;
const sent = (method: string, path: string) => backend.calls(method, path).map((r) => JSON.parse(String(r.body)));

beforeEach(() => {
  backend = installFakeBackend();
  serveFlags();
});

async function mount() {
  renderWithProviders(<Probe id="d1" />);
  await waitFor(() => expect(hook.flags).toHaveLength(1));
}

describe("useDatasetFlags", () => {
  it("loads the open and the dismissed flags together, indexed by cell", async () => {
    await mount();
    expect(hook.flagsAt(9, "age")).toEqual([AGE]);
    expect(hook.flagsAt("9", "score")).toEqual([]);
    expect(hook.dismissed).toEqual([KEPT]);
    expect(hook).toMatchObject({ counts: { age: 1 }, staleIngestAlerts: 2, dataVersion: 3 });
  });

  it("lets only the newest load count", async () => {
    let release: () => void = () => {};
    let n = 0;
    backend.on("GET", "/datasets/d1/flags", () => {
      n += 1;
      const version = n;
      if (version === 1) return new Promise<Response>((r) => (release = () => r(ok({ flags: [], counts: {}, stale_ingest_alerts: 0, data_version: 1 }))));
      return ok({ flags: [AGE], counts: { age: 1 }, stale_ingest_alerts: 0, data_version: 2 });
    });
    renderWithProviders(<Probe id="d1" />);
    await waitFor(() => expect(n).toBe(1));
    act(() => invalidateApiCache("/datasets/d1/flags"));
    await waitFor(() => expect(hook.dataVersion).toBe(2));
    await act(async () => release());
    expect(hook.dataVersion).toBe(2);
  });

  it("fixes with the flag's params and the chosen action, then reloads the flags", async () => {
    backend.on("POST", "/janitor/flags/fix", ok({ op_id: "op-2" }));
    await mount();
    const before = gets();
    await act(async () => void (await hook.fix(AGE, "cap")));
    expect(sent("POST", "/janitor/flags/fix")).toEqual([{ ...AGE.fix_op!.params, action: "cap" }]);
    expect(await screen.findByText("Fixed: the value is no longer flagged")).toBeInTheDocument();
    await waitFor(() => expect(gets()).toBe(before + 1));
  });

  it("sends nothing for a fix that needs a choice but got none, or names another route", async () => {
    await mount();
    await act(async () => void (await hook.fix(AGE)));
    await act(async () => void (await hook.fix({ ...AGE, fix_op: { route: "/anything/else", params: {} } }, "cap")));
    expect(backend.requests.filter((r) => r.method === "POST")).toEqual([]);
    expect(await screen.findByText("Error: Choose how to fix this value.")).toBeInTheDocument();
  });

  it("dismisses at the loaded data version", async () => {
    backend.on("POST", "/sheets/d1/ops", ok({ op_id: "op-3" }));
    await mount();
    await act(async () => void (await hook.dismiss(AGE)));
    expect(sent("POST", "/sheets/d1/ops")).toEqual([{ ops: [{ op: "dismiss_flag", column: "age", row_key: 9, rule_id: "extreme_value", data_version: 3 }] }]);
    expect(await screen.findByText("Dismissed: kept as reviewed")).toBeInTheDocument();
  });

  it("reloads the flags when a dismissal is refused as stale, and shows why", async () => {
    const reason = "This dataset changed since it was loaded; reload it and try again.";
    backend.on("POST", "/sheets/d1/ops", () => json({ success: false, error: reason, error_code: "flag_dismiss_stale", detail: { error: "flag_dismiss_stale", reason, data_version: 4 } }, { status: 409 }));
    await mount();
    serveFlags(4);
    const before = gets();
    let result = true;
    await act(async () => void (result = await hook.dismiss(AGE)));
    expect(result).toBe(false);
    expect(await screen.findByText(`Error: ${reason}`)).toBeInTheDocument();
    await waitFor(() => expect(hook.dataVersion).toBe(4));
    expect(gets()).toBe(before + 1);
  });

  it("undoes through the operation log and names what was undone", async () => {
    backend.on("POST", "/janitor/undo", ok({ outcome: "done", message: "Undone: Dismiss Flag", operation_undone: { op_id: "o9", op: "dismiss_flag", label: "Dismiss Flag", sentence: "Dismissed a flag on age." }, op_ids: ["o9"], data_version: 5, dtype_restored: true, value_meta_restored: true, encoding_notice: null }));
    await mount();
    await act(async () => void (await hook.undoDismissal()));
    expect(sent("POST", "/janitor/undo")).toEqual([{ dataset_name: "visits", dataset_id: "d1" }]);
    expect(await screen.findByText("Undone: Dismiss Flag")).toBeInTheDocument();
  });

  it("shows a failure as an error toast", async () => {
    backend.on("POST", "/janitor/undo", () => Promise.reject(new TypeError("Failed to fetch")));
    await mount();
    await act(async () => void (await hook.undoDismissal()));
    expect(await screen.findByText(/^Error: ORVEN's engine isn't responding/)).toBeInTheDocument();
  });
});

describe("undo messages", () => {
  const refused = (outcome: "nothing_to_do" | "not_latest", message: string): UndoReply => ({ outcome, message, operation_undone: null, dtype_restored: true, value_meta_restored: true });
  // A step taken back, named as the backend names it: its operation and that operation's label.
  const undone = (op: string, label: string, over: Partial<UndoReply> = {}) =>
    ({ outcome: "done", message: `Undone: ${label}`, operation_undone: { op_id: "o1", op, label, sentence: "" }, op_ids: ["o1"], data_version: 2, dtype_restored: true, value_meta_restored: true, encoding_notice: null, ...over }) as UndoReply;
  it.each<[UndoReply, string, string]>([
    [refused("nothing_to_do", ""), "info", "Nothing to undo"],
    [refused("nothing_to_do", "Nothing to undo."), "info", "Nothing to undo."],
    [refused("not_latest", "Later changes were made."), "info", "Later changes were made."],
    [undone("cast_column", "Convert a Column", { dtype_restored: false, message: "" }), "warning", "Undone, but one or more columns did not keep their original type."],
    [undone("recode", "Recode", { value_meta_restored: false, message: "Labels of 'q1' were not restored." }), "warning", "Labels of 'q1' were not restored."],
    [undone("remediate_outliers", "Fix Outliers"), "success", "Undone: Fix Outliers"],
    // The page's histories call these by their own names; a step they do not name reads as the backend calls it.
    [undone("find_replace", "Find and Replace"), "success", "Undone: Find & Replace"],
    [undone("missing_code", "Missing Value Codes"), "success", "Undone: Missing Value Codes"],
    [undone("strip_html", "Remove HTML"), "success", "Undone: Remove HTML"],
    [undone("", ""), "success", "Undone"],
    [undone("x", "x", { operation_undone: null } as unknown as Partial<UndoReply>), "success", "Undone"],
  ])("%j reads %s %s", (reply, variant, message) => {
    expect(undoMessage(reply)).toEqual({ variant, message });
  });
});

describe("operation labels", () => {
  it.each([
    ["fill_missing", undefined, "Fill Empty Cells"],
    ["standardize_nulls", undefined, "Fix Placeholder Values"],
    ["standardize_nulls", { mode: "contains" }, "Find & Replace"],
    ["cast_decimal_comma", undefined, "Convert decimal-comma columns"],
    ["dismiss_flag", undefined, "Dismiss Flag"],
    ["refresh_from_file", undefined, "Refresh from File"],
    ["split_by_rows", undefined, "split by rows"],
    ["", undefined, "change"],
    [null, undefined, "change"],
    ["constructor", undefined, "constructor"],
  ])("%s reads %s", (op, params, label) => {
    expect(operationLabel(op, params)).toBe(label);
  });
});

describe("the Flagged value popover", () => {
  const plain: DatasetFlag = { ...AGE, column: "score", fix_op: { route: "/janitor/flags/fix", params: {} } };

  it("offers a choice for fixes that need one, a plain Fix otherwise, and Dismiss", async () => {
    const onFix = vi.fn();
    const onDismiss = vi.fn();
    renderWithProviders(<FlaggedValuePopover flags={[AGE, plain]} onFix={onFix} onDismiss={onDismiss} />);
    expect(screen.getByRole("dialog", { name: "Flagged value" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Remove this row" }));
    await userEvent.click(screen.getByRole("button", { name: "Cap extreme value" }));
    await userEvent.click(screen.getByRole("button", { name: "Fix" }));
    expect(onFix.mock.calls).toEqual([[AGE, "drop"], [AGE, "cap"], [plain]]);
    await userEvent.click(screen.getAllByRole("button", { name: "Dismiss" })[1]);
    expect(onDismiss).toHaveBeenCalledWith(plain);
  });

  it("shows the reasons of a linked dataset without any action", () => {
    renderWithProviders(<FlaggedValuePopover flags={[AGE]} linked onFix={vi.fn()} onDismiss={vi.fn()} />);
    expect(screen.getByText(LINKED_DATASET_TEXT)).toBeInTheDocument();
    expect(screen.getByText(AGE.reason)).toBeInTheDocument();
    expect(screen.queryAllByRole("button")).toEqual([]);
  });

  it("shows Fixing… while a plain fix runs", () => {
    renderWithProviders(<FlaggedValuePopover flags={[plain]} busy onFix={vi.fn()} onDismiss={vi.fn()} />);
    expect(screen.getByRole("button", { name: /Fixing…/ })).toBeInTheDocument();
  });
});
