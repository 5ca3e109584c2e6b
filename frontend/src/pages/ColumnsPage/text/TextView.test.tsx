import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, json, ok } from "../../../test/fakeBackend";
import { renderWithProviders } from "../../../test/renderWithProviders";
import { TextView } from "./TextView";

// These screens draw no chart (test/noCharts.ts).
vi.mock("recharts", () => import("../../../test/noCharts"));

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
  backend.on("GET", "/nlp/detect", { columns: ["comment"] });
  backend.on("GET", "/forecast/detect", { columns: [] });
  backend.on("GET", "/text-themes", { themes: [{ id: "t1", name: "Waiting" }] });
  backend.on("POST", "/text-themes/frequencies", ok({ themes: [], total_response_count: 900, tagged_response_count: 0 }));
  backend.on("GET", "/text-themes/responses", (req) => {
    const limit = Number(new URL(`http://x${req.path}`).searchParams.get("limit") ?? 200);
    const shown = Math.min(limit, 900);
    return ok({ responses: Array.from({ length: 3 }, (_, i) => ({ row_index: i, text: `answer ${i}`, theme_ids: [] })), total_response_count: 900, shown_response_count: shown });
  });
});
afterEach(() => vi.unstubAllGlobals());

const limits = () => backend.requests.filter((r) => r.path.startsWith("/text-themes/responses")).map((r) => new URL(`http://x${r.path}`).searchParams.get("limit"));

describe("text analysis", () => {
  it("asks for 400 responses on the first press and 600 on the second", async () => {
    renderWithProviders(<TextView dataset="survey" />);
    fireEvent.click(await screen.findByRole("button", { name: "Show the other 700" }));
    await screen.findByRole("button", { name: "Show the other 500" });
    fireEvent.click(screen.getByRole("button", { name: "Show the other 500" }));
    await screen.findByRole("button", { name: "Show the other 300" });
    expect(limits()).toEqual([null, "400", "600"]);
  });

  it("shows an analysis that failed with the reply's words, and an empty analysis's notice", async () => {
    backend.on("GET", "/nlp/model-status", { warm: true });
    backend.on("POST", "/nlp/analyze", (_r, n) =>
      n === 0
        ? json({ detail: "This column has no text." }, { status: 422 })
        : ok({ keywords: [], topics: [], topics_notice: null, row_count: 4, sentiment: { weighted: false, positive_pct: 0.5, neutral_pct: 0.25, negative_pct: 0.25, compound_mean: 0.1234 } }),
    );
    renderWithProviders(<TextView dataset="survey" />);
    fireEvent.click(await screen.findByRole("button", { name: "Analyze" }));
    expect(await screen.findByText("This column has no text.")).toBeInTheDocument();
    fireEvent.click(await screen.findByRole("button", { name: "Analyze" }));
    expect(await screen.findByText("50.0% positive · 25.0% neutral · 25.0% negative · mean compound: 0.123")).toBeInTheDocument();
    expect(screen.getByText("Topics could not be distinguished: try a larger dataset.")).toBeInTheDocument();
  });

  it("keeps a ticked tag while a read of the responses sent before the tick comes back", async () => {
    let stale: (r: Response) => void = () => {};
    let saved: (r: Response) => void = () => {};
    const rows = (tagged: string[]) => ok({ responses: [{ row_index: 0, text: "answer 0", theme_ids: tagged }], total_response_count: 1, shown_response_count: 1 });
    // The read after a new theme is held until the tick is made; the read after the tag saved has it.
    backend.on("GET", "/text-themes/responses", (_r, n) => (n === 1 ? new Promise<Response>((done) => (stale = done)) : rows(n === 0 ? [] : ["t1"])));
    backend.on("POST", "/text-themes", ok({ id: "t2", name: "Cold" }));
    backend.on("POST", "/text-themes/tag", () => new Promise<Response>((done) => (saved = done)));
    renderWithProviders(<TextView dataset="survey" />);
    const box = await screen.findByRole("checkbox", { name: "Tag response 0 with Waiting" });
    fireEvent.change(screen.getByRole("textbox", { name: "Theme name" }), { target: { value: "Cold" } });
    fireEvent.click(screen.getByRole("button", { name: "Add theme" }));
    await waitFor(() => expect(backend.calls("GET", "/text-themes/responses?dataset_name=survey&column_name=comment")).toHaveLength(2));
    fireEvent.click(box);
    expect(box).toBeChecked();
    await act(async () => stale(rows([])));
    expect(box).toBeChecked();
    await act(async () => saved(ok({})));
    await waitFor(() => expect(backend.calls("GET", "/text-themes/responses?dataset_name=survey&column_name=comment")).toHaveLength(3));
    expect(screen.getByRole("checkbox", { name: "Tag response 0 with Waiting" })).toBeChecked();
  });
});
