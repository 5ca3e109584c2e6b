import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ErrorBoundary, isChunkLoadError } from "./ErrorBoundary";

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
