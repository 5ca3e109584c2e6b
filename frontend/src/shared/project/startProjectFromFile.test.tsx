import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, json, ok } from "../../test/fakeBackend";
import { renderWithProviders, routerLocation } from "../../test/renderWithProviders";
import { OllamaSetupProvider } from "../setup/OllamaSetupContext";
import { registerFileReceiver, resetHandOverForTests } from "../upload/handOver";
import { SETUP_GATED_TEXT, useStartProjectFromFile } from "./useStartProjectFromFile";

let backend: FakeBackend;
let chosen: File[] | null = [];
beforeEach(() => {
  backend = installFakeBackend();
  backend.on("GET", "/ollama/setup/status", ok({ stage: "ready", percent: 100 }));
  // The browser's file dialog: "choosing" sets the input's files and reports a change.
  vi.spyOn(HTMLInputElement.prototype, "click").mockImplementation(function (this: HTMLInputElement) {
    if (chosen === null) {
      this.dispatchEvent(new Event("cancel"));
      return;
    }
    Object.defineProperty(this, "files", { value: chosen, configurable: true });
    this.dispatchEvent(new Event("change"));
  });
});
afterEach(() => resetHandOverForTests());

function Starter({ setActiveProject }: { setActiveProject?: (p: { id: string; name?: string }) => void }) {
  const start = useStartProjectFromFile(setActiveProject);
  return (
    <button type="button" onClick={() => void start()}>
      Upload your own data
    </button>
  );
}

const file = (name: string) => new File(["a,b\n1,2\n"], name, { type: "text/csv" });

describe("starting a project from a file", () => {
  it("names the project after the first supported file and hands the files to the upload page", async () => {
    const setActiveProject = vi.fn();
    const received: File[][] = [];
    backend.on("POST", "/projects", ok({ id: "p5", name: "2023 sales report final" }));
    chosen = [file("notes.pdf"), file("2023_sales-report final.xlsx"), file("more.csv")];
    renderWithProviders(
      <OllamaSetupProvider>
        <Starter setActiveProject={setActiveProject} />
      </OllamaSetupProvider>,
    );
    await userEvent.click(screen.getByRole("button", { name: "Upload your own data" }));
    await waitFor(() => expect(setActiveProject).toHaveBeenCalledWith(expect.objectContaining({ id: "p5" })));
    expect(JSON.parse(String(backend.calls("POST", "/projects")[0].body))).toEqual({ name: "2023 sales report final" });
    expect(routerLocation().pathname).toBe("/");
    registerFileReceiver((f) => received.push(f));
    expect(received.map((batch) => batch.map((f) => f.name))).toEqual([["2023_sales-report final.xlsx", "more.csv"]]);
  });

  it.each([
    [[file("report.pdf")], "ORVEN reads CSV"],
    [[file("formats.sas7bcat")], "That is a SAS format catalog"],
  ])("refuses files it cannot read: %#", async (files, text) => {
    chosen = files;
    renderWithProviders(<Starter />);
    await userEvent.click(screen.getByRole("button", { name: "Upload your own data" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    expect(backend.calls("POST", "/projects")).toHaveLength(0);
  });

  it("does nothing when the dialog is cancelled, and reports a refused project", async () => {
    chosen = null;
    backend.on("POST", "/projects", json({ detail: "Disk is full" }, { status: 507 }));
    renderWithProviders(<Starter />);
    await userEvent.click(screen.getByRole("button", { name: "Upload your own data" }));
    expect(backend.calls("POST", "/projects")).toHaveLength(0);
    chosen = [file("a.csv")];
    await userEvent.click(screen.getByRole("button", { name: "Upload your own data" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Disk is full");
  });

  it("waits while the engine is being installed", async () => {
    backend.on("GET", "/ollama/setup/status", ok({ stage: "ollama", percent: 40 }));
    renderWithProviders(
      <OllamaSetupProvider>
        <Starter />
      </OllamaSetupProvider>,
    );
    await waitFor(() => expect(backend.calls("GET", "/ollama/setup/status").length).toBeGreaterThan(0));
    await new Promise((r) => setTimeout(r, 0));
    await userEvent.click(screen.getByRole("button", { name: "Upload your own data" }));
    expect(await screen.findByText(SETUP_GATED_TEXT)).toBeInTheDocument();
    expect(HTMLInputElement.prototype.click).not.toHaveBeenCalled();
  });
});
