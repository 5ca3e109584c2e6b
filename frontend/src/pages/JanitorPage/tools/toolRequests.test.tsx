// @vitest-environment jsdom
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import type { ReactElement } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend, json, ok } from "../../../test/fakeBackend";
import { dropWriteCaches } from "../writeCaches";
import { ConsolidateTool, MissingCodesTool } from "./CodeTools";
import { RecodeTool } from "./GroupTools";
import { SummariseTool, WideToLongTool } from "./ShapeTools";
import type { ToolContext } from "./toolContext";
import { toolContext } from "./toolContext.testing";

afterEach(() => vi.unstubAllGlobals());

const refusal = (status: number, sentence: string) => json({ success: false, error: sentence, error_code: "refused", detail: sentence }, { status });

const context = (over: Partial<ToolContext> = {}) => toolContext({ ds: { name: "survey", id: "1" }, columns: ["age", "smoker"], dtypes: { age: "BIGINT", smoker: "VARCHAR" }, ...over });
const smokerScan = {
  columns: [
    {
      column: "smoker", distinct: 2, ordinal: false, scale: null, outcome: false, outcome_note: null, outcome_checked: true, ai_only: false,
      groups: [{ canonical: "Yes", members: ["Yes", "yes"], counts: { Yes: 5, yes: 2 }, rows: 2, mechanism: "fingerprint", default_on: true, unrelated_words: false }],
    },
  ],
  ai_columns: [], checked: 2, eligible: 1, skipped: { not_text: 1, high_cardinality: 0 },
};
const emptyMissingScan = { columns: [], checked: 2, checked_numeric: 1, checked_text: 1 };

describe("a tool card whose request the backend refuses", () => {
  it.each<[string, (ctx: ToolContext) => ReactElement, [string, string, Response][], () => void, (ctx: ToolContext) => Promise<void>]>([
    [
      "Summarise rows per key says why it cannot list the columns",
      (ctx) => <SummariseTool ctx={ctx} projectId="p" />,
      [["GET", "/shape/summarise-columns", refusal(409, "The dataset is still being imported.")]],
      () => fireEvent.click(screen.getByRole("button", { name: "Choose the key" })),
      async () => void (await screen.findByText("The dataset is still being imported.")),
    ],
    [
      "Wide to long offers the columns to choose by hand when it cannot suggest them",
      (ctx) => <WideToLongTool ctx={ctx} projectId="p" />,
      [["GET", "/shape/wide-format", refusal(500, "Something went wrong inside ORVEN's engine.")]],
      () => fireEvent.click(screen.getByRole("button", { name: "Choose period columns" })),
      async () => void (await screen.findByText("Columns that identify each row")),
    ],
    [
      "Missing Value Codes says the dataset is gone from the project",
      (ctx) => <MissingCodesTool ctx={ctx} />,
      [["GET", "/janitor/missing-codes/scan", refusal(404, "No such dataset.")]],
      () => {},
      async () => void (await screen.findByText("Could not check this dataset: it was not found in the current project. Reopen it from Files.")),
    ],
    [
      "Consolidate Values toasts the reason an apply was refused",
      (ctx) => <ConsolidateTool ctx={ctx} />,
      [
        ["GET", "/janitor/consolidate/scan", ok(smokerScan)],
        ["POST", "/janitor/consolidate/apply", refusal(409, "smoker is the outcome column; confirm to change it.")],
      ],
      () => {},
      async (ctx) => {
        fireEvent.click(await within(await screen.findByTestId("consolidate-smoker")).findByRole("button", { name: "Apply · 2 rows" }));
        await waitFor(() => expect(ctx.toastError).toHaveBeenCalledWith("Error: smoker is the outcome column; confirm to change it."));
      },
    ],
    [
      "Recode into Groups shows the reason its preview was refused",
      (ctx) => <RecodeTool ctx={ctx} />,
      [["POST", "/janitor/bin-column", refusal(400, "A column called band already exists.")]],
      () => {
        fireEvent.change(screen.getByLabelText("New column name"), { target: { value: "band" } });
        fireEvent.change(screen.getByLabelText("Source column"), { target: { value: "age" } });
        fireEvent.change(screen.getByLabelText("Value 1"), { target: { value: "30" } });
        fireEvent.change(screen.getByLabelText("Group name 1"), { target: { value: "young" } });
        fireEvent.click(screen.getByRole("button", { name: "Preview Groups" }));
      },
      async () => expect((await screen.findByRole("alert")).textContent).toBe("A column called band already exists."),
    ],
  ])("%s", async (_case, ui, routes, act_, expectation) => {
    const backend = installFakeBackend();
    for (const [method, path, reply] of routes) backend.on(method, path, () => reply.clone());
    const ctx = context();
    render(ui(ctx));
    const opener = screen.queryAllByRole("button").find((b) => b.getAttribute("aria-expanded") === "false");
    if (opener) fireEvent.click(opener);
    act_();
    await expectation(ctx);
  });
});

describe("the scans a card shows", () => {
  it("are read for the dataset named in the query, and again after a write to it", async () => {
    const backend = installFakeBackend().on("GET", "/janitor/consolidate/scan", ok(smokerScan)).on("GET", "/janitor/missing-codes/scan", ok(emptyMissingScan));
    const ctx = context();
    render(
      <>
        <ConsolidateTool ctx={ctx} />
        <MissingCodesTool ctx={ctx} />
      </>,
    );
    await waitFor(() => expect(backend.requests.filter((r) => r.path.includes("/scan?"))).toHaveLength(2));
    expect(backend.requests.find((r) => r.path.startsWith("/janitor/consolidate/scan"))?.path).toBe("/janitor/consolidate/scan?dataset_name=survey&dataset_id=1");
    await act(async () => dropWriteCaches("1"));
    await waitFor(() => expect(backend.requests.filter((r) => r.path.includes("/scan?"))).toHaveLength(4));
  });
});
