import { fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EXPERIENCE_KEY } from "../../../shared/experienceLevel";
import { FakeBackend, installFakeBackend } from "../../../test/fakeBackend";
import { renderWithProviders } from "../../../test/renderWithProviders";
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
  columns: [{ name: "age", kind: "numeric", missing_pct: 10, unique: 8, constant: false, outliers: 0, empty_strings: 0, negatives: 0, dist: [] }],
};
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
    renderWithProviders(<HealthView dataset="survey" datasetId="d1" actionHost={null} onOpen={() => {}} />);
    const field = await screen.findByRole("spinbutton");
    fireEvent.change(field, { target: { value: "5" } });
    fireEvent.blur(field);
    expect(field).toHaveValue(10);
    await waitFor(() => expect(backend.requests.some((r) => r.path.includes("high_missing_pct=0.1"))).toBe(true), { timeout: 3000 });
    fireEvent.change(field, { target: { value: "" } });
    fireEvent.blur(field);
    expect(field).toHaveValue(50);
  });
});
