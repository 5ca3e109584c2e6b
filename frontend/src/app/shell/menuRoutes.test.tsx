import { act, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { installHealthyBackend } from "../../test/fakeApp";
import { installFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import { renderWithProviders, routerLocation } from "../../test/renderWithProviders";
import { takeNewProjectRequest } from "../../shared/project/newProjectRequest";
import { App } from "../App";

let bridge: FakeBridge;
beforeEach(() => {
  installHealthyBackend();
  bridge = installFakeBridge();
  takeNewProjectRequest();
});

describe("menu routes", () => {
  it.each([
    ["settings", "/settings", undefined],
    ["shortcuts", "/settings", { tab: "Shortcuts" }],
    ["upload", "/", undefined],
  ])("%s opens %s with %j", async (word, path, state) => {
    let parked: string | null = null;
    bridge.answer("take_pending_menu_route", () => {
      const w = parked;
      parked = null;
      return w;
    });
    renderWithProviders(<App />, { route: "/" });
    await waitFor(() => expect(bridge.listening("menu-route")).toBe(true));
    parked = word;
    act(() => bridge.fire("menu-route"));
    await waitFor(() => expect(routerLocation()).toMatchObject({ pathname: path, search: "" }));
    expect(routerLocation().state ?? undefined).toEqual(state);
  });

  it("a parked new-project request is taken at start and opens the projects page's new-project form", async () => {
    bridge.answer("take_pending_menu_route", "new-project");
    renderWithProviders(<App />, { route: "/" });
    await screen.findByRole("heading", { name: "Projects" });
    expect(await screen.findByRole("textbox", { name: "Project name" })).toBeInTheDocument();
    // The form took the request: nothing is left to open it a second time.
    expect(takeNewProjectRequest()).toBe(false);
  });
});
