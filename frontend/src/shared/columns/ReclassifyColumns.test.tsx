import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, json, ok } from "../../test/fakeBackend";
import { ReclassifyColumns } from "./ReclassifyColumns";

const COLUMNS = [
  { name: "id", role: "identifier", type: "int" },
  { name: "age", displayName: "Age", role: "collected", type: "int" },
  { name: "score", role: "unclassified", type: "float" },
];

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
});
afterEach(() => vi.unstubAllGlobals());

function open() {
  const onClose = vi.fn();
  const onSaved = vi.fn();
  render(<ReclassifyColumns datasetName="survey" columns={COLUMNS} onClose={onClose} onSaved={onSaved} />);
  return { onClose, onSaved };
}
const batch = () => backend.calls("POST", "/janitor/columns/batch").map((r) => JSON.parse(String(r.body)));

describe("saving roles", () => {
  it("with no change just closes and sends nothing", () => {
    const { onClose } = open();
    fireEvent.click(screen.getByRole("button", { name: "Save Changes" }));
    expect(onClose).toHaveBeenCalled();
    expect(batch()).toEqual([]);
  });

  it("sends only the changed columns and hands the new roles back", async () => {
    backend.on("POST", "/janitor/columns/batch", ok({ updated: 1, skipped: [] }));
    const { onClose, onSaved } = open();
    fireEvent.change(screen.getByRole("combobox", { name: "Classification for Age" }), { target: { value: "outcome" } });
    fireEvent.change(screen.getByRole("combobox", { name: "Classification for score" }), { target: { value: "unclassified" } });
    expect(screen.getByText("1 change(s) pending")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Save Changes" }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(batch()).toEqual([{ dataset_name: "survey", classifications: { age: "outcome" }, reviewed: true }]);
    expect(onSaved).toHaveBeenCalledWith({ age: "outcome" });
  });
});

describe("when the save falls short", () => {
  it("names the columns that could not be matched and stays open", async () => {
    const skipped = ["a", "b", "c", "d", "e", "f", "g"];
    backend.on("POST", "/janitor/columns/batch", ok({ updated: 1, skipped }));
    const { onClose } = open();
    fireEvent.change(screen.getByRole("combobox", { name: "Classification for id" }), { target: { value: "collected" } });
    fireEvent.click(screen.getByRole("button", { name: "Save Changes" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Saved 1 column(s). 7 could not be matched: a, b, c, d, e, f…");
    expect(onClose).not.toHaveBeenCalled();
  });

  it.each([
    ["a failed reply", () => json({ detail: "no" }, { status: 500 }), "Save failed. Try again in a moment.", false],
    ["no reply at all", () => Promise.reject(new TypeError("Failed to fetch")), "Could not save classifications. Please try again.", true],
  ])("%s keeps the choices and says so", async (_, reply, text, retry) => {
    backend.on("POST", "/janitor/columns/batch", reply as never);
    open();
    fireEvent.change(screen.getByRole("combobox", { name: "Classification for id" }), { target: { value: "collected" } });
    fireEvent.click(screen.getByRole("button", { name: "Save Changes" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    expect(screen.queryByRole("button", { name: "Retry" }) !== null).toBe(retry);
    expect(screen.getByRole("combobox", { name: "Classification for id" })).toHaveValue("collected");
  });
});
