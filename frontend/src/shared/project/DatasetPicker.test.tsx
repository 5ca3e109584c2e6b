import { screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import { ActiveProjectContext, type ActiveProjectState } from "./ActiveProjectContext";
import { DatasetPicker } from "./DatasetPicker";

const state = (fields: Partial<ActiveProjectState>): ActiveProjectState => ({
  activeProject: "p1",
  activeProjectName: "Clinic",
  activeDataset: "visits",
  isProjectSwitching: false,
  setActiveProject: () => {},
  onDatasetLoaded: () => {},
  setActiveDataset: () => {},
  ...fields,
});

beforeEach(() => {
  localStorage.clear();
});

describe("the title bar's dataset picker", () => {
  it("switches the active dataset and remembers it for the project", async () => {
    const backend = installFakeBackend();
    backend.on("GET", "/projects/p1/datasets", [
      { id: "d1", display_name: "visits" },
      { id: "d2", display_name: "staff", kind: "linked" },
      { id: "d3", display_name: "old", enabled: false },
    ]);
    const setActiveDataset = vi.fn();
    renderWithProviders(
      <ActiveProjectContext.Provider value={state({ setActiveDataset })}>
        <DatasetPicker />
      </ActiveProjectContext.Provider>,
    );
    await userEvent.click(await screen.findByRole("button", { name: /visits/ }));
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["visits", "staff"]);
    expect(screen.getByRole("option", { name: "visits" })).toHaveAttribute("aria-selected", "true");
    await userEvent.click(screen.getByRole("option", { name: /staff/ }));
    expect(setActiveDataset).toHaveBeenCalledWith("staff");
    expect(localStorage.getItem("orven-last-dataset-p1")).toBe("staff");
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();
  });
});
