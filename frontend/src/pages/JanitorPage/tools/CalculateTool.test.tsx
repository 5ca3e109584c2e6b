// @vitest-environment jsdom
import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installFakeBackend, json, ok } from "../../../test/fakeBackend";
import { CalculateTool } from "./CalculateTool";
import { toolContext } from "./toolContext.testing";

const PREVIEW = {
  source: "typed_formula", formula: "a * 2", formula_words: "a times 2", expression: "a * 2", input_columns: ["a"], input_columns_total: 1,
  sample_rows: [], sample_values: [2, 4], value_counts: [], total_rows: 2, constant_value: null, distinct_values: 2, non_finite_rows: 0,
};

function ask() {
  render(<CalculateTool ctx={toolContext({ columns: ["a"], dtypes: { a: "BIGINT" } })} />);
  fireEvent.click(screen.getByRole("button", { name: /Calculate a column/ }));
  fireEvent.change(screen.getByLabelText("New column name"), { target: { value: "b" } });
  fireEvent.change(screen.getByLabelText(/Describe the calculation/), { target: { value: "a * 2" } });
  fireEvent.click(screen.getByRole("button", { name: "Preview Column" }));
}

describe("the Calculate card", () => {
  it.each([
    ["a formula naming an unknown column", { detail: "There is no column called c.", error_code: "formula_unknown_column" }, [/no column called c/, /exactly as they appear/]],
    ["a refused expression", { detail: "That cannot be calculated.", error_code: "refused_expression" }, [/cannot be calculated/, /Describe a calculation/]],
  ])("%s shows the backend's sentence and its hint", async (_case, reply, texts) => {
    installFakeBackend().on("POST", "/janitor/derive-column", json(reply, { status: 400 }));
    ask();
    const alert = await screen.findByRole("alert");
    for (const t of texts) expect(alert.textContent).toMatch(t);
  });

  it("a confirmed preview writes the column and shows its sample", async () => {
    const backend = installFakeBackend().on("POST", "/janitor/derive-column", (req) =>
      (JSON.parse(String(req.body)) as { preview?: boolean }).preview ? ok(PREVIEW) : ok({ op_id: "1", op_ids: ["1"], data_version: 2, sample_values: [2, null] }),
    );
    ask();
    fireEvent.click(await screen.findByRole("button", { name: "Confirm" }));
    expect(await screen.findByText("Applied ✓")).toBeTruthy();
    expect(screen.getByText("b = a times 2")).toBeTruthy();
    expect(screen.getByText("Sample: 2, missing")).toBeTruthy();
    expect(backend.calls("POST", "/janitor/derive-column").length).toBe(2);
  });
});
