import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DataProblemsTab } from "./CheckTabs";
import { confirmable, dateFormatLabel, fixToSend, mapLines, polarityNote } from "./ReviewFixes";

describe("review & apply texts", () => {
  it.each([
    ["%m/%d/%Y", undefined, "MM/DD/YYYY (US)"],
    ["%d/%m/%Y", { "%d/%m/%Y": "Day/month/year" }, "Day/month/year (Intl)"],
    ["%Y.%m.%d", { "%Y.%m.%d": "Minguo" }, "Minguo"],
    ["%Y%m%d", undefined, "Other format"],
  ])("date button for %s", (format, labels, text) => expect(dateFormatLabel(format, labels)).toBe(text));

  it("lists six changes of a map and counts the rest", () => {
    const map = Object.fromEntries(Array.from({ length: 8 }, (_, i) => [`v${i}`, "V"]));
    expect(mapLines(map)).toEqual(["v0 → V", "v1 → V", "v2 → V", "v3 → V", "v4 → V", "v5 → V", "+2 more"]);
    expect(mapLines({})).toEqual(["No changes proposed."]);
  });

  it("sends the chosen reading, the own clean-up or the map; nothing when there is nothing to apply", () => {
    const date = { kind: "ambiguous_date", message: "", fix: { action: "to_date", candidates: [["mdy", "%m/%d/%Y"]] } };
    expect(fixToSend(date, ["mdy", "%m/%d/%Y"], undefined)).toEqual({ action: "to_date", kind: "mdy", format: "%m/%d/%Y" });
    expect(fixToSend(date, null, undefined)).toBeNull();
    expect(fixToSend({ kind: "html_artifacts", message: "", fix: { action: "strip_html" } }, null, undefined)).toEqual({ action: "strip_html" });
    expect(fixToSend({ kind: "category_variants", message: "", fix: {} }, null, {})).toBeNull();
    expect(fixToSend({ kind: "category_variants", message: "", fix: {} }, null, { a: "A" })).toEqual({ action: "harmonize", map: { a: "A" } });
  });

  it("keeps only confirmable kinds that carry a fix", () => {
    const kept = confirmable([
      { kind: "html_artifacts", message: "", fix: { action: "strip_html" } },
      { kind: "html_artifacts", message: "" },
      { kind: "clean", message: "", fix: {} },
    ]);
    expect(kept).toHaveLength(1);
  });

  it.each([
    [1, "ORVEN left out 1 change that would have turned a yes answer into a no (or the reverse)."],
    [2, "ORVEN left out 2 changes that would have turned a yes answer into a no (or the reverse)."],
  ])("polarity note %i", (n, text) => expect(polarityNote(n)).toBe(text));
});

describe("review & apply in data problems", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("applies a category fix in place and offers an undo of exactly that step", async () => {
    const health = {
      issues: [],
      quality_issues: [{ kind: "category_variants", column: "city", message: "'city' writes 1 answer in more than one way", fix: { action: "harmonize", map: { oslo: "Oslo" } } }],
    };
    const posted: unknown[] = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string, init?: RequestInit) => {
        if (String(url).includes("/health/apply-fix")) {
          posted.push(JSON.parse(String(init?.body)));
          return new Response(JSON.stringify({ success: true, data: { in_place: true, op_id: "op7", dropped_polarity_crossing: 1, encoding_notice: null } }), { status: 200 });
        }
        return new Response(JSON.stringify({ success: true, data: health }), { status: 200 });
      }),
    );
    const toast = vi.fn();
    const undo = vi.fn();
    render(<DataProblemsTab ds={{ name: "d", id: "1" }} label={(c) => c} onConvert={() => {}} review={{ projectId: "p", toast, undo, open: () => {} }} />);
    await screen.findByText("oslo → Oslo");
    expect(screen.queryByText("Nothing flagged: this data passed every check.")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Apply" }));
    await waitFor(() => expect(posted).toHaveLength(1));
    expect(posted[0]).toMatchObject({ project_id: "p", column: "city", fix: { action: "harmonize", map: { oslo: "Oslo" } } });
    await waitFor(() => expect(toast).toHaveBeenCalledWith(expect.objectContaining({ message: "Applied: category fix" })));
    toast.mock.calls[0][0].action.onClick();
    expect(undo).toHaveBeenCalledWith("op7");
    await screen.findByText(/ORVEN left out 1 change/);
  });

  it("shows nothing to review outside a project", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response(JSON.stringify({ success: true, data: { issues: [], quality_issues: [{ kind: "html_artifacts", column: "n", message: "m", fix: { action: "strip_html" } }] } }), { status: 200 })),
    );
    render(<DataProblemsTab ds={{ name: "d", id: "1" }} label={(c) => c} onConvert={() => {}} review={{ projectId: null, toast: () => {}, undo: () => {}, open: () => {} }} />);
    await screen.findByText("Nothing flagged: this data passed every check.");
    expect(screen.queryByText("Review & apply")).toBeNull();
  });
});
