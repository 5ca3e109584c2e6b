import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend, ok } from "../../../test/fakeBackend";
import { startForms, type Forms } from "../janitorRules";
import { ConvertTool } from "./ConvertTool";
import type { ToolContext } from "./toolContext";
import { toolContext } from "./toolContext.testing";

afterEach(() => vi.unstubAllGlobals());

function context(over: Partial<ToolContext> = {}): ToolContext & { toasts: string[] } {
  const forms: Forms = startForms();
  forms.cast = { col: "when", dtype: "Date", decimalComma: false };
  const toasts: string[] = [];
  const toast = (m: string) => void toasts.push(m);
  return { ...toolContext({ columns: ["when", "n"], dtypes: { when: "VARCHAR", n: "VARCHAR" }, forms, toastError: toast, toastInfo: toast, ...over }), toasts };
}

const open = () => fireEvent.click(screen.getByRole("button", { name: /Convert a Column/ }));

describe("converting a column to dates", () => {
  it("an ambiguous column asks which reading; the choice with unread values blanks them", async () => {
    const backend = installFakeBackend()
      .on("POST", "/janitor/decimal-comma-columns", ok({ columns: [] }))
      .on("POST", "/janitor/cast-column", (_req, n) => {
        if (n === 0) {
          return ok({
            ambiguous: true,
            reason: "century",
            candidates: [
              { format: "%b-%y", kind: "19xx", label: "1900s", coverage: 0.999, unread_count: 2, unread_examples: ["Foo-91"], preview: [{ raw: "Oct-91", parsed: "1991-10-01" }, { raw: "Foo-91", parsed: null }] },
              { format: "%b-%y", kind: "20xx", label: "2000s", coverage: 1, unread_count: 0, unread_examples: [], preview: [{ raw: "Oct-91", parsed: "2091-10-01" }] },
            ],
          });
        }
        return ok({ nulls_introduced: 2 });
      });
    const ctx = context();
    render(<ConvertTool ctx={ctx} />);
    open();
    fireEvent.click(screen.getByRole("button", { name: "Apply" }));
    await screen.findByText(/These years have two digits/);
    // Unread values keep a candidate below 100%.
    expect(screen.getByText("matches 99% of this column")).toBeTruthy();
    expect(screen.getByText("matches 100% of this column")).toBeTruthy();
    expect(screen.getByText(/Foo-91 → unreadable/)).toBeTruthy();
    expect(screen.getByText(/2 values cannot be read as a date and would become blank: 'Foo-91', and more\./)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Blank those 2 and convert" }));
    await waitFor(() => expect(ctx.toasts).toContain("Converted to date (2 value(s) did not match)"));
    const sent = JSON.parse(String(backend.calls("POST", "/janitor/cast-column")[1].body));
    expect(sent).toMatchObject({ column_name: "when", target_dtype: "Date", date_format: "%b-%y", date_kind: "19xx", blank_unreadable: true });
    expect(ctx.reload).toHaveBeenCalled();
  });

  it("a number conversion with one currency and nothing lost applies at once", async () => {
    installFakeBackend()
      .on("POST", "/janitor/decimal-comma-columns", ok({ columns: [{ column: "n" }] }))
      .on("POST", "/janitor/cast-column/preview", ok({ nulls_introduced: 0, currencies: ["$"] }));
    const ctx = context();
    ctx.forms.cast = { col: "n", dtype: "Decimal", decimalComma: true };
    render(<ConvertTool ctx={ctx} />);
    open();
    await screen.findByText(/1 column is written with a decimal comma: n/);
    fireEvent.click(screen.getByRole("button", { name: "Apply" }));
    await waitFor(() => expect(ctx.apply).toHaveBeenCalledWith("/janitor/cast-column", { column_name: "n", target_dtype: "Float64", decimal_comma: true }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
