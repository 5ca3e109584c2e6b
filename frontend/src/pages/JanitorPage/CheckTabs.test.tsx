import { render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DeepScanTab, dismissedKey, groupFindings, problemHint, toastedKey } from "./CheckTabs";
import { staleAlertsNote } from "./DismissedFlags";

const finding = (id: string, columns: string[]) => ({ id, message: `m ${id}`, columns, row_index: null });

describe("automatic checks", () => {
  it("groups findings by first column and leaves out the dismissed", () => {
    const groups = groupFindings([finding("a", ["x"]), finding("b", []), finding("c", ["x", "y"]), finding("d", ["y"])], ["d"]);
    expect(groups.map(([c, fs]) => [c, fs.map((f) => f.id)])).toEqual([
      ["x", ["a", "c"]],
      ["", ["b"]],
    ]);
  });

  afterEach(() => {
    vi.unstubAllGlobals();
    sessionStorage.clear();
  });

  it("polls while pending, then toasts once per session with the visible findings", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const replies = [
      { status: "pending", pack_missing: false, findings: [], freshness: { state: "fresh", reason: null } },
      { status: "done", pack_missing: false, findings: [finding("a", ["x"]), finding("b", ["x"])], freshness: { state: "fresh", reason: null } },
    ];
    const fetchMock = vi.fn(async () => new Response(JSON.stringify({ success: true, data: replies.shift() ?? replies[0] }), { status: 200 }));
    vi.stubGlobal("fetch", fetchMock);
    sessionStorage.setItem(dismissedKey("d"), JSON.stringify(["b"]));
    const toast = vi.fn();
    render(<DeepScanTab ds={{ name: "d", id: "1" }} label={(c) => c} toast={toast} onView={() => {}} />);
    await screen.findByText(/Analyzing in the background/);
    await vi.advanceTimersByTimeAsync(5_000);
    await waitFor(() => expect(screen.getAllByTestId("deepscan-finding")).toHaveLength(1));
    expect(toast).toHaveBeenCalledWith("Background analysis found 1 more issue", expect.any(Function));
    expect(sessionStorage.getItem(toastedKey("d"))).toBe("1");
    vi.useRealTimers();
  });
});

describe("data problems", () => {
  it.each([
    [{ kind: "outliers", severity: "low", message: "", columns: [] }, "Inspect these extreme values; they can skew averages and models."],
    [{ kind: "duplicate_rows", severity: "medium", message: "", columns: [], detail: { identical_answers: true, note: "Same answers." } }, "Same answers. To remove them anyway, use Remove Duplicates under Make changes: it shows how many rows go first."],
    [{ kind: "month_year_text", severity: "low", message: "", columns: [] }, null],
  ])("hint for %j", (issue, hint) => expect(problemHint(issue)).toBe(hint));
});

describe("upload alerts hidden after a change", () => {
  it.each([
    [0, null],
    [1, "1 data-quality alert found when this file was uploaded is hidden because the data has changed since then, so it may no longer be accurate."],
    [3, "3 data-quality alerts found when this file was uploaded are hidden because the data has changed since then, so they may no longer be accurate."],
  ])("%i", (n, text) => expect(staleAlertsNote(n)).toBe(text));
});
