import { screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Route, Routes } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import { SuggestedActionCard } from "./SuggestedActionCard";
import { actionLink, optionLabel, suggestedAction } from "./suggestedAction";

describe("suggested action links", () => {
  it.each([
    [{ type: "create_chart", params: { config: { x: "age" } } }, "/charts", "Open in Charts", { x: "age" }],
    [{ type: "run_factors", params: { target: "churn" } }, "/factors", "Open in Factor Finder", { target: "churn" }],
    [{ type: "run_factors", params: {} }, "/factors", "Open in Factor Finder", null],
    [{ type: "run_deep", params: { target: "churn", tier: "fast" } }, "/sandbox", "Open in Train", { target: "churn", tier: "fast" }],
    [{ type: "run_deep" }, "/sandbox", "Open in Train", null],
    [{ type: "show_health", params: { target: "x" } }, "/schema?view=health", "Open Data health", null],
    [{ type: "show_signal" }, "/signals", "Open Patterns", null],
  ])("%j", (action, route, button, payload) => {
    expect(actionLink(action)).toEqual({ route, button, payload });
  });

  it("knows no other types and reads only action records", () => {
    expect(actionLink({ type: "launch" })).toBeNull();
    expect(suggestedAction("clarify")).toBeNull();
    expect(suggestedAction(null)).toBeNull();
    expect(suggestedAction({ type: "show_signal" })).toEqual({ type: "show_signal" });
  });

  it("shows a bare column name by its label and a phrase as it is", () => {
    expect(optionLabel("wait_min", { wait_min: "Waiting time" })).toBe("Waiting time");
    expect(optionLabel("wait min", { "wait min": "Other" })).toBe("wait min");
    expect(optionLabel("age", {})).toBe("age");
  });
});

describe("the suggested action card", () => {
  beforeEach(() => sessionStorage.clear());

  function renderCard(action: Parameters<typeof SuggestedActionCard>[0]["action"], enabled = true) {
    const onClarify = vi.fn();
    renderWithProviders(
      <Routes>
        <Route path="/" element={<SuggestedActionCard action={action} enabled={enabled} onClarify={onClarify} />} />
        <Route path="/factors" element={<p>Factors page</p>} />
      </Routes>,
    );
    return onClarify;
  }

  it("leaves a hand-over for the target tab and opens the route", async () => {
    renderCard({ type: "run_factors", params: { target: "churn" }, preview: "Rank what drives churn.", target_tab: "factors" });
    expect(screen.getByText("Suggested action")).toBeInTheDocument();
    expect(screen.getByText("Rank what drives churn.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Open in Factor Finder" }));
    expect(await screen.findByText("Factors page")).toBeInTheDocument();
    expect(JSON.parse(sessionStorage.getItem("orven-pending-action") ?? "{}")).toMatchObject({ tab: "factors", payload: { target: "churn" } });
  });

  it("a factor run without a target leaves no hand-over", async () => {
    renderCard({ type: "run_factors", params: {}, target_tab: "factors" });
    await userEvent.click(screen.getByRole("button", { name: "Open in Factor Finder" }));
    expect(await screen.findByText("Factors page")).toBeInTheDocument();
    expect(sessionStorage.getItem("orven-pending-action")).toBeNull();
  });

  it("is disabled when it is not live", () => {
    renderCard({ type: "show_signal" }, false);
    expect(screen.getByRole("button", { name: "Open Patterns" })).toBeDisabled();
  });

  it("a clarify option shows a column by its label and is handed back as written", async () => {
    const backend = installFakeBackend();
    backend.on("GET", "/janitor/columns?dataset_name=visits", { columns: [{ column_name: "wait_min", display_name: "Waiting time" }] });
    const onClarify = vi.fn();
    renderWithProviders(
      <SuggestedActionCard action={{ type: "clarify", clarify: { options: ["wait_min", "time in queue"], id: "c1", round: 1 } }} enabled dataset="visits" onClarify={onClarify} />,
    );
    await userEvent.click(await screen.findByRole("button", { name: "Waiting time" }));
    expect(onClarify).toHaveBeenCalledWith("wait_min");
    await userEvent.click(screen.getByRole("button", { name: "time in queue" }));
    expect(onClarify).toHaveBeenLastCalledWith("time in queue");
  });
});
