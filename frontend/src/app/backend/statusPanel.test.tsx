import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend, ok, type FakeBackend } from "../../test/fakeBackend";
import { installFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import { BackendStatusPanel } from "./BackendStatusPanel";

let bridge: FakeBridge;
let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
  bridge = installFakeBridge();
});

const base = { busy: false, booting: false, exitRecord: null, collapsed: false };

describe("backend status panel", () => {
  it.each([
    [{ status: "ok", busy: true }, "Engine busy", "ORVEN is busy finishing setup, so it is slow to answer. It will reconnect on its own."],
    [{ status: "error", exitRecord: { code: 1, autoRestart: true } }, "Engine restarting", "ORVEN's engine crashed and is restarting automatically."],
    [{ status: "error", booting: true }, "Engine starting", "ORVEN's engine is still starting. A first launch can take a few minutes."],
    [{ status: "error", exitRecord: { code: 3 } }, "Backend offline", /ORVEN's engine stopped unexpectedly \(exit code 3\)/],
    [{ status: "error" }, "Backend offline", "Backend offline"],
  ] as const)("%j", (props, headline, text) => {
    render(<BackendStatusPanel {...base} {...props} clearExitRecord={() => {}} />);
    const panel = screen.getByRole("status", { name: headline });
    expect(panel).toHaveTextContent(text instanceof RegExp ? text : text);
    expect(screen.queryByRole("button", { name: "Restart backend" }) !== null).toBe(headline === "Backend offline");
  });

  it("is hidden while the backend is fine", () => {
    const { container } = render(<BackendStatusPanel {...base} status="ok" clearExitRecord={() => {}} />);
    expect(container).toBeEmptyDOMElement();
  });

  it("shows the shell's reason when a restart is refused", async () => {
    bridge.reject("restart_backend", "There is no bundled backend in this install.");
    const clear = vi.fn();
    render(<BackendStatusPanel {...base} status="error" clearExitRecord={clear} />);
    await userEvent.click(screen.getByRole("button", { name: "Restart backend" }));
    expect(await screen.findByText("There is no bundled backend in this install.")).toBeInTheDocument();
    expect(clear).toHaveBeenCalled();
  });

  it("goes away once the restarted backend answers", async () => {
    backend.on("GET", "/health", ok({}));
    const { rerender } = render(<BackendStatusPanel {...base} status="error" clearExitRecord={() => {}} />);
    await userEvent.click(screen.getByRole("button", { name: "Restart backend" }));
    await waitFor(() => expect(bridge.commands()).toContain("restart_backend"));
    rerender(<BackendStatusPanel {...base} status="ok" clearExitRecord={() => {}} />);
    await waitFor(() => expect(screen.queryByRole("status")).toBeNull());
  });
});
