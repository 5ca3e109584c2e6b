import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { tipPosition, useDescribeTip } from "../hints/useDescribeTip";
import { isPullDone, isPullError } from "../setup/ollamaPullStatus";
import { DuplicateRowsTable, groupDuplicateRows } from "./DuplicateRowsTable";
import { MiniHistogram, histogramHeights } from "./MiniHistogram";
import { PackMissingState } from "./PackMissingState";

describe("duplicate rows", () => {
  const rows = [
    { first: "Ann", dob: "1990-01-02", city: "Oslo", _row_key: 4 },
    { first: "Bo", dob: null, city: "", _row_key: 5 },
    { first: "Ann", dob: "1990-01-02", city: "Bergen", _row_key: 9 },
    { first: "Bo", dob: null, city: "Oslo", _row_key: 12 },
    { first: "Ann", dob: "1990-01-02", city: null, _row_key: 14 },
    // Same text, another type: "1" and 1 are different keys.
    { first: "1", dob: "x", city: "a", _row_key: 20 },
    { first: 1, dob: "x", city: "b", _row_key: 21 },
  ];

  it("groups by the key values in the order first seen", () => {
    const groups = groupDuplicateRows(rows, ["first", "dob"]);
    expect(groups.map((g) => g.rows.map((r) => r._row_key))).toEqual([[4, 9, 14], [5, 12], [20], [21]]);
  });

  it("shows one table per key with its count, hidden columns left out and empty cells named", () => {
    render(<DuplicateRowsTable rows={rows.slice(0, 5)} keyColumns={["first", "dob"]} truncated />);
    expect(screen.getByText("3 rows share this key")).toBeInTheDocument();
    expect(screen.getByText("2 rows share this key")).toBeInTheDocument();
    const tables = screen.getAllByRole("table");
    expect(tables).toHaveLength(2);
    expect(within(tables[0]).getAllByRole("columnheader").map((h) => h.textContent)).toEqual(["first", "dob", "city"]);
    // Bo's group: a missing birth date twice, an empty city once.
    expect(within(tables[1]).getAllByText("empty")).toHaveLength(3);
    expect(within(tables[1]).getAllByText("empty")[0].tagName).toBe("EM");
    expect(screen.getByText("More rows collide than shown here: this is a bulk issue the count above already covers.")).toBeInTheDocument();
  });

  it("says nothing of truncation when all rows are shown", () => {
    render(<DuplicateRowsTable rows={rows.slice(0, 2)} keyColumns={["first"]} />);
    expect(screen.queryByText(/More rows collide/)).toBeNull();
  });
});

describe("mini histogram", () => {
  it.each([
    [[{ label: "a", count: 10 }, { label: "b", count: 5 }, { label: "c", count: 0 }], [100, 50, 8]],
    [[{ label: "a", count: 100 }, { label: "b", count: 1 }], [100, 8]],
    [[{ label: "a", count: 0 }], [8]],
    [Array.from({ length: 15 }, (_, i) => ({ label: String(i), count: i + 1 })), Array.from({ length: 12 }, (_, i) => Math.max(8, ((i + 1) / 12) * 100))],
  ])("%j → %j", (items, heights) => {
    expect(histogramHeights(items)).toEqual(heights);
  });

  it("lists the first twelve on hover and shows a dash with nothing to draw", () => {
    const items = Array.from({ length: 14 }, (_, i) => ({ label: `v${i}`, count: i }));
    const { container, rerender } = render(<MiniHistogram items={items} />);
    const box = container.querySelector(".mini-histogram")!;
    expect(box.querySelectorAll(".mini-histogram-bar")).toHaveLength(12);
    expect(box.getAttribute("title")).toBe(items.slice(0, 12).map((i) => `${i.label}: ${i.count}`).join(" · "));
    rerender(<MiniHistogram items={[]} />);
    expect(container.textContent).toBe("-");
  });
});

describe("model download status", () => {
  it.each([
    [{ status: "done" }, true, false],
    [{ status: "complete" }, true, false],
    [{ status: "pulling", done: true }, true, false],
    [{ status: "pulling" }, false, false],
    [{ status: "error" }, false, true],
    [null, false, false],
  ])("%j: done %s, error %s", (status, done, error) => {
    expect(isPullDone(status)).toBe(done);
    expect(isPullError(status)).toBe(error);
  });
});

describe("describe tip", () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ["below, left-aligned", { top: 100, bottom: 120, left: 50, right: 90 }, "bottom", { top: 126, left: 50 }],
    ["above", { top: 100, bottom: 120, left: 50, right: 90 }, "top", { top: 94, transform: "translateY(-100%)", left: 50 }],
    ["right-aligned near the right edge", { top: 100, bottom: 120, left: 800, right: 900 }, "bottom", { top: 126, right: 124 }],
    ["exactly 272 px of room stays left-aligned", { top: 0, bottom: 10, left: 752, right: 780 }, "bottom", { top: 16, left: 752 }],
  ] as const)("%s", (_what, rect, side, style) => {
    expect(tipPosition(rect, side, 1024)).toEqual(style);
  });

  function Tipped({ delay }: { delay?: number }) {
    const { triggerProps, popover } = useDescribeTip<HTMLButtonElement>("Rows with no value here", "bottom", delay);
    return (
      <div className="scroller">
        <button type="button" {...triggerProps}>
          Missing
        </button>
        {popover}
      </div>
    );
  }

  it("opens after the delay on hover or focus, into the body, and names its text for the trigger", async () => {
    vi.useFakeTimers();
    const { container } = render(<Tipped />);
    const button = screen.getByRole("button", { name: "Missing" });
    expect(button).toHaveAccessibleDescription("Rows with no value here");
    fireEvent.mouseEnter(button);
    await act(async () => vi.advanceTimersByTime(499));
    expect(document.querySelector(".describe-tip")).toBeNull();
    await act(async () => vi.advanceTimersByTime(1));
    const tip = document.querySelector(".describe-tip")!;
    expect(tip.textContent).toBe("Rows with no value here");
    expect(container.contains(tip)).toBe(false);
    fireEvent.mouseLeave(button);
    expect(document.querySelector(".describe-tip")).toBeNull();
    fireEvent.focus(button);
    fireEvent.blur(button);
    await act(async () => vi.advanceTimersByTime(1000));
    expect(document.querySelector(".describe-tip")).toBeNull();
  });
});

describe("analysis components missing", () => {
  it("names the feature and offers the one-time download", () => {
    render(<PackMissingState featureLabel="Automatic checks" />);
    expect(screen.getByRole("heading", { name: "Setting up analysis components…" })).toBeInTheDocument();
    expect(
      screen.getByText(
        "Automatic checks needs a one-time download (~1.5 GB) of ORVEN's AI libraries. The rest of ORVEN (upload, browse, statistics, charts, data health, export, and chat) is fully usable right now.",
      ),
    ).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Set up analysis components" })).toBeInTheDocument();
  });
});
