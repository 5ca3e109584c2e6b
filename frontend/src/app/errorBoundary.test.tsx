import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installHealthyBackend, PROJECT } from "../test/fakeApp";
import { navigateTo, renderWithProviders } from "../test/renderWithProviders";
import { App } from "./App";
import { ErrorBoundary, isChunkLoadError } from "./ErrorBoundary";
import { windowReload } from "./windowReload";

// A page that fails while it draws, with the sentence a refused reply carries.
const savedCharts = vi.hoisted(() => ({ fails: true }));
vi.mock("../pages/SavedChartsPage", async () => {
  const { ApiError } = await import("../shared/api");
  return {
    default: function SavedChartsPage() {
      if (savedCharts.fails) throw new ApiError("The saved charts could not be read.", 500, null);
      return <p>Saved charts listed</p>;
    },
  };
});

let failing = true;
function Flaky() {
  if (failing) throw new TypeError("x is undefined");
  return <p>Page content</p>;
}

function Switcher() {
  const [path, setPath] = useState("/describe");
  return (
    <>
      <button onClick={() => setPath("/charts")}>switch</button>
      <ErrorBoundary pageTitle="Statistics" resetKey={path}>
        <Flaky />
      </ErrorBoundary>
    </>
  );
}

beforeEach(() => {
  failing = true;
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("error boundary", () => {
  it("names the page, and shows again when the retry fails too", async () => {
    render(<Switcher />);
    expect(screen.getByText(/The Statistics page stopped responding\./)).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByText("Something went wrong")).toBeInTheDocument();
    expect(console.error).toHaveBeenCalledWith("ORVEN render error:", expect.any(TypeError));
  });

  it("renders the page again once it recovers, and switching pages clears it", async () => {
    render(<Switcher />);
    failing = false;
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByText("Page content")).toBeInTheDocument();
    failing = true;
  });

  it("clears when the path changes", async () => {
    render(<Switcher />);
    failing = false;
    await userEvent.click(screen.getByRole("button", { name: "switch" }));
    expect(screen.getByText("Page content")).toBeInTheDocument();
  });

  it.each([
    [Object.assign(new Error("x"), { name: "ChunkLoadError" }), true],
    [new TypeError("Failed to fetch dynamically imported module: /assets/ChatPage.js"), true],
    [new Error("Importing a module script failed."), true],
    [new Error("Loading chunk 7 failed."), true],
    [new Error("Loading chunk 7"), false],
    [new TypeError("x is undefined"), false],
  ])("%s is a failed module load: %s", (error, chunk) => {
    expect(isChunkLoadError(error)).toBe(chunk);
  });
});

describe("a page that fails inside the frame", () => {
  it("keeps the sidebar and title bar, shows the backend's sentence, and reads the page again on Try again", async () => {
    savedCharts.fails = true;
    installHealthyBackend();
    renderWithProviders(<App />);
    await userEvent.click(await screen.findByRole("button", { name: new RegExp(PROJECT.name) }));
    await screen.findByRole("navigation", { name: "Main navigation" });
    await act(async () => navigateTo("/saved-charts"));
    expect(await screen.findByText(/The saved charts could not be read\. Everything else is still running/)).toBeInTheDocument();
    expect(screen.getByRole("navigation", { name: "Main navigation" })).toBeInTheDocument();
    expect(screen.getByRole("main", { name: "Saved charts" })).toBeInTheDocument();
    savedCharts.fails = false;
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(await screen.findByText("Saved charts listed")).toBeInTheDocument();
  });
});

describe("a fault in the frame itself", () => {
  it("shows the error with a reload instead of an empty window", async () => {
    installHealthyBackend();
    const reload = vi.spyOn(windowReload, "now").mockImplementation(() => {});
    renderWithProviders(
      <App
        monitorFactory={() => {
          throw new TypeError("x is undefined");
        }}
      />,
    );
    expect(await screen.findByText("This page stopped responding. Try again to reload ORVEN.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(reload).toHaveBeenCalledOnce();
  });
});
