import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { FakeBackend, installFakeBackend } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import ChatPage from "./ChatPage";

const line = (chunk: string) => `data: ${JSON.stringify({ chunk })}\n\n`;

function streamOf(parts: string[], hold = false): Response {
  const encoder = new TextEncoder();
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      for (const p of parts) controller.enqueue(encoder.encode(p));
      if (!hold) controller.close();
    },
  });
  return new Response(body, { status: 200, headers: { "content-type": "text/event-stream" } });
}

const META = {
  answer: "The average wait is 17.05 (n=11).",
  verified: true,
  routed_to: "sql",
  sql_used: 'SELECT avg("wait") AS "avg_wait", count("wait") AS n FROM "p1a2b3c4d_visits"',
  table_data: { columns: ["avg_wait", "n"], rows: [[17.05, 11]], truncated: false, row_count: 1 },
  answer_facts: { rows_used: 11, rows_in_table: 12, filtered: false, nulls_ignored: 0, caveats: [] },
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
});

async function ask(question: string) {
  await userEvent.type(screen.getByRole("textbox", { name: "Ask a question about your dataset…" }), question + "{Enter}");
}

describe("the chat page", () => {
  it("streams a verified answer with its SQL and table, and keeps it for the session", async () => {
    backend.on("POST", "/chat/stream", () =>
      streamOf([
        line('__ORVEN_STATUS__{"cold_model":true,"model":"qwen","eta_seconds":20}'),
        line("The average wait"),
        line(" is 17.05 (n=11)."),
        line("__ORVEN_META__" + JSON.stringify(META)),
        "data: [DONE]\n\n",
      ]),
    );
    renderWithProviders(<ChatPage activeDataset="visits" activeProject="p1" />);
    await ask("Average wait?");
    expect(await screen.findByRole("button", { name: "Verified" })).toBeInTheDocument();
    expect(screen.getByText("The average wait is 17.05 (n=11).")).toBeInTheDocument();
    expect(screen.getByRole("table")).toHaveTextContent("17.05");
    // The view's internal prefix is not shown.
    expect(screen.getByText(/FROM "visits"/)).toBeInTheDocument();
    expect(screen.getByText("Based on 11 of 12 rows.")).toBeInTheDocument();
    const sent = JSON.parse(String(backend.calls("POST", "/chat/stream")[0].body));
    expect(sent).toMatchObject({ question: "Average wait?", dataset_name: "visits", dataset_id: "d1", top_k: 5, audit: true });
    const stored = JSON.parse(sessionStorage.getItem("orven-messages-p1::visits") ?? "[]");
    expect(stored.map((m: { role: string }) => m.role)).toEqual(["user", "assistant"]);
  });

  it("a stop before any answer text says so", async () => {
    backend.on("POST", "/chat/stream", () => streamOf([line('__ORVEN_STATUS__{"cold_model":false,"eta_seconds":20}')], true));
    renderWithProviders(<ChatPage activeDataset="visits" activeProject="p1" />);
    await ask("Average wait?");
    await userEvent.click(await screen.findByRole("button", { name: "Stop generating" }));
    expect(await screen.findByText("You stopped this before ORVEN answered.")).toBeInTheDocument();
  });

  it("a clarification's answer is sent with the clarified question", async () => {
    backend.on("POST", "/chat/stream", (_req, n) =>
      n === 0
        ? streamOf([
            line('Which column do you mean by "waiting"?'),
            line("__ORVEN_META__" + JSON.stringify({ answer: 'Which column do you mean by "waiting"?', action: "clarify", routed_to: "column_ambiguous", question: "Average waiting?", clarify_options: [{ label: "wait_minutes", question: "q" }] })),
            "data: [DONE]\n\n",
          ])
        : streamOf([line("__ORVEN_META__" + JSON.stringify(META)), "data: [DONE]\n\n"]),
    );
    renderWithProviders(<ChatPage activeDataset="visits" activeProject="p1" />);
    await ask("Average waiting?");
    await userEvent.click(await screen.findByRole("button", { name: "wait_minutes" }));
    await waitFor(() => expect(backend.calls("POST", "/chat/stream")).toHaveLength(2));
    const second = JSON.parse(String(backend.calls("POST", "/chat/stream")[1].body));
    expect(second.question).toBe("Average waiting?");
    expect(second.clarify_context).toMatchObject({ answer: "wait_minutes", round: 1 });
  });

  it("an engine that is down ends as an error with Start Ollama", async () => {
    backend.on("POST", "/chat/stream", () =>
      streamOf([line('__ORVEN_ERROR__{"message":"The local model engine is not running.","ollama_down":true}'), "data: [DONE]\n\n"]),
    );
    renderWithProviders(<ChatPage activeDataset="visits" activeProject="p1" />);
    await ask("Average wait?");
    expect(await screen.findByText("The local model engine is not running.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Start Ollama" })).toBeInTheDocument();
  });
});
