import { render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend, ok } from "../../test/fakeBackend";
import { elapse, fakeClock } from "../../test/fakeTime";
import { QuickCleanDialog } from "./QuickCleanDialog";

describe("Quick Clean opened from a data problem's Fix", () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ["high_missing", "Drop columns over 50% empty", "(2)"],
    ["duplicate_rows", "Remove duplicate rows", "(3)"],
  ])("%s: uses the report it was given and ticks that option", async (preset, option, count) => {
    const backend = installFakeBackend().on("POST", "/clean/preview", ok({ summary: { changed: true, removed_rows: 3 } }));
    const report = { duplicate_rows: 3, columns: [{ name: "a", missing_pct: 80 }, { name: "b", missing_pct: 51 }, { name: "c", missing_pct: 10 }] };
    fakeClock();
    render(<QuickCleanDialog ds={{ name: "d", id: "1" }} projectId="p" preset={preset} report={report} onClose={() => {}} />);
    const box = screen.getByRole("checkbox", { name: new RegExp(option) });
    expect(box).toBeChecked();
    expect(box.parentElement).toHaveTextContent(count);
    // The preview is asked for a moment after the last change of the options.
    await elapse(300);
    await waitFor(() => expect(backend.requests.some((r) => r.path.startsWith("/clean/preview"))).toBe(true));
    expect(backend.requests.some((r) => r.path.startsWith("/data-health"))).toBe(false);
  });
});

describe("Quick Clean and repeated rows", () => {
  afterEach(() => vi.unstubAllGlobals());

  const scan = (identical: boolean) => ({
    duplicate_rows: 3,
    columns: [{ name: "a", missing_pct: 0 }],
    issues: [{ kind: "duplicate_rows", severity: "medium", columns: [], message: "3 repeated rows.", detail: { identical_answers: identical } }],
  });

  it.each([
    ["handed over", true, false],
    ["handed over", false, true],
    ["scanned", true, false],
    ["scanned", false, true],
  ])("a report %s whose repeats are identical answers (%s) ticks their removal: %s", async (how, identical, ticked) => {
    installFakeBackend()
      .on("GET", "/data-health", ok(scan(identical)))
      .on("POST", "/clean/preview", ok({ summary: { changed: true, removed_rows: 3 } }));
    render(<QuickCleanDialog ds={{ name: "d", id: "1" }} projectId="p" report={how === "handed over" ? scan(identical) : undefined} onClose={() => {}} />);
    const box = await screen.findByRole("checkbox", { name: /Remove duplicate rows/ });
    await waitFor(() => expect(box.parentElement).toHaveTextContent("(3)"));
    expect((box as HTMLInputElement).checked).toBe(ticked);
  });
});

