// @vitest-environment jsdom
import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type FakeBackend, installFakeBackend, json, ok } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import { RecipeReapply } from "./RecipeReapply";

// A refreshed sheet as the refresh job reports it: its own steps from before the refresh.
const sheet = {
  dataset_id: "d1",
  dataset_name: "visits",
  prior_dataset_id: "d1",
  recipe_steps: [{ op: "remove_rows_where", params: {}, sentence: "Removed 3 rows." }],
  recipe_omitted: [{ label: "Guessed the waits.", reason: "The model is not kept." }],
};

const bodyOf = (backend: FakeBackend, path: string) => backend.calls("POST", path).map((r) => JSON.parse(String(r.body)) as unknown);

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
});
afterEach(() => vi.unstubAllGlobals());

describe("the offer to re-apply a refreshed sheet's steps", () => {
  it("lists the omitted step with its reason", () => {
    renderWithProviders(<RecipeReapply sheet={sheet} />);
    expect(screen.getByText("You had 2 steps on this sheet; 1 can be re-applied.")).toBeInTheDocument();
    expect(screen.getByText("Guessed the waits. The model is not kept.")).toBeInTheDocument();
  });

  it("records a skip with the backend and goes away", async () => {
    backend.on("POST", "/janitor/replay-decline", ok({ declined: true, refresh_op_id: "op9" }));
    renderWithProviders(<RecipeReapply sheet={sheet} />);
    await userEvent.click(screen.getByRole("button", { name: "Skip" }));
    await waitFor(() => expect(bodyOf(backend, "/janitor/replay-decline")).toEqual([{ target_dataset_name: "visits", target_dataset_id: "d1", steps_offered: 1 }]));
    expect(screen.queryByRole("button", { name: "Apply" })).toBeNull();
    expect(backend.calls("POST", "/janitor/replay")).toEqual([]);
  });

  it.each([
    ["a refused skip", json({ success: false, error: "Not refreshed.", error_code: "not_refreshed", detail: "Not refreshed." }, { status: 409 })],
    ["an unreachable backend", new Response("boom", { status: 500 })],
  ])("still goes away after %s", async (_what, reply) => {
    backend.on("POST", "/janitor/replay-decline", () => reply.clone());
    renderWithProviders(<RecipeReapply sheet={sheet} />);
    await userEvent.click(screen.getByRole("button", { name: "Skip" }));
    await waitFor(() => expect(backend.calls("POST", "/janitor/replay-decline")).toHaveLength(1));
    expect(screen.queryByRole("button", { name: "Skip" })).toBeNull();
  });

  it("applies the sheet's own earlier steps onto its refreshed rows", async () => {
    backend.on("POST", "/janitor/replay", ok({ applied: 1, failed: 0, skipped: 1, failures: [], op_ids: ["op10"], encoding_notice: null }));
    renderWithProviders(<RecipeReapply sheet={sheet} />);
    await userEvent.click(screen.getByRole("button", { name: "Apply" }));
    expect(await screen.findByText("Re-applied 1 step(s) from the previous version. These steps are undoable from History.")).toBeInTheDocument();
    expect(bodyOf(backend, "/janitor/replay")).toEqual([
      { source_dataset_id: "d1", target_dataset_name: "visits", target_dataset_id: "d1", allow_same_dataset: true },
    ]);
  });
});
