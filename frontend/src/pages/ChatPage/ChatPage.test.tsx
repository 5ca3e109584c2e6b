import { act, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../../test/fakeBridge";
import { FakeBackend, installFakeBackend } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import { OllamaSetupProvider } from "../../shared/setup/OllamaSetupContext";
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

afterEach(() => {
  vi.restoreAllMocks();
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
    // The screen-reader line says the reply is ready once the question is done.
    await waitFor(() => expect(document.querySelector("[aria-live='polite'].sr-only")).toHaveTextContent("Reply ready"));
  });

  it.each<[string, Record<string, unknown>, boolean]>([
    ["matches the question", { question: "Explain this", result: { title: "t-test", columns: ["g"], rows: [["a"]] } }, true],
    ["was left for another question", { question: "Something else", result: { title: "old" } }, false],
  ])("a pending question goes out once; an attachment that %s is taken or dropped", async (_, attachment, sent) => {
    sessionStorage.setItem("orven-pending-question", "Explain this");
    sessionStorage.setItem("orven-pending-attachment", JSON.stringify(attachment));
    backend.on("POST", "/chat/stream", () => streamOf([line("__ORVEN_META__" + JSON.stringify({ ...META, routed_to: "attached_result" })), "data: [DONE]\n\n"]));
    renderWithProviders(<ChatPage activeDataset="visits" activeProject="p1" />);
    await waitFor(() => expect(backend.calls("POST", "/chat/stream")).toHaveLength(1));
    const body = JSON.parse(String(backend.calls("POST", "/chat/stream")[0].body));
    expect(body.question).toBe("Explain this");
    if (sent) expect(body.attached_result).toEqual({ title: "t-test", columns: ["g"], rows: [["a"]], dataset_label: "visits" });
    else expect(body.attached_result).toBeUndefined();
    expect(sessionStorage.getItem("orven-pending-attachment")).toBeNull();
    expect(sessionStorage.getItem("orven-pending-question")).toBeNull();
  });

  it("says when it is checking, and why chat is off with the figures the check gave", () => {
    const { unmount } = renderWithProviders(<ChatPage activeDataset="visits" activeProject="p1" chatDisabled chatDisabledChecking />);
    expect(screen.getByRole("status")).toHaveTextContent("Checking chat availability for this dataset…");
    unmount();
    renderWithProviders(<ChatPage activeDataset="visits" activeProject="p1" chatDisabled chatDisabledInfo={{ column_count: 412, active_model: "m", active_model_display: "Model M", active_limit: 150 }} />);
    expect(screen.getByText("This dataset has 412 columns, but Model M can chat about up to 150. Every other analytical tool works fully.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /Factor Finder/ })).toBeInTheDocument();
  });

  it("a stop before any answer text says so", async () => {
    backend.on("POST", "/chat/stream", () => streamOf([line('__ORVEN_STATUS__{"cold_model":false,"eta_seconds":20}')], true));
    renderWithProviders(<ChatPage activeDataset="visits" activeProject="p1" />);
    await ask("Average wait?");
    await userEvent.click(await screen.findByRole("button", { name: "Stop generating" }));
    expect(await screen.findByText("You stopped this before ORVEN answered.")).toBeInTheDocument();
  });

  it("a clarification's reading sends its own question; a typed answer goes with the question it clarifies", async () => {
    const clarify = {
      answer: 'Which column do you mean by "waiting"?', action: "clarify", routed_to: "column_ambiguous", question: "Average waiting?",
      clarify_options: [{ label: "Wait (minutes)", question: "Average waiting? (using the column wait_minutes)" }],
    };
    backend.on("POST", "/chat/stream", () => streamOf([line(clarify.answer), line("__ORVEN_META__" + JSON.stringify(clarify)), "data: [DONE]\n\n"]));
    renderWithProviders(<ChatPage activeDataset="visits" activeProject="p1" />);
    await ask("Average waiting?");
    const group = await screen.findByRole("group", { name: "Ways to ask again" });
    await userEvent.click(within(group).getByRole("button", { name: "Wait (minutes)" }));
    await waitFor(() => expect(backend.calls("POST", "/chat/stream")).toHaveLength(2));
    const picked = JSON.parse(String(backend.calls("POST", "/chat/stream")[1].body));
    expect(picked.question).toBe("Average waiting? (using the column wait_minutes)");
    expect(picked.clarify_context).toBeUndefined();

    await ask("wait_minutes");
    await waitFor(() => expect(backend.calls("POST", "/chat/stream")).toHaveLength(3));
    const typed = JSON.parse(String(backend.calls("POST", "/chat/stream")[2].body));
    expect(typed.question).toBe(picked.question);
    expect(typed.clarify_context).toMatchObject({ answer: "wait_minutes", round: 1 });
  });

  it.each([
    ["inside the desktop shell, through the shell", true],
    ["in a plain browser, through the backend", false],
  ])("Start Ollama starts the engine %s and asks again", async (_where, shell) => {
    const bridge = shell ? installFakeBridge().answer("start_ollama", JSON.stringify({ success: true, status: "started" })) : null;
    backend.on("GET", "/hardware", { num_threads: 6, tier: "cpu" });
    backend.on("GET", "/health", { ollama_running: true });
    backend.on("POST", "/ollama/start", { outcome: "started", started: true });
    backend.on("POST", "/chat/stream", (_req, n) =>
      n === 0
        ? streamOf([line('__ORVEN_ERROR__{"message":"The engine is not running.","ollama_down":true}'), "data: [DONE]\n\n"])
        : streamOf([line("__ORVEN_META__" + JSON.stringify(META)), "data: [DONE]\n\n"]),
    );
    renderWithProviders(<ChatPage activeDataset="visits" activeProject="p1" />);
    await ask("Average wait?");
    await userEvent.click(await screen.findByRole("button", { name: "Start Ollama" }));
    await waitFor(() => expect(backend.calls("POST", "/chat/stream")).toHaveLength(2));
    expect(JSON.parse(String(backend.calls("POST", "/chat/stream")[1].body)).question).toBe("Average wait?");
    if (bridge) {
      expect(bridge.calls("start_ollama")[0].args).toEqual({ numThreads: 6, intelGpu: false, numGpu: 0 });
      expect(backend.calls("POST", "/ollama/start")).toHaveLength(0);
    } else {
      expect(backend.calls("POST", "/ollama/start")).toHaveLength(1);
    }
  });

  it("a whole-table average offers other columns, sent by name and shown by label", async () => {
    const meta = { ...META, sql_used: 'SELECT AVG("wait") AS result FROM "p1a2b3c4d_visits"' };
    backend.on("POST", "/chat/stream", () => streamOf([line("__ORVEN_META__" + JSON.stringify(meta)), "data: [DONE]\n\n"]));
    backend.on("GET", "/janitor/columns?dataset_name=visits", {
      columns: [
        { column_name: "wait", dtype: "DOUBLE" },
        { column_name: "age_years", dtype: "INTEGER", display_name: "Age" },
        { column_name: "ward", dtype: "VARCHAR" },
      ],
    });
    renderWithProviders(<ChatPage activeDataset="visits" activeProject="p1" />);
    await ask("How long do people sit?");
    const group = await screen.findByRole("group", { name: "Not this column?" });
    await userEvent.click(within(group).getByRole("button", { name: "average of Age" }));
    await waitFor(() => expect(backend.calls("POST", "/chat/stream")).toHaveLength(2));
    expect(JSON.parse(String(backend.calls("POST", "/chat/stream")[1].body)).question).toBe("average of age_years");
    expect(screen.getAllByText("average of Age").length).toBeGreaterThan(0);
  });

  it("an unverified answer's ways to ask again send their question", async () => {
    const meta = { answer: "I could not check that.", verified: false, routed_to: "fallback", clarify_options: [{ label: "Per ward", question: "Average wait per ward?" }] };
    backend.on("POST", "/chat/stream", () => streamOf([line("__ORVEN_META__" + JSON.stringify(meta)), "data: [DONE]\n\n"]));
    renderWithProviders(<ChatPage activeDataset="visits" activeProject="p1" />);
    await ask("Wait?");
    const group = await screen.findByRole("group", { name: "Ways to ask again" });
    await userEvent.click(within(group).getByRole("button", { name: "Per ward" }));
    await waitFor(() => expect(backend.calls("POST", "/chat/stream")).toHaveLength(2));
    const second = JSON.parse(String(backend.calls("POST", "/chat/stream")[1].body));
    expect(second.question).toBe("Average wait per ward?");
    expect(second.clarify_context).toBeUndefined();
  });

  it("a suggested clarification's option answers it with the message's question", async () => {
    const meta = {
      answer: "Which wait do you mean?", verified: false, routed_to: "action", question: "Average wait?",
      action: { type: "clarify", clarify: { options: ["wait_minutes", "time in queue"], id: "c7", partial: { metric: "avg" }, round: 2 } },
    };
    backend.on("POST", "/chat/stream", () => streamOf([line("__ORVEN_META__" + JSON.stringify(meta)), "data: [DONE]\n\n"]));
    renderWithProviders(<ChatPage activeDataset="visits" activeProject="p1" />);
    await ask("Average wait?");
    await userEvent.click(await screen.findByRole("button", { name: "time in queue" }));
    await waitFor(() => expect(backend.calls("POST", "/chat/stream")).toHaveLength(2));
    const second = JSON.parse(String(backend.calls("POST", "/chat/stream")[1].body));
    expect(second.question).toBe("Average wait?");
    expect(second.clarify_context).toEqual({ id: "c7", answer: "time in queue", partial: { metric: "avg" }, round: 2 });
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

  it("an open answer cites its rows, with the trace of how they were found", async () => {
    const rag = {
      answer: "Row [1] says parking was hard.",
      verified: true,
      routed_to: "rag",
      sources: [{ _row_id: 4, comment: "Parking was hard", visits: 7, _score: 1.58361, dataset_name: "visits", _retrieval: "keyword" }],
    };
    backend.on("POST", "/chat/stream", () => streamOf([line("__ORVEN_META__" + JSON.stringify(rag)), "data: [DONE]\n\n"]));
    renderWithProviders(<ChatPage activeDataset="visits" activeProject="p1" />);
    await ask("What do people say about parking?");
    // A streamed verified answer without a stated confidence counts as high.
    expect(await screen.findByRole("button", { name: "Verified" })).toBeInTheDocument();
    expect(screen.getByText("Sources used")).toBeInTheDocument();
    expect(screen.getByText("Source [1] · visits")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "trace ↓" }));
    expect(screen.getByText("Retrieved via keyword search · DuckDB")).toBeInTheDocument();
    expect(screen.getByText("Similarity score: 1.5836")).toBeInTheDocument();
  });

  it("a group comparison shows its groups in a table instead of the list", async () => {
    const group = {
      answer: "Average wait by clinic: east = 18.10 (n=3), north = 11.50 (n=4), south = 24.00 (n=4). Welch's ANOVA: F = 9.21 (df 2, 5.6), p = 0.017.",
      verified: true,
      routed_to: "group_comparison",
      sql_used: 'SELECT "clinic", avg("wait") AS "avg_wait", count("wait") AS n FROM "p1a2b3c4d_visits" GROUP BY "clinic"',
      table_data: { columns: ["clinic", "avg_wait", "n"], rows: [["east", 18.1, 3], ["north", 11.5, 4], ["south", 24, 4]], truncated: false, row_count: 3, n_label: ["3", "4", "4"] },
    };
    backend.on("POST", "/chat/stream", () => streamOf([line("__ORVEN_META__" + JSON.stringify(group)), "data: [DONE]\n\n"]));
    renderWithProviders(<ChatPage activeDataset="visits" activeProject="p1" />);
    await ask("Average wait by clinic?");
    expect(await screen.findByText("Average wait by clinic: see the table below. Welch's ANOVA: F = 9.21 (df 2, 5.6), p = 0.017.")).toBeInTheDocument();
    expect(screen.getByRole("table")).toHaveTextContent("north11.54");
  });

  it("opens the source rows behind a group's number", async () => {
    const group = {
      answer: "Average wait by clinic: east = 18.10 (n=3), north = 11.50 (n=4), south = 24.00 (n=4).",
      verified: true,
      routed_to: "group_comparison",
      sql_used: 'SELECT "clinic", avg("wait") AS "avg_wait", count("wait") AS n FROM "p1a2b3c4d_visits" GROUP BY "clinic"',
      table_data: { columns: ["clinic", "avg_wait", "n"], rows: [["east", 18.1, 3], ["north", 11.5, 4], ["south", 24, 4]], truncated: false, row_count: 3 },
    };
    backend.on("POST", "/chat/stream", () => streamOf([line("__ORVEN_META__" + JSON.stringify(group)), "data: [DONE]\n\n"]));
    backend.on("GET", "/datasets/d1/group-counts", {
      groups: [
        { value: "east", count: 4, measured: 3 },
        { value: "north", count: 4, measured: 4 },
        { value: "south", count: 5, measured: 5 },
      ],
    });
    backend.on("GET", "/datasets/d1/group-rows", { columns: ["clinic", "wait"], rows: [["east", 12], ["east", null]], total_rows: 4, truncated: false });
    renderWithProviders(<ChatPage activeDataset="visits" activeProject="p1" />);
    await ask("Average wait by clinic?");
    // south's 4 matches neither its 5 rows nor its 5 measured values: no button.
    await userEvent.click(await screen.findByRole("button", { name: "Show the 3 rows for east" }));
    expect(screen.queryByRole("button", { name: /rows for south/ })).not.toBeInTheDocument();
    expect(await screen.findByText("4 row(s) where clinic is east.")).toBeInTheDocument();
    expect(screen.getByText("1 of these rows has no usable value for wait and was not in the calculation.")).toBeInTheDocument();
    const asked = backend.requests.find((r) => r.path.startsWith("/datasets/d1/group-rows"))!.path;
    expect(asked).toContain("value=east");
  });

  it("a question over two active datasets goes to the query route with both", async () => {
    localStorage.setItem("orven-active-datasets-p1", JSON.stringify(["visits", "staff"]));
    localStorage.setItem("orven-active-datasets-top-p1", "visits");
    backend.on("GET", "/projects/p1/datasets", [
      { id: "d1", display_name: "visits", row_count: 12, col_count: 3, file_size_bytes: 2048 },
      { id: "d2", display_name: "staff", row_count: 4, col_count: 2, file_size_bytes: 1024 },
    ]);
    backend.on("GET", "/hardware/limits", { max_datasets: 2, max_total_mb: 50, reason: "16 GB of memory" });
    backend.on("POST", "/chat/query", { answer: "Not linked.", routed_to: "multi_dataset_declined", verified: null });
    renderWithProviders(<ChatPage activeDataset="visits" activeProject="p1" />);
    expect(await screen.findByText("2 selected")).toBeInTheDocument();
    await ask("Average age?");
    expect(await screen.findByText("Not linked.")).toBeInTheDocument();
    const sent = JSON.parse(String(backend.calls("POST", "/chat/query")[0].body));
    expect(sent).toMatchObject({ dataset_names: ["visits", "staff"], dataset_name: "visits", dataset_ids: ["d1", "d2"] });
  });

  it("asks what each row stands for and saves the answer", async () => {
    backend.on("GET", "/chat/should-clarify?dataset_name=visits", { should_clarify: true, question: "What does each row represent?" });
    backend.on("PATCH", "/janitor/summary", { summary: "A clinic visit." });
    renderWithProviders(<ChatPage activeDataset="visits" activeProject="p1" />);
    expect(await screen.findByText("What does each row represent?")).toBeInTheDocument();
    await userEvent.type(screen.getByRole("textbox", { name: "Describe what each row represents…" }), "A clinic visit.{Enter}");
    expect(await screen.findByText("Thanks. I'll use that context going forward.")).toBeInTheDocument();
    expect(screen.queryByText("What does each row represent?")).not.toBeInTheDocument();
    expect(JSON.parse(String(backend.calls("PATCH", "/janitor/summary")[0].body))).toEqual({ dataset_name: "visits", summary: "A clinic visit." });
  });

  it("a slow answer offers the faster model and switches to it", async () => {
    let now = 1_000_000;
    vi.spyOn(Date, "now").mockImplementation(() => now);
    backend.on("GET", "/hardware/limits", { slow_answer_offer_seconds: 20, downgrade_model: "small:1b", downgrade_model_display_name: "Small 1B" });
    backend.on("POST", "/settings/model", { model: "small:1b" });
    backend.on("POST", "/chat/stream", () => {
      now += 25_000;
      return streamOf([line('__ORVEN_STATUS__{"cold_model":false,"eta_seconds":20}'), line("__ORVEN_META__" + JSON.stringify(META)), "data: [DONE]\n\n"]);
    });
    renderWithProviders(<ChatPage activeDataset="visits" activeProject="p1" />);
    await waitFor(() => expect(backend.calls("GET", "/hardware/limits").length).toBeGreaterThan(0));
    await ask("Average wait?");
    expect(await screen.findByText("That answer took 25 seconds. Switch to a faster model for quicker responses?")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Switch to Small 1B" }));
    expect(await screen.findByText("Switched to Small 1B.")).toBeInTheDocument();
    expect(JSON.parse(String(backend.calls("POST", "/settings/model")[0].body))).toEqual({ model: "small:1b", source: "auto_recommended" });
  });

  it("a reply that ends after switching datasets is kept in the asked dataset's conversation", async () => {
    const encoder = new TextEncoder();
    let push: ReadableStreamDefaultController<Uint8Array> | null = null;
    backend.on("POST", "/chat/stream", () => {
      const body = new ReadableStream<Uint8Array>({ start: (c) => void (push = c) });
      return new Response(body, { status: 200 });
    });
    const heard: unknown[] = [];
    const listen = (e: Event) => heard.push((e as CustomEvent).detail);
    window.addEventListener("orven-chat-transcript-updated", listen);
    let switchTo: (dataset: string) => void = () => undefined;
    function Harness() {
      const [dataset, setDataset] = useState("visits");
      switchTo = setDataset;
      return <ChatPage activeDataset={dataset} activeProject="p1" />;
    }
    renderWithProviders(<Harness />);
    await ask("Average wait?");
    await waitFor(() => expect(push).not.toBeNull());
    push!.enqueue(encoder.encode(line("The average")));
    await screen.findByText(/The average/);
    act(() => switchTo("staff"));
    push!.enqueue(encoder.encode(line(" wait is 17.05 (n=11).") + line("__ORVEN_META__" + JSON.stringify(META)) + "data: [DONE]\n\n"));
    push!.close();
    await waitFor(() => {
      const kept = JSON.parse(sessionStorage.getItem("orven-messages-p1::visits") ?? "[]");
      expect(kept.at(-1)).toMatchObject({ role: "assistant", content: "The average wait is 17.05 (n=11).", verified: true, isStreaming: false });
    });
    expect(heard).toContainEqual({ dataset: "visits", project: "p1" });
    window.removeEventListener("orven-chat-transcript-updated", listen);
  });
});

function heldStream(backend: FakeBackend) {
  const encoder = new TextEncoder();
  const held: { push: ((text: string) => void) | null; close: () => void } = { push: null, close: () => undefined };
  backend.on("POST", "/chat/stream", () => {
    const body = new ReadableStream<Uint8Array>({
      start: (c) => {
        held.push = (text) => c.enqueue(encoder.encode(text));
        held.close = () => c.close();
      },
    });
    return new Response(body, { status: 200 });
  });
  return held;
}

describe("while a question runs", () => {
  it("shows the answer as checked against its rows until its fields arrive", async () => {
    const held = heldStream(backend);
    renderWithProviders(<ChatPage activeDataset="visits" activeProject="p1" />);
    await ask("Average wait?");
    await waitFor(() => expect(held.push).not.toBeNull());
    held.push!(line("The average wait is 17.05 (n=11).") + line('__ORVEN_STATUS__{"auditing":true}'));
    expect(await screen.findByText("Checking this answer against the rows it used.")).toBeInTheDocument();
    // Still the running question: nothing new is sent meanwhile.
    expect(screen.getByRole("button", { name: "Stop generating" })).toBeInTheDocument();
    held.push!(line("__ORVEN_META__" + JSON.stringify(META)) + "data: [DONE]\n\n");
    held.close();
    expect(await screen.findByRole("button", { name: "Verified" })).toBeInTheDocument();
    expect(screen.queryByText("Checking this answer against the rows it used.")).toBeNull();
  });

  it("says the dataset is still being indexed, and how long the index has left", async () => {
    backend.on("GET", "/projects/p1/datasets", [{ id: "d1", display_name: "visits", vector_status: "running" }]);
    const held = heldStream(backend);
    renderWithProviders(<ChatPage activeDataset="visits" activeProject="p1" />);
    const notice = "ORVEN is still learning about this dataset. Answers improve once indexing finishes.";
    expect(await screen.findByText(notice)).toBeInTheDocument();
    await ask("Which comments mention parking?");
    await waitFor(() => expect(held.push).not.toBeNull());
    held.push!(line('__ORVEN_STATUS__{"cold_model":false,"eta_seconds":20,"indexing":true,"index_eta_s":40}'));
    expect(await screen.findByText("Building the search index, about 40 s left. Counts and filters work now; open-ended questions wait for it.")).toBeInTheDocument();
    await userEvent.click(within(screen.getByText(notice).parentElement!).getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByText(notice)).toBeNull();
  });

  it("a typed answer to a clarification carries its id, partial question and round", async () => {
    const clarify = { type: "clarify", params: {}, preview: null, target_tab: null, clarify: { options: ["wait_minutes"], id: "c7", partial: "Average ?", round: 2 } };
    backend.on("POST", "/chat/stream", (_req, n) =>
      n === 0
        ? streamOf([line("__ORVEN_META__" + JSON.stringify({ answer: "Which column?", action: clarify, routed_to: "column_ambiguous", question: "Average waiting?" })), "data: [DONE]\n\n"])
        : streamOf([line("__ORVEN_META__" + JSON.stringify(META)), "data: [DONE]\n\n"]),
    );
    renderWithProviders(<ChatPage activeDataset="visits" activeProject="p1" />);
    await ask("Average waiting?");
    await screen.findByText("Which column?");
    await ask("the wait in minutes");
    await waitFor(() => expect(backend.calls("POST", "/chat/stream")).toHaveLength(2));
    const second = JSON.parse(String(backend.calls("POST", "/chat/stream")[1].body));
    expect(second.question).toBe("Average waiting?");
    expect(second.clarify_context).toEqual({ id: "c7", answer: "the wait in minutes", partial: "Average ?", round: 2 });
  });

  it("the composer gives way to the install bar while the engine installs", async () => {
    backend.on("GET", "/ollama/setup/status", { stage: "model", percent: 40 });
    renderWithProviders(
      <OllamaSetupProvider>
        <ChatPage activeDataset="visits" activeProject="p1" />
      </OllamaSetupProvider>,
    );
    expect(await screen.findByTestId("engine-install-bar")).toBeInTheDocument();
    expect(screen.queryByRole("textbox", { name: "Ask a question about your dataset…" })).toBeNull();
  });

  it("switching project ends the question running for the dataset left behind", async () => {
    const held = heldStream(backend);
    const aborted = vi.spyOn(AbortController.prototype, "abort");
    let switchTo: (project: string) => void = () => undefined;
    function Harness() {
      const [project, setProject] = useState("p1");
      switchTo = setProject;
      return <ChatPage activeDataset="visits" activeProject={project} />;
    }
    renderWithProviders(<Harness />);
    await ask("Average wait?");
    await waitFor(() => expect(held.push).not.toBeNull());
    expect(aborted).not.toHaveBeenCalled();
    backend.on("GET", "/projects/p2/datasets", [{ id: "d9", display_name: "visits" }]);
    act(() => switchTo("p2"));
    await waitFor(() => expect(aborted).toHaveBeenCalled());
    expect(screen.queryByRole("button", { name: "Stop generating" })).toBeNull();
  });

  it("reads the project's datasets again on focus, and drops an active dataset that is gone", async () => {
    localStorage.setItem("orven-active-datasets-p1", JSON.stringify(["visits", "staff"]));
    localStorage.setItem("orven-active-datasets-top-p1", "visits");
    backend.on("GET", "/projects/p1/datasets", [
      { id: "d1", display_name: "visits" },
      { id: "d2", display_name: "staff" },
      { id: "d3", display_name: "wards" },
    ]);
    renderWithProviders(<ChatPage activeDataset="visits" activeProject="p1" />);
    expect(await screen.findByText("2 selected")).toBeInTheDocument();
    const before = backend.calls("GET", "/projects/p1/datasets").length;
    backend.on("GET", "/projects/p1/datasets", [
      { id: "d1", display_name: "visits" },
      { id: "d3", display_name: "wards" },
    ]);
    act(() => void window.dispatchEvent(new Event("focus")));
    expect(await screen.findByText("1 selected")).toBeInTheDocument();
    expect(backend.calls("GET", "/projects/p1/datasets").length).toBeGreaterThan(before);
    expect(JSON.parse(localStorage.getItem("orven-active-datasets-p1") ?? "[]")).toEqual(["visits"]);
  });
});

