import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { defaultConfig, type ChartConfig } from "../../shared/charts/chartConfig";
import { FakeBackend, installFakeBackend, json, ok } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import { AddonsPanel, addonCards } from "./AddonsPanel";

let backend: FakeBackend;
let last: ChartConfig | null = null;

function Harness({ start }: { start: ChartConfig }) {
  const [config, setConfig] = useState(start);
  return (
    <AddonsPanel
      config={config}
      dataset={{ name: "visits", id: "d1" }}
      columns={[{ name: "age" }, { name: "wait" }]}
      onChange={(c) => {
        last = c;
        setConfig(c);
      }}
    />
  );
}

const scatter = (extra: Partial<ChartConfig> = {}): ChartConfig => ({ ...defaultConfig(), chart_type: "scatter", x: "age", y: "wait", ...extra });

const olsReply = (n: number, r2: number, significant: boolean) =>
  ok({ coefficients: [{ term: "const", coef: 1.23456 }, { term: "age", coef: 0.5 }], r2, n_obs: n, p_value: significant ? 0.001 : 0.3, significant });

async function openTrend(start = scatter()) {
  renderWithProviders(<Harness start={start} />);
  await userEvent.click(screen.getByRole("button", { name: "Trend line" }));
}

beforeEach(() => {
  localStorage.clear();
  last = null;
  backend = installFakeBackend();
});

describe("add-on cards", () => {
  it.each([
    ["scatter", ["Trend line", "Reference line", "Smoothed line", "Annotation", "Highlight group"]],
    ["bar", ["Reference line", "Error bars", "Annotation", "Highlight group"]],
    ["line", ["Reference line", "Annotation", "Highlight group"]],
    ["histogram", []],
  ])("a %s chart offers %j", (type, labels) => {
    expect(addonCards(type).map((c) => c.label)).toEqual(labels);
  });
});

describe("the trend line add-on", () => {
  it("fits through the Statistics route on the chart's rows and stores the fit on Done", async () => {
    const filter = [{ column: "wait", op: "gt", value: 2 }];
    backend.on("POST", "/stats/ols", olsReply(40, 0.42, true));
    await openTrend(scatter({ conditions: filter as ChartConfig["conditions"] }));
    expect(await screen.findByText("y = 1.235 + 0.500x")).toBeInTheDocument();
    expect(screen.getByText("R squared = 0.420 (n = 40)")).toBeInTheDocument();
    const sent = JSON.parse(String(backend.calls("POST", "/stats/ols")[0].body));
    expect(sent).toEqual({ dataset_name: "visits", dataset_id: "d1", target_col: "wait", feature_cols: ["age"], alpha: 0.05, apply_weight: false, conditions: filter });
    await userEvent.click(screen.getByRole("button", { name: "Done" }));
    expect(last!.opts).toMatchObject({ trend_line: true, trend_slope: 0.5, trend_intercept: 1.23456, trend_r2: 0.42, trend_n: 40, trend_caveats: [] });
    expect(screen.getByText("1 add-on active")).toBeInTheDocument();
  });

  it("refuses four points, disables the equation and stores the line switched off", async () => {
    backend.on("POST", "/stats/ols", olsReply(4, 0.9, true));
    await openTrend();
    expect(await screen.findByText("Too few points (n = 4) for a reliable trend line.")).toBeInTheDocument();
    expect(screen.getByRole("checkbox", { name: "Show equation" })).toBeDisabled();
    await userEvent.click(screen.getByRole("button", { name: "Done" }));
    expect(last!.opts.trend_line).toBe(false);
  });

  it("words a weak, non-significant fit at the Factor Finder's alpha", async () => {
    localStorage.setItem("orven-factors-alpha", "0.005");
    backend.on("POST", "/stats/ols", olsReply(30, 0.05, false));
    await openTrend();
    expect(await screen.findByText("This line explains very little of the variation (R² = 0.05).")).toBeInTheDocument();
    expect(screen.getByText("Not statistically significant at the 0.5% level.")).toBeInTheDocument();
    expect(JSON.parse(String(backend.calls("POST", "/stats/ols")[0].body)).alpha).toBe(0.005);
  });

  it.each([
    ["the backend's refusal", () => json({ detail: "wait has no variation." }, { status: 422 }), "wait has no variation."],
    ["no reply at all", () => Promise.reject(new TypeError("Failed to fetch")), "Could not reach ORVEN to fit this trend line."],
  ])("shows %s", async (_name, reply, text) => {
    backend.on("POST", "/stats/ols", reply as () => Response);
    await openTrend();
    expect(await screen.findByText(text)).toBeInTheDocument();
  });
});

describe("the highlight group add-on", () => {
  it("keeps its conditions and colour, enabled only with a condition, and leaves the chart's options alone", async () => {
    const highlight = { enabled: true, conditions: [{ column: "age", op: "gt", value: 40 }], color: "#E45756" };
    backend.on("GET", "/filters/column-domain", ok({ kind: "number", filtered_as: "numeric", min: 1, max: 90 }));
    renderWithProviders(<Harness start={scatter({ opts: { ...defaultConfig().opts, _addons: { highlightGroup: highlight } } })} />);
    await userEvent.click(screen.getByRole("button", { name: "Highlight group" }));
    expect(screen.getByText("Preview only for now. Not yet applied to a live chart.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Done" }));
    await waitFor(() => expect(last).not.toBeNull());
    expect(last!.opts._unwired).toMatchObject({ highlightGroup: highlight });
    expect(last!.conditions).toEqual([]);
  });
});
