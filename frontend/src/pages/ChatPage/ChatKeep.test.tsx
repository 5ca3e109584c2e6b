import { getDefaultNormalizer, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { FakeBackend, installFakeBackend, json } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import ChatPage from "./ChatPage";

const PIN = {
  id: "pin1", dataset_id: "d1", pinned_at: "2026-01-01T00:00:00Z", question: "Average wait?", content: "The average wait is 17.05.", verified: true,
  provenance_claim: { kind: "sql_rerun", sql: 'SELECT avg("wait") FROM "p1a2b3c4d_visits"', params: [], dataset_id: "d1" },
};

let backend: FakeBackend;
beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  backend = installFakeBackend();
  backend.on("GET", "/projects/p1/datasets", [{ id: "d1", display_name: "visits" }]);
  backend.on("POST", "/chat/warmup", { loaded: true, waiting: false });
  backend.on("GET", "/scope/visits?dataset_id=d1", { active: false, conditions: [], description: "", n: 12, total_n: 12 });
  backend.on("GET", "/scope/visits", { active: false, conditions: [], description: "", n: 12, total_n: 12 });
  backend.on("GET", "/chat/turns?dataset_id=d1&limit=50", { turns: [] });
  backend.on("GET", "/chat/memory?dataset_name=visits&project_id=p1", { summaries: [] });
  backend.on("GET", "/chat/suggested-questions?dataset_name=visits", { questions: [{ display: "What is the average wait?", send: "What is the average wait?" }] });
});

describe("what the chat keeps", () => {
  it("a pin rechecks against today's data, and an unpin that fails puts it back", async () => {
    backend.on("GET", "/chat/pins?dataset_id=d1", { pins: [PIN] });
    backend.on("POST", "/provenance/recheck", {
      status: "changed", explanation: "Different now.", rebuild_warnings: [],
      as_recorded: { scalar: 17.05, row_count: 1, truncated: false }, as_now: { scalar: 18.2, row_count: 1, truncated: false },
    });
    backend.on("DELETE", "/chat/pins/pin1", () => json({ detail: "down" }, { status: 503 }));
    backend.on("GET", "/datasets/d1/history/last-changed", { last_change: { applied_at: "2026-02-01T00:00:00Z", sentence: "Recoded wait." } });
    renderWithProviders(<ChatPage activeDataset="visits" activeProject="p1" />);
    expect(await screen.findByText("1 pinned answer")).toBeInTheDocument();
    expect(await screen.findByText(/^Data has changed since this answer: Recoded wait \(.+\)$/)).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Recheck" }));
    await userEvent.click(screen.getByRole("button", { name: "Recheck this number" }));
    expect(await screen.findByText("Changed since this answer was given.")).toBeInTheDocument();
    expect(screen.getByText("As recorded: 17.05  ·  Now: 18.2", { normalizer: getDefaultNormalizer({ collapseWhitespace: false }) })).toBeInTheDocument();
    expect(JSON.parse(String(backend.calls("POST", "/provenance/recheck")[0].body)).claim.sql).toBe(PIN.provenance_claim.sql);
    // The view's internal prefix is not shown.
    expect(screen.getByText('SELECT avg("wait") FROM "visits"')).toBeInTheDocument();

    await userEvent.click(screen.getByRole("button", { name: "Unpin answer" }));
    expect(await screen.findByText("Could not unpin that answer. Please try again.")).toBeInTheDocument();
    expect(screen.getByText("1 pinned answer")).toBeInTheDocument();
  });

  it("the empty conversation offers the backend's prompts, then the summary", async () => {
    backend.on("GET", "/chat/pins?dataset_id=d1", { pins: [] });
    renderWithProviders(<ChatPage activeDataset="visits" activeProject="p1" />);
    expect(await screen.findByRole("button", { name: "What is the average wait?" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Give me a summary of this dataset" })).toBeInTheDocument();
    expect(screen.getByText("Analysing visits")).toBeInTheDocument();
  });

  it("a waiting question-set offer saves the set and is not offered again", async () => {
    backend.on("GET", "/chat/pins?dataset_id=d1", { pins: [] });
    backend.on("POST", "/templates", { id: "t1" });
    backend.on("POST", "/settings/templates", { enabled: true });
    localStorage.setItem("orven-question-set-pending-p1", JSON.stringify({ projectId: "p1", key: "a?||b?", questions: ["A?", "B?"] }));
    renderWithProviders(<ChatPage activeDataset="visits" activeProject="p1" />);
    const offer = await screen.findByText(/You have asked this set of questions before/);
    await userEvent.click(within(offer.parentElement as HTMLElement).getByRole("button", { name: "Save as a question set" }));
    await waitFor(() => expect(backend.calls("POST", "/templates")).toHaveLength(1));
    expect(JSON.parse(String(backend.calls("POST", "/templates")[0].body))).toMatchObject({ project_id: "p1", questions: ["A?", "B?"] });
    expect(await screen.findByText("Saved as a question set. Question sets is now in your sidebar.")).toBeInTheDocument();
    expect(localStorage.getItem("orven-question-set-pending-p1")).toBeNull();
    expect(JSON.parse(localStorage.getItem("orven-question-set-log-p1") ?? "{}")["a?||b?"].suppressed).toBe(true);
  });
});
