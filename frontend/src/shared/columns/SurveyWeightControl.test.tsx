import { fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, json, ok } from "../../test/fakeBackend";
import { elapse, fakeClock } from "../../test/fakeTime";
import { renderWithProviders } from "../../test/renderWithProviders";
import { SurveyWeightControl } from "./SurveyWeightControl";

let backend: FakeBackend;
const puts = () => backend.calls("PUT", "/agreements/d1").map((r) => JSON.parse(String(r.body)).weight_column);

beforeEach(() => {
  backend = installFakeBackend();
  backend.on("GET", "/agreements/d1", ok({ weight_column: null }));
  backend.on("PUT", "/agreements/d1", (req) => ok({ weight_column: JSON.parse(String(req.body)).weight_column }));
});
afterEach(() => vi.unstubAllGlobals());

describe("choosing a weight", () => {
  it("a weight chosen in one control moves the other control of the same dataset", async () => {
    renderWithProviders(
      <>
        <SurveyWeightControl datasetId="d1" candidates={["wt", "age"]} />
        <SurveyWeightControl datasetId="d1" candidates={["wt", "age"]} />
      </>,
    );
    const [first, second] = await screen.findAllByRole("combobox", { name: /Survey weight/ });
    await waitFor(() => expect(first).toBeEnabled());
    fireEvent.change(first, { target: { value: "wt" } });
    await waitFor(() => expect(second).toHaveValue("wt"));
    expect(puts()).toEqual(["wt"]);
  });

  it("an older answer arriving after a newer one is ignored", async () => {
    let release: () => void = () => {};
    backend.on("PUT", "/agreements/d1", (req, n) => {
      const body = ok({ weight_column: JSON.parse(String(req.body)).weight_column });
      return n === 0 ? new Promise((r) => (release = () => r(body))) : body;
    });
    fakeClock();
    renderWithProviders(<SurveyWeightControl datasetId="d1" candidates={["wt", "age"]} />);
    const select = await screen.findByRole("combobox", { name: /Survey weight/ });
    await waitFor(() => expect(select).toBeEnabled());
    fireEvent.change(select, { target: { value: "wt" } });
    // The request is on its way (its answer can be released) before the newer choice comes.
    await waitFor(() => expect(backend.calls("PUT", "/agreements/d1")).toHaveLength(1));
    window.dispatchEvent(new CustomEvent("orven:weight-declared", { detail: { datasetId: "d1", weight: "age" } }));
    release();
    await waitFor(() => expect(select).toHaveValue("age"));
    // The late reply is read and handled well within a second of the page's time.
    await elapse(1000);
    expect(select).toHaveValue("age");
  });

  it("removing the weight offers to undo it", async () => {
    backend.on("GET", "/agreements/d1", ok({ weight_column: "wt" }));
    renderWithProviders(<SurveyWeightControl datasetId="d1" candidates={["age"]} />);
    const select = await screen.findByRole("combobox", { name: /Survey weight/ });
    await waitFor(() => expect(select).toHaveValue("wt"));
    fireEvent.click(screen.getByRole("button", { name: "Remove weight" }));
    expect(await screen.findByText("Survey weight removed. Results are now unweighted.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Undo" }));
    await waitFor(() => expect(select).toHaveValue("wt"));
    expect(puts()).toEqual([null, "wt"]);
  });
});

describe("what the control shows", () => {
  it.each([
    [["age", "income"], true],
    [["age", "final_weight"], false],
  ])("compact with candidates %j shows only the add button: %s", async (candidates, onlyButton) => {
    renderWithProviders(<SurveyWeightControl datasetId="d1" candidates={candidates} compact />);
    if (onlyButton) {
      fireEvent.click(await screen.findByRole("button", { name: "Add a survey weight" }));
    }
    expect(await screen.findByRole("combobox", { name: /Survey weight/ })).toBeInTheDocument();
  });

  it("a weight that could not be read leaves the menu disabled and says why", async () => {
    backend.on("GET", "/agreements/d1", json({ detail: "boom" }, { status: 500 }));
    renderWithProviders(<SurveyWeightControl datasetId="d1" candidates={["wt"]} />);
    expect(await screen.findByText("Could not read the current survey weight. Reload to change it.")).toBeInTheDocument();
    expect(screen.getByRole("combobox", { name: /Survey weight/ })).toBeDisabled();
  });
});
