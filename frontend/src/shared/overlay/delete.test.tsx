import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, json, ok } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import { cleanupReport, typedNameMatches } from "./cleanupReport";
import { ConfirmDeleteModal } from "./ConfirmDeleteModal";

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
});

describe("typed name", () => {
  it.each([
    ["Sales – 2024", "sales - 2024", true],
    ["  SALES\u2212 2024 ", "sales- 2024", true],
    ["sales  -  2024", "sales - 2024", true],
    ["sales 2024", "sales - 2024", false],
    ["", "", false],
  ])("%j matches %j: %s", (typed, name, match) => {
    expect(typedNameMatches(typed, name)).toBe(match);
  });
});

describe("cleanup report", () => {
  it("counts records and dashboards with their nouns", () => {
    const lines = cleanupReport(
      {
        cascade_failures: [
          { dataset: "sales", table: "chat_messages" },
          { dataset: "sales", table: "insights", name_unavailable: true },
          { table: "dashboards", count: 2 },
        ],
        linked_deletion_failures: [{ display_name: "sales_linked" }],
      },
      "dataset",
    );
    expect(lines).toEqual([
      "The dataset is gone, but the cleanup did not fully complete.",
      "2 related records could not be removed (sales: chat_messages, sales: insights (name unavailable)). They are left behind but not visible anywhere in ORVEN.",
      "2 dashboards could not be cleaned up and still show panels from this dataset. Those panels appear on the board with an error; you can remove them there.",
      "1 linked dataset could not be removed and still exist: sales_linked.",
    ]);
  });
});

describe("deleting a dataset", () => {
  const dataset = { id: 7, display_name: "sales - 2024" };

  it("is enabled only once the name matches, then deletes and forgets its statistics runs", async () => {
    backend.on("DELETE", "/datasets/7", ok({ deleted: true, linked_deletion_failures: [], cascade_failures: [] }));
    backend.on("GET", "/stats/log", ok({ runs: [{ dataset_id: 7 }, { dataset_id: 9 }] }));
    localStorage.setItem("orven.statsRunVariables.v1", JSON.stringify({ "7": { r1: [] }, "9": { r2: [] }, "3": { r3: [] } }));
    const onDeleted = vi.fn();
    renderWithProviders(<ConfirmDeleteModal dataset={dataset} onCancel={() => {}} onDeleted={onDeleted} />);
    const button = screen.getByRole("button", { name: "Delete permanently" });
    expect(button).toBeDisabled();
    await userEvent.type(screen.getByLabelText("Type the name to confirm:"), "Sales – 2024{Enter}");
    await waitFor(() => expect(onDeleted).toHaveBeenCalledOnce());
    expect(backend.calls("DELETE", "/datasets/7")).toHaveLength(1);
    expect(JSON.parse(localStorage.getItem("orven.statsRunVariables.v1")!)).toEqual({ "3": { r3: [] } });
  });

  it("shows the backend's reason with a retry when the delete fails", async () => {
    backend.on("DELETE", "/datasets/7", (_r, i) =>
      i === 0 ? json({ detail: "Dataset is being imported" }, { status: 409 }) : ok({ cascade_failures: [{ table: "dashboards" }] }),
    );
    renderWithProviders(<ConfirmDeleteModal dataset={dataset} onCancel={() => {}} />);
    await userEvent.type(screen.getByLabelText("Type the name to confirm:"), "sales - 2024");
    await userEvent.click(screen.getByRole("button", { name: "Delete permanently" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Dataset is being imported");
    await userEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(await screen.findByText(/Some dashboards could not be fully cleaned up/)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Done" })).toBeInTheDocument();
  });
});
