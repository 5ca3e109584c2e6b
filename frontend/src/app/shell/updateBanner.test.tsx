import { act, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { installFakeBackend, json, ok, type FakeBackend } from "../../test/fakeBackend";
import { installFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import { renderWithProviders } from "../../test/renderWithProviders";
import { UpdateBanner } from "./UpdateBanner";

let bridge: FakeBridge;
let backend: FakeBackend;
let finishInstall: (error?: string) => void;

beforeEach(() => {
  backend = installFakeBackend();
  backend
    .on("GET", "/legal/status", json({ success: true, accepted_version: "2024-06", data: { accepted_version: "2024-06" } }))
    .on("GET", "/settings/offline", ok({ enabled: false }))
    .on("POST", "/egress/record", ok())
    .on("POST", "/settings/update-check", ok())
    .on("POST", "/settings/release-notes/installed", ok());
  bridge = installFakeBridge();
  bridge.answer("check_for_update", { version: "0.3.0", notes: "Faster imports\nMore charts", pubDate: null });
  bridge.answer(
    "install_update",
    () =>
      new Promise((resolve, reject) => {
        finishInstall = (error) => (error ? reject(error) : resolve(null));
      }),
  );
});

describe("update banner", () => {
  it("offers the update with the first line of its notes, and hides on Later", async () => {
    renderWithProviders(<UpdateBanner />);
    expect(await screen.findByText("ORVEN 0.3.0 is available.")).toBeInTheDocument();
    expect(screen.getByText(/Faster imports/)).toHaveAttribute("title", "Faster imports\nMore charts");
    await userEvent.click(screen.getByRole("button", { name: "Dismiss update banner" }));
    expect(screen.queryByText("ORVEN 0.3.0 is available.")).toBeNull();
  });

  it("follows the download and shows why the install was blocked", async () => {
    renderWithProviders(<UpdateBanner />);
    await userEvent.click(await screen.findByRole("button", { name: "Update now" }));
    expect(screen.getByText("Downloading…")).toBeInTheDocument();
    act(() => bridge.fire("update-progress", { downloaded: 50, total: 200 }));
    expect(screen.getByText("Downloading… 25%")).toBeInTheDocument();
    act(() => bridge.fire("update-installing", null));
    expect(screen.getByText("Installing…")).toBeInTheDocument();
    act(() => bridge.fire("update-blocked", { detail: "Another program still uses ORVEN's files:\nreport.xlsx (Excel)" }));
    await act(async () => finishInstall("Update stopped."));
    expect(screen.getByText("Update failed.")).toBeInTheDocument();
    expect(screen.getByText(/Another program still uses ORVEN's files/)).toBeInTheDocument();
    expect(JSON.parse(String(backend.calls("POST", "/settings/release-notes/installed")[0].body))).toEqual({
      version: "0.3.0",
      notes: "Faster imports\nMore charts",
    });
    expect(bridge.listening("update-progress")).toBe(false);
    expect(screen.getByRole("button", { name: "Retry" })).toBeInTheDocument();
  });
});
