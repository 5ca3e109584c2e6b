import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useEffect } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ActiveProjectContext, type ActiveProjectState } from "../../shared/project/ActiveProjectContext";
import { useOverlay } from "../../shared/overlay/OverlayContext";
import { installFakeBackend, ok, type FakeBackend } from "../../test/fakeBackend";
import { renderWithProviders, routerLocation } from "../../test/renderWithProviders";
import { CommandPalette } from "./CommandPalette";
import { RECENTS_KEY } from "./paletteMatch";
import { takePendingAction } from "../../shared/pendingAction";
import { recordOf } from "../../shared/api/checked";

function Open() {
  const { openOverlay } = useOverlay();
  useEffect(() => openOverlay("command-palette"), [openOverlay]);
  return null;
}

let backend: FakeBackend;
const setActiveDataset = vi.fn();
const project: ActiveProjectState = {
  activeProject: "p1",
  activeProjectName: "Trial",
  activeDataset: "visits",
  isProjectSwitching: false,
  setActiveProject: () => {},
  onDatasetLoaded: () => {},
  setActiveDataset,
};

beforeEach(() => {
  localStorage.clear();
  setActiveDataset.mockReset();
  backend = installFakeBackend();
  backend.on("GET", "/projects/p1/datasets", ok([{ id: "d1", display_name: "visits" }, { id: "d2", display_name: "scores 2024" }]));
  backend.on("GET", "/saved-charts", ok([]));
  backend.on("GET", "/stats/log", ok({ runs: [] }));
});

function renderPalette() {
  return renderWithProviders(
    <ActiveProjectContext.Provider value={project}>
      <Open />
      <CommandPalette />
    </ActiveProjectContext.Provider>,
  );
}

describe("the command palette", () => {
  it("runs the top match with Enter and stores it as recent", async () => {
    renderPalette();
    const box = await screen.findByRole("combobox");
    await userEvent.type(box, "sc");
    expect(screen.getAllByRole("option")[0]).toHaveTextContent("Saved charts");
    await userEvent.keyboard("{Enter}");
    expect(routerLocation().pathname).toBe("/saved-charts");
    expect(JSON.parse(localStorage.getItem(RECENTS_KEY)!)).toEqual(["route_saved-charts"]);
    expect(screen.queryByRole("combobox")).toBeNull();
  });

  it("switches dataset without adding it to the recents, and shows recents first when empty", async () => {
    localStorage.setItem(RECENTS_KEY, JSON.stringify(["route_describe", "gone_item"]));
    renderPalette();
    const box = await screen.findByRole("combobox");
    expect(screen.getByText("Recent")).toBeInTheDocument();
    expect(screen.getAllByRole("option")[0]).toHaveTextContent("Statistics");
    await waitFor(() => expect(screen.getByRole("option", { name: /scores 2024/ })).toBeInTheDocument());
    await userEvent.type(box, "scores 2024");
    await userEvent.keyboard("{Enter}");
    expect(setActiveDataset).toHaveBeenCalledWith("scores 2024");
    expect(JSON.parse(localStorage.getItem(RECENTS_KEY)!)).toEqual(["route_describe", "gone_item"]);
  });

  it("says so when nothing matches", async () => {
    renderPalette();
    await userEvent.type(await screen.findByRole("combobox"), "zzzz");
    expect(screen.getByText("No results found.")).toBeInTheDocument();
    expect(screen.getByText("Try a different search, or check the spelling.")).toBeInTheDocument();
  });

  it("opens a saved chart on the Charts page with its statuses read afresh", async () => {
    const saved = { id: "c7", name: "Wait by clinic", dataset_name: "scores 2024", dataset_id: "d2", config_version: 1, updated_at: null };
    const config = { chart_type: "scatter", x: "age", y: "wait", color: "", opts: { overlays: [{ column: "wait", mark: "line", agg: "", color: "", axis: "right" }] } };
    // The palette's list is the cached one; the chart is opened from a fresh read that says "wait" is gone.
    backend.on("GET", "/saved-charts", (_req, n) =>
      ok([n === 0 ? { ...saved, config, status: "ok", missing_columns: [], type_changed_columns: [] } : { ...saved, config, status: "columns_missing", missing_columns: ["wait"], type_changed_columns: [] }]),
    );
    renderPalette();
    const box = await screen.findByRole("combobox");
    await waitFor(() => expect(screen.getByRole("option", { name: /Wait by clinic/ })).toBeInTheDocument());
    await userEvent.type(box, "wait by clinic");
    await userEvent.keyboard("{Enter}");
    await waitFor(() => expect(routerLocation().pathname).toBe("/charts"));
    expect(setActiveDataset).toHaveBeenCalledWith("scores 2024");
    const handed = recordOf(takePendingAction("charts"));
    expect(handed).toMatchObject({ _savedChartId: "c7", dataset_name: "scores 2024", x: "age", y: "" });
    expect((handed.opts as { overlays: unknown[] }).overlays).toEqual([]);
    expect(await screen.findByText(/wait is no longer in this dataset\./)).toBeInTheDocument();
  });
});
