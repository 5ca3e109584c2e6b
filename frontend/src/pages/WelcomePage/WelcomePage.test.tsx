import { screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { FakeBackend, installFakeBackend, json, ok } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import WelcomePage, { NO_DEMOS_TEXT } from "./WelcomePage";

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
  backend.on("GET", "/demo/level", ok({ level: "large" }));
});

const EEG = { id: "eeg", title: "EEG Eye State", levels: { large: { file: "e.csv", artifacts: "e.json", rows: 12000, columns: 16 } } };

describe("the welcome page's demos", () => {
  it("shows a card per demo at the backend's level", async () => {
    backend.on("GET", "/demo/manifest.json", json({ version: 1, types: [EEG] }));
    renderWithProviders(<WelcomePage />);
    expect(await screen.findByRole("heading", { name: "Explore a demo dataset" })).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "EEG Eye State" })).toBeInTheDocument();
    expect(screen.getByText("12,000 rows · 16 cols")).toBeInTheDocument();
    expect(screen.queryByText(NO_DEMOS_TEXT)).toBeNull();
  });

  it("says demos are unavailable when the catalogue does not load", async () => {
    renderWithProviders(<WelcomePage />);
    expect(await screen.findByText(NO_DEMOS_TEXT)).toBeInTheDocument();
    expect(screen.queryByRole("heading", { name: "Explore a demo dataset" })).toBeNull();
  });
});
