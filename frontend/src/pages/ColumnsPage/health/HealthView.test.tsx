import { fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EXPERIENCE_KEY } from "../../../shared/experienceLevel";
import { FakeBackend, installFakeBackend } from "../../../test/fakeBackend";
import { elapse, fakeClock } from "../../../test/fakeTime";
import { renderWithProviders } from "../../../test/renderWithProviders";
import { THRESHOLD_DEBOUNCE_MS } from "../../../shared/health/useDataHealth";
import { HealthView } from "./HealthView";

let backend: FakeBackend;
const REPORT = {
  score: 96,
  grade: "A",
  row_count: 10,
  missing_pct: 1,
  duplicate_rows: 0,
  constant_columns: [],
  issues: [{ kind: "high_missing" }, { kind: "spelling_variants" }],
  sampled: false,
  analyzed_rows: 10,
  suppression: { suppressed_count: 0, message: null },
  columns: [
    {
      name: "age", kind: "number", analysed_as: "numeric", missing_pct: 10, unique: 8, constant: false, outliers: 0, empty_strings: 0, negatives: 0, dist: [],
      suppression: { suppressed_count: 0, message: null }, missing_codes_excluded: { cells: 0 }, missing_codes_notice: null,
    },
  ],
};
const TAIL = " Primary suppression only: a suppressed value can be derived from the other groups shown and the total.";
const NOTICE = "-99 (3 cells), 999 (2 cells) look like missing-value codes but are counted as values: 5 cells not counted as missing.";
const SUPPRESSED = { suppressed_count: 2, message: "2 group(s) suppressed: fewer than 10 rows." };
const withColumn = (extra: object) => ({ ...REPORT, columns: [{ ...REPORT.columns[0], ...extra }] });
beforeEach(() => {
  backend = installFakeBackend();
  backend.on("GET", "/data-health", REPORT);
  backend.on("GET", "/data-health/history", { your_history: [{ score: 96, triggered_by: "ingest", computed_at: new Date().toISOString() }], their_history: [] });
});
afterEach(() => {
  localStorage.clear();
  vi.unstubAllGlobals();
});

describe("data health", () => {
  it("draws grade A with a finding in the warning colour and offers the finding in Clean", async () => {
    const onOpen = vi.fn();
    const { container } = renderWithProviders(<HealthView dataset="survey" datasetId="d1" actionHost={null} onOpen={onOpen} />);
    fireEvent.click(await screen.findByRole("button", { name: "1 finding in Clean" }));
    expect(onOpen).toHaveBeenCalledWith("/janitor");
    expect(container.querySelector(".cp-ring")).toHaveClass("tone-warning");
    expect(await screen.findByText("First recorded score: 96 (uploaded)")).toBeInTheDocument();
  });

  it("clamps the empty threshold in the advanced level and asks again with it", async () => {
    localStorage.setItem(EXPERIENCE_KEY, "advanced");
    fakeClock();
    renderWithProviders(<HealthView dataset="survey" datasetId="d1" actionHost={null} onOpen={() => {}} />);
    const field = await screen.findByRole("spinbutton");
    fireEvent.change(field, { target: { value: "5" } });
    fireEvent.blur(field);
    expect(field).toHaveValue(10);
    // The report is asked for again a moment after the last change: that moment passes at once.
    await elapse(THRESHOLD_DEBOUNCE_MS);
    await waitFor(() => expect(backend.requests.some((r) => r.path.includes("high_missing_pct=0.1"))).toBe(true));
    fireEvent.change(field, { target: { value: "" } });
    fireEvent.blur(field);
    expect(field).toHaveValue(50);
  });

  it.each([
    ["the report's suppression", { ...REPORT, suppression: SUPPRESSED }, false, `${SUPPRESSED.message}${TAIL}`],
    ["a column's suppression in its details", withColumn({ suppression: SUPPRESSED }), true, `${SUPPRESSED.message}${TAIL}`],
    ["a column's missing-value codes in its details", withColumn({ missing_codes_excluded: { cells: 5 }, missing_codes_notice: NOTICE }), true, NOTICE],
  ])("shows %s", async (_what, report, details, text) => {
    backend.on("GET", "/data-health", report);
    renderWithProviders(<HealthView dataset="survey" datasetId="d1" actionHost={null} onOpen={() => {}} />);
    if (details) fireEvent.click(await screen.findByRole("button", { name: "Show details" }));
    expect(await screen.findByText(text)).toBeInTheDocument();
  });

  it("counts the possible missing-value codes beside the missing share, with the notice as hover", async () => {
    backend.on("GET", "/data-health", withColumn({ missing_codes_excluded: { cells: 5 }, missing_codes_notice: NOTICE }));
    renderWithProviders(<HealthView dataset="survey" datasetId="d1" actionHost={null} onOpen={() => {}} />);
    const extra = await screen.findByText("+ 5 possible missing-value codes not counted");
    expect(extra).toHaveAttribute("title", NOTICE);
    // The type shown is how the check counted the column, not its kind.
    expect(extra.closest("tr")?.querySelector(".chip")).toHaveTextContent("numeric");
  });

  it("leaves both notes out when nothing was withheld and no code was found", async () => {
    renderWithProviders(<HealthView dataset="survey" datasetId="d1" actionHost={null} onOpen={() => {}} />);
    fireEvent.click(await screen.findByRole("button", { name: "Show details" }));
    expect(screen.queryByText(/Primary suppression only/)).toBeNull();
    expect(screen.queryByText(/possible missing-value code/)).toBeNull();
  });
});
