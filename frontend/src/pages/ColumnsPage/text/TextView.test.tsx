import { fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, json, ok } from "../../../test/fakeBackend";
import { renderWithProviders } from "../../../test/renderWithProviders";
import { TextView } from "./TextView";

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
});
