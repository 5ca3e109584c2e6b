import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { FakeBackend, installFakeBackend, json, ok } from "../test/fakeBackend";
import { renderWithProviders } from "../test/renderWithProviders";
import { TemplatesFeatureProvider, useTemplatesFeature } from "./templatesFeature";

function Switch() {
  const { enabled, loaded, setEnabled } = useTemplatesFeature();
  if (!loaded) return null;
  return (
    <button type="button" aria-pressed={enabled} onClick={() => setEnabled(!enabled)}>
      Question sets
    </button>
  );
}

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
  backend.on("GET", "/settings/templates", ok({ enabled: false }));
});

describe("switching question sets", () => {
  it("keeps the new state when the save succeeds", async () => {
    backend.on("POST", "/settings/templates", ok({ enabled: true }));
    renderWithProviders(<TemplatesFeatureProvider active><Switch /></TemplatesFeatureProvider>);
    await userEvent.click(await screen.findByRole("button", { name: "Question sets" }));
    await waitFor(() => expect(backend.calls("POST", "/settings/templates")).toHaveLength(1));
    expect(screen.getByRole("button", { name: "Question sets" })).toHaveAttribute("aria-pressed", "true");
    expect(JSON.parse(String(backend.calls("POST", "/settings/templates")[0].body))).toEqual({ enabled: true });
  });

  it("goes back and says why when the save is refused", async () => {
    backend.on("POST", "/settings/templates", json({ detail: "Settings are locked" }, { status: 403 }));
    renderWithProviders(<TemplatesFeatureProvider active><Switch /></TemplatesFeatureProvider>);
    await userEvent.click(await screen.findByRole("button", { name: "Question sets" }));
    expect(await screen.findByText("Settings are locked")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Question sets" })).toHaveAttribute("aria-pressed", "false");
  });
});
