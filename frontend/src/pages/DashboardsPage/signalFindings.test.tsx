import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, ok } from "../../test/fakeBackend";
import { elapse, fakeClock } from "../../test/fakeTime";
import type { SignalFinding } from "../../shared/signals";
import { SignalFindingsSection } from "./SignalFindingsSection";

const finding = (id: string, value: string, extra: Record<string, unknown> = {}): SignalFinding => ({
  id,
  kind: "subgroup_deviation",
  headline: `cost is higher when site is ${value}`,
  target: "cost",
  conditions: [{ column: "site", op: "==", value, label: `site is ${value}` }],
  group_size: 90,
  population_size: 400,
  group_stat: 28,
  rest_stat: 20,
  stat_label: "mean",
  effect_size: 1.2,
  severity: 0.8,
  p_adjusted: 0.001,
  ...extra,
});

describe("the groups that stand out section", () => {
  let backend: FakeBackend;
  beforeEach(() => {
    backend = installFakeBackend();
    backend.on("GET", "/signal/discover/active-run", ok(null));
  });

  it.each([
    [null, "ORVEN checks which groups stand out for the outcome of your latest Predict or Deep Analysis run. Run one to set it; an outcome chosen in Factor Finder is not used here."],
    [{ outcome_column: "cost", outcome_searched: true, dataset_name: "v", findings: [] }, "No group stood out for cost once ORVEN corrected for how many groups it checked."],
    [{ outcome_column: "cost", outcome_searched: true, dataset_name: "v", findings: [], suppression: { withheld_count: 2, threshold: 10, message: "2 group(s) are withheld." } }, "2 group(s) are withheld."],
  ])("%j reads its text", (data, text) => {
    render(<SignalFindingsSection data={data} />);
    expect(screen.getByText(text)).toBeInTheDocument();
  });

  it("shows at most three condition groups as cards", () => {
    const findings = ["north", "south", "east", "west"].map((v, i) => finding(`f${i}`, v));
    const { container } = render(<SignalFindingsSection data={{ outcome_column: "cost", outcome_searched: true, dataset_name: "v", findings }} />);
    expect(container.querySelectorAll(".signal-when-then")).toHaveLength(3);
  });

  it("checks now over every row for the outcome and refreshes the board when done", async () => {
    let job = { id: "j1", kind: "signal_discovery", status: "running", progress: 10 } as Record<string, unknown>;
    backend.on("POST", "/signal/discover", ok({ job_id: "j1", status: "pending" })).on("GET", "/jobs/j1", () => ok(job));
    const refresh = vi.fn();
    fakeClock();
    render(<SignalFindingsSection data={{ outcome_column: "cost", outcome_searched: false, dataset_name: "visits" }} displayNames={{ cost: "Cost of visit" }} onRefresh={refresh} />);
    expect(screen.getByText("ORVEN has not checked which groups stand out for Cost of visit yet.")).toBeInTheDocument();
    expect(screen.getByText("Checks every row, even when a board filter is on.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Check now" }));
    expect(await screen.findByRole("button", { name: "Checking…" })).toBeDisabled();
    expect(JSON.parse(String(backend.calls("POST", "/signal/discover")[0].body))).toMatchObject({ dataset_name: "visits", target_column: "cost", ignore_scope: true });
    job = { id: "j1", kind: "signal_discovery", status: "complete", progress: 100, result: { findings: [], meta: {} } };
    // The job is read again one poll interval later.
    await elapse(1_500);
    await waitFor(() => expect(refresh).toHaveBeenCalledTimes(1));
  });

  it("says when the check did not finish", async () => {
    backend.on("POST", "/signal/discover", ok({ job_id: "j2", status: "pending" })).on("GET", "/jobs/j2", ok({ id: "j2", kind: "signal_discovery", status: "failed", error: "boom" }));
    render(<SignalFindingsSection data={{ outcome_column: "cost", outcome_searched: false, dataset_name: "visits" }} />);
    await userEvent.click(screen.getByRole("button", { name: "Check now" }));
    expect(await screen.findByText("That check did not finish. Please try again.")).toBeInTheDocument();
  });
});
