import { act, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeBackend, installFakeBackend, json, ok } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import { HelpHint } from "./HelpHint";
import { resetHintStoreForTests } from "./hintStore";

let backend: FakeBackend;
beforeEach(() => {
  resetHintStoreForTests();
  backend = installFakeBackend();
  backend.on("GET", "/hints/dismissed", ok({ dismissed: ["old"] }));
});
afterEach(() => resetHintStoreForTests());

describe("help hints", () => {
  it("shows a new hint, records the feature once, and hides it on dismiss", async () => {
    backend.on("POST", "/telemetry/feature-use", ok()).on("POST", "/hints/dismiss", ok({ dismissed: ["cols"] }));
    renderWithProviders(
      <HelpHint id="cols" feature="columns">
        Click a column to see its profile.
      </HelpHint>,
    );
    expect(await screen.findByText("Click a column to see its profile.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Dismiss hint" }));
    await waitFor(() => expect(screen.queryByRole("note")).toBeNull());
    expect(screen.getByRole("button", { name: "More info" })).toBeInTheDocument();
    expect(backend.calls("POST", "/telemetry/feature-use")).toHaveLength(1);
  });

  it("comes back when the backend refuses the dismissal", async () => {
    backend.on("POST", "/hints/dismiss", json({ detail: "no" }, { status: 500 }));
    renderWithProviders(<HelpHint id="cols">Hint text</HelpHint>);
    await userEvent.click(await screen.findByRole("button", { name: "Dismiss hint" }));
    await waitFor(() => expect(screen.getByRole("note")).toBeInTheDocument());
  });

  it("moves old local dismissals to the backend once", async () => {
    localStorage.setItem("orven-hint-legacy", "1");
    backend.on("POST", "/hints/dismiss", ok({ dismissed: ["legacy"] }));
    renderWithProviders(<HelpHint id="old">Already seen</HelpHint>);
    await waitFor(() => expect(localStorage.getItem("orven-hints-migrated")).toBe("1"));
    expect(localStorage.getItem("orven-hint-legacy")).toBeNull();
    expect(JSON.parse(String(backend.calls("POST", "/hints/dismiss")[0].body))).toEqual({ ids: ["legacy"] });
    await act(async () => {});
    expect(screen.queryByRole("note")).toBeNull();
  });
});
